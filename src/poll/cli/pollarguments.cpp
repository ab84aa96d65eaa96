/*
 * Turns the poller's argument list into one Command. parse looks only at the first argument to
 * hand chart, init, sensors and ports to their own parsers, and otherwise reads a polling run.
 * Each parser builds its own QCommandLineParser, goes through mistakeOrHelp or the same steps
 * inline, then checks its values in turn and returns a Mistake at the first bad one. The poll run
 * and chart also use a configuration file: settings reads it with pollconfig against every option
 * of the poll run, and merged lays its entries and the command line into one OptionValues, which
 * the later checks read instead of the parser.
 */
#include "poll/cli/pollarguments.h"

#include "common/appfolder.h"
#include "common/programlines.h"
#include "common/safetext.h"
#include "poll/cli/duration.h"
#include "poll/cli/optionvalues.h"
#include "poll/cli/outputoptions.h"
#include "poll/cli/pollconfig.h"
#include "poll/cli/portchoice.h"
#include "poll/round/portmemory.h"
#include "poll/run/userfolders.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <optional>

namespace pollarguments {

namespace {

    const QString kPollSummary = QStringLiteral(
        "Reads every sensor of the Kelvarn registry through the controller of its network: the battery\n"
        "state and the temperature. Prints a table; with --csv, appends each reading to a CSV history.\n"
        "Exit status: 0 every sensor read, 1 some sensors failed, 2 bad usage or a file that cannot be "
        "used,\n"
        "3 a reading outside its limits, 4 another kelvarn-poll is running, 5 stopped by SIGINT or SIGTERM,\n"
        "6 the MQTT broker did not get every sensor's latest state (refused, unreachable, TLS failed).\n"
        "\n"
        "  kelvarn-poll chart HISTORY.csv -o FILE.png|FILE.svg [--since 7d] [--units si]\n"
        "draws a history's temperatures over time;\n"
        "  kelvarn-poll ports\n"
        "lists the serial ports and the devices behind them;\n"
        "  kelvarn-poll init\n"
        "makes the data folder ready: the packaged temperature table and an empty registry;\n"
        "  kelvarn-poll sensors [list | add | change SENSOR | remove SENSOR] [--uid N --nid N --name TEXT "
        "...]\n"
        "keeps the registry, with the console's rules.");

    const QString kPortsSummary = QStringLiteral(
        "Lists the serial ports COM1 to COM16 as the console and the poller see them: the device behind "
        "each\n"
        "number, what the system knows of it (maker, product, serial number) and whether another program\n"
        "holds it. A new adapter gets the lowest free number here first. Ports the map's network file names\n"
        "show their address and whether the far end answers now.");

    const QString kChartSummary = QStringLiteral(
        "Draws the temperatures of a kelvarn-poll history, one line per sensor, with the readings taken\n"
        "while the battery was LOW marked. The output's suffix, .png or .svg, chooses the format.");

    // The service's round interval, 60 s, used only with --service when neither the command line
    // nor the file gives every.
    constexpr qint64 kServiceEveryMs = 60 * 1000;

    // Prefixes the text with the program's name through programlines::mistake, so every
    // subcommand's error reads alike; callers pass a single line.
    Mistake mistake(const QString &text)
    {
        return { programlines::mistake(QStringLiteral("kelvarn-poll"), text) };
    }

    // Whether a subcommand accepts bare arguments: Refused makes mistakeOrHelp reject the first
    // one, Taken leaves them for the caller to count.
    enum class Positionals { Refused, Taken };

    // Reads a subcommand's arguments into `parser`: its mistake or its help when that is what they give,
    // nothing when the subcommand goes on.
    std::optional<Command> mistakeOrHelp(QCommandLineParser &parser, const QString &subcommand,
                                         const QStringList &arguments, Positionals positionals)
    {
        // QCommandLineParser::parse takes its first element as the program's name and skips it, so
        // the program and subcommand go there and only `arguments` are read as options. A parse
        // error wins over --help: an unknown option given with --help yields the mistake.
        if (!parser.parse(QStringList { QStringLiteral("kelvarn-poll ") + subcommand } + arguments))
            return mistake(parser.errorText());
        if (parser.isSet(QStringLiteral("help")))
            return Help { parser.helpText() };
        // Checked after help, so `ports --help extra` still prints the help.
        if (positionals == Positionals::Refused && !parser.positionalArguments().isEmpty())
            return mistake(
                QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
        return std::nullopt;
    }

    // Options that may be given many times, on the command line or in the configuration file.
    const QSet<QString> kRepeatable { QStringLiteral("limit"), QStringLiteral("sensor") };

    // Options whose config-file values stay beside the command line's: a --limit given there replaces the
    // file's limit for that one sensor (the later one wins), not every limit in the file.
    const QSet<QString> kAddedToTheFile { QStringLiteral("limit") };

    // Sorts each option's last name into flags or withValue by whether it has a value name; an
    // option with several names, such as {o, output}, is known by its last one. The repeatable set
    // is copied whole, whatever options are passed.
    pollconfig::Keys configKeys(const QList<QCommandLineOption> &options)
    {
        pollconfig::Keys keys;
        for (const QCommandLineOption &o : options) {
            const QString name = o.names().constLast();
            (o.valueName().isEmpty() ? keys.flags : keys.withValue).insert(name);
        }
        keys.repeatable = kRepeatable;
        return keys;
    }

    // The settings of the command line and of the config file's `entries`: the command line wins; the file's
    // values of an option it leaves unset, or of one in kAddedToTheFile, come first.
    OptionValues merged(const QCommandLineParser &parser, const QList<QCommandLineOption> &settable,
                        const std::vector<pollconfig::Entry> &entries, const QString &configPath)
    {
        OptionValues o;
        // An entry whose name is not in `settable` is dropped without a mistake: pollconfig
        // already checked it against every option, and a command such as chart wants only some of
        // them.
        for (const pollconfig::Entry &e : entries) {
            const auto option
                = std::find_if(settable.begin(), settable.end(), [&](const QCommandLineOption &opt) {
                      return opt.names().constLast() == e.name;
                  });
            // The test runs per entry, so an option set on the command line drops every file line
            // of it, however many there are, unless it is in kAddedToTheFile.
            if (option == settable.end() || (parser.isSet(e.name) && !kAddedToTheFile.contains(e.name)))
                continue;
            // A flag's entry is added only when its value turns it on, so "bom = no" in the file
            // leaves bom unset; a value option carries the file's path and line with its value.
            if (!option->valueName().isEmpty() || pollconfig::isOn(e))
                o.add(e.name, { e.value, { configPath, e.line } });
        }
        for (const QCommandLineOption &opt : settable) {
            const QString name = opt.names().constLast();
            if (!parser.isSet(name))
                continue;
            // A command-line flag is recorded once with no value; a value option adds one entry
            // per time it was given, in parser.values order, with no source. These come after the
            // file's, so they are the later ones.
            if (opt.valueName().isEmpty())
                o.add(name, {});
            for (const QString &value : parser.values(name))
                o.add(name, { value, {} });
        }
        return o;
    }

    // The options a config file may hold: all the poller's long options but --config itself.
    QList<QCommandLineOption> settableOptions(const QString &defaultFolder)
    {
        const QCommandLineOption folder(
            QStringLiteral("folder"),
            QStringLiteral("The folder of sensorbase.txt and temptransfer.txt (default: %1).")
                .arg(QDir::toNativeSeparators(defaultFolder)),
            QStringLiteral("dir"));
        const QCommandLineOption ports(
            QStringLiteral("ports"),
            QStringLiteral("Look for controllers only on these ports, as COM3,COM12 or "
                           "/dev/ttyUSB0,COM3 (default: COM16 down to COM1)."),
            QStringLiteral("list"));
        const QCommandLineOption csv(QStringLiteral("csv"),
                                     QStringLiteral("Append each reading to this CSV history (created with a "
                                                    "header when new)."),
                                     QStringLiteral("file"));
        const QCommandLineOption bom(
            QStringLiteral("bom"),
            QStringLiteral("Start a new CSV history with UTF-8's byte-order mark, for "
                           "spreadsheets that would take it for another code page."));
        const QCommandLineOption every(
            QStringLiteral("every"),
            QStringLiteral("Read again at this interval until stopped: 30s, 5m, 1h."),
            QStringLiteral("interval"));
        const QCommandLineOption count(QStringLiteral("count"),
                                       QStringLiteral("Stop after this many rounds."), QStringLiteral("n"));
        const QCommandLineOption wait(
            QStringLiteral("wait"),
            QStringLiteral("When another kelvarn-poll is running, wait for it to end instead "
                           "of leaving at once."));
        // --config, --service, --help and --version are not in this list, so the config file
        // cannot set them: a line naming one is an unknown setting.
        return QList<QCommandLineOption> { folder, ports, csv, bom, every, count, wait }
        + outputoptions::all();
    }

    QCommandLineOption configOption()
    {
        // Both the poll run and chart add this option, since settings reads the file's path from
        // the parser's --config.
        return QCommandLineOption(
            QStringLiteral("config"),
            QStringLiteral(
                "Read any of these long options from this file, one per line as \"name = value\" (the "
                "value in quotes to keep its blanks); the command line wins. In the file, a relative path "
                "is taken from the file's folder and ~ is your home (default: %1, when it exists).")
                .arg(userfolders::defaultConfig()),
            QStringLiteral("file"));
    }

    // The settings of the command line in `parser` and of the config file it names (or the user's, when there
    // is one), for the options in `wanted`; nothing, with `wrong` set, when the file cannot be read or has a
    // bad line. Every line is checked against all the poller's options, whichever a command wants.
    std::optional<OptionValues> settings(const QCommandLineParser &parser,
                                         const QList<QCommandLineOption> &wanted,
                                         const QString &defaultFolder, std::optional<Mistake> *wrong)
    {
        // A file named with --config must be readable, and a missing one is a mistake; the default
        // file is read only when it exists, so a user without one runs on the command line alone.
        const bool named = parser.isSet(QStringLiteral("config"));
        const QString configPath
            = named ? parser.value(QStringLiteral("config")) : userfolders::defaultConfig();
        std::vector<pollconfig::Entry> entries;
        if (named || QFileInfo::exists(configPath)) {
            QString why;
            // The keys come from every settable option, not from `wanted`, so one file serves the
            // poll run and chart alike: chart accepts folder or csv lines and ignores them.
            // `defaultFolder` only shapes help text here, so chart's empty one changes no key.
            auto read = pollconfig::read(configPath, configKeys(settableOptions(defaultFolder)), &why);
            if (!read) {
                *wrong = Mistake { why };
                return std::nullopt;
            }
            entries = std::move(*read);
        }
        return merged(parser, wanted, entries, configPath);
    }

    Command parsePortsCommand(const QStringList &arguments)
    {
        QCommandLineParser parser;
        parser.setApplicationDescription(kPortsSummary);
        parser.addHelpOption();
        if (auto done = mistakeOrHelp(parser, QStringLiteral("ports"), arguments, Positionals::Refused))
            return *done;
        return Ports {};
    }

    Command parseChart(const QStringList &arguments)
    {
        QCommandLineParser parser;
        parser.setApplicationDescription(kChartSummary);
        parser.addHelpOption();
        parser.addPositionalArgument(QStringLiteral("history"), QStringLiteral("The CSV history to draw."),
                                     QStringLiteral("chart HISTORY.csv"));
        const QCommandLineOption output({ QStringLiteral("o"), QStringLiteral("output") },
                                        QStringLiteral("The chart to write: a .png or .svg file."),
                                        QStringLiteral("file"));
        const QCommandLineOption since(QStringLiteral("since"),
                                       QStringLiteral("Only readings this recent: 90m, 12h, 7d."),
                                       QStringLiteral("age"));
        const QCommandLineOption units(
            QStringLiteral("units"),
            QStringLiteral("The temperatures in customary units (°F, the default) or si (°C); "
                           "also taken from the config file."),
            QStringLiteral("si|customary"));
        // configOption is added so that settings below can find --config in this parser.
        parser.addOptions({ output, since, units, configOption() });
        if (auto done = mistakeOrHelp(parser, QStringLiteral("chart"), arguments, Positionals::Taken))
            return *done;
        Chart c;
        const QStringList positional = parser.positionalArguments();
        // Positionals::Taken leaves the count to this check: no file and two files are both
        // mistakes.
        if (positional.size() != 1)
            return mistake(QStringLiteral("chart takes one history file"));
        c.historyPath = positional.first();
        c.outputPath = parser.value(output);
        if (c.outputPath.isEmpty())
            return mistake(QStringLiteral("chart needs -o FILE.png or -o FILE.svg"));
        // Only the suffix is checked, ignoring case, so chart.PNG passes.
        if (!c.outputPath.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)
            && !c.outputPath.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive))
            return mistake(QStringLiteral("%1: the chart is written as .png or .svg")
                               .arg(safetext::shown(c.outputPath)));
        if (parser.isSet(since)) {
            // An unparsable age is a mistake; without --since, c.sinceMs stays 0, meaning all
            // readings.
            const auto ms = parseDurationMs(parser.value(since));
            if (!ms)
                return mistake(QStringLiteral("--since %1: not a length of time such as 7d")
                                   .arg(safetext::shown(parser.value(since))));
            c.sinceMs = *ms;
        }
        std::optional<Mistake> wrong;
        // Only units is merged, so a units line in the config file applies to chart too, and
        // --units on the command line wins over it.
        const auto given = settings(parser, { units }, QString(), &wrong);
        if (!given)
            return *wrong;
        if (given->isSet(QStringLiteral("units"))) {
            const auto chosen = parseUnits(given->value(QStringLiteral("units")));
            if (!chosen)
                return mistake(given->wrongValue(QStringLiteral("units"),
                                                 QStringLiteral("the units are si or customary")));
            c.units = *chosen;
        }
        return c;
    }

    QCommandLineOption folderOption(const QString &defaultFolder)
    {
        return QCommandLineOption(
            QStringLiteral("folder"),
            QStringLiteral("The folder of sensorbase.txt and temptransfer.txt (default: %1).")
                .arg(QDir::toNativeSeparators(defaultFolder)),
            QStringLiteral("dir"));
    }

    Command parseInit(const QStringList &arguments, const QString &defaultFolder)
    {
        QCommandLineParser parser;
        parser.setApplicationDescription(QStringLiteral(
            "Makes the data folder ready for the poller and the console: copies the packaged temperature "
            "table\n"
            "there and starts an empty registry when there is none, and says where the registry lives."));
        parser.addHelpOption();
        const QCommandLineOption folder = folderOption(defaultFolder);
        const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("Say only what was done."));
        parser.addOptions({ folder, quiet });
        if (auto done = mistakeOrHelp(parser, QStringLiteral("init"), arguments, Positionals::Refused))
            return *done;
        // Without --folder the console's default folder is made ready; the packaged table's path
        // comes from appfolder::sampleTable.
        return setup::Init { parser.isSet(folder) ? parser.value(folder) : defaultFolder,
                             appfolder::sampleTable(), parser.isSet(quiet) };
    }

    Command parseSensors(const QStringList &arguments, const QString &defaultFolder)
    {
        QCommandLineParser parser;
        parser.setApplicationDescription(
            QStringLiteral("Lists, adds, changes and removes the sensors of the registry, with the console's "
                           "rules: unit and\n"
                           "network IDs from 1 to 125, one sensor for each pair of them, a name; the "
                           "previous registry is kept\n"
                           "as sensorbase.bak. SENSOR is a sensor's name or NID:UID."));
        parser.addHelpOption();
        parser.addPositionalArgument(QStringLiteral("action"),
                                     QStringLiteral("list (the default), add, change or remove."),
                                     QStringLiteral("[list | add | change SENSOR | remove SENSOR]"));
        const QCommandLineOption folder = folderOption(defaultFolder);
        parser.addOption(folder);
        const QStringList fields = setup::fieldOptions();
        for (const QString &name : fields)
            parser.addOption(
                QCommandLineOption(name, QStringLiteral("The sensor's %1.").arg(setup::fieldLabel(name)),
                                   QStringLiteral("text")));
        if (auto done = mistakeOrHelp(parser, QStringLiteral("sensors"), arguments, Positionals::Taken))
            return *done;
        setup::Sensors s;
        s.folder = parser.isSet(folder) ? parser.value(folder) : defaultFolder;
        QStringList positional = parser.positionalArguments();
        // The first bare argument is the action, list when there is none; takeFirst removes it so
        // the later checks see only what follows.
        const QString action = positional.isEmpty() ? QStringLiteral("list") : positional.takeFirst();
        using Action = setup::Sensors::Action;
        const QMap<QString, Action> actions { { QStringLiteral("list"), Action::List },
                                              { QStringLiteral("add"), Action::Add },
                                              { QStringLiteral("change"), Action::Change },
                                              { QStringLiteral("remove"), Action::Remove } };
        if (!actions.contains(action))
            return mistake(
                QStringLiteral("sensors %1: the action is list, add, change or remove").arg(action));
        s.action = actions.value(action);
        // Only change and remove name a sensor; for add and list a further bare argument falls to
        // the unexpected-argument check below.
        const bool names = s.action == Action::Change || s.action == Action::Remove;
        if (names) {
            if (positional.isEmpty())
                return mistake(QStringLiteral("sensors %1 needs the sensor's name or NID:UID").arg(action));
            s.which = positional.takeFirst();
        }
        if (!positional.isEmpty())
            return mistake(QStringLiteral("unexpected argument '%1'").arg(positional.first()));
        // Fields are kept in setup::fieldOptions order, not the command line's, and an option
        // given twice keeps its last value, as QCommandLineParser::value returns.
        for (const QString &name : fields)
            if (parser.isSet(name))
                s.fields.append({ name, parser.value(name) });
        const bool edits = s.action == Action::Add || s.action == Action::Change;
        // For example, `sensors remove 3:17 --name x` is refused with "sensors remove takes no
        // --name", naming the first field in fieldOptions order.
        if (!edits && !s.fields.isEmpty())
            return mistake(QStringLiteral("sensors %1 takes no --%2").arg(action, s.fields.first().first));
        // Add with no field is not refused here; only change requires one.
        if (s.action == Action::Change && s.fields.isEmpty())
            return mistake(QStringLiteral("sensors change needs a field to change, such as --name"));
        return s;
    }

} // namespace

Command parse(const QStringList &arguments, const QString &defaultFolder)
{
    // Only the first argument picks a subcommand: `--folder X chart` is a poll run, and its bare
    // chart is then refused as an unexpected argument.
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("chart"))
        return parseChart(arguments.mid(1));
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("init"))
        return parseInit(arguments.mid(1), defaultFolder);
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("sensors"))
        return parseSensors(arguments.mid(1), defaultFolder);
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("ports"))
        return parsePortsCommand(arguments.mid(1));

    QCommandLineParser parser;
    parser.setApplicationDescription(kPollSummary);
    parser.addHelpOption();
    parser.addVersionOption();
    const QList<QCommandLineOption> settable = settableOptions(defaultFolder);
    const QCommandLineOption config = configOption();
    // --service is added to the parser alone, not to the settable list, so it can only come from
    // the command line.
    const QCommandLineOption service(
        QStringLiteral("service"),
        QStringLiteral(
            "Run as the shipped systemd service does: round after round, every minute unless the "
            "config file sets every; the history in the data folder's history.csv unless it sets csv."));
    parser.addOptions(settable);
    parser.addOption(config);
    parser.addOption(service);
    const QString program = QStringLiteral("kelvarn-poll");
    // Help and version are answered before the config file is read, so a broken file does not hide
    // them.
    if (!parser.parse(QStringList { program } + arguments))
        return mistake(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        return Help { parser.helpText() };
    if (parser.isSet(QStringLiteral("version")))
        return Help { QStringLiteral("kelvarn-poll %1\n").arg(QStringLiteral(KELVARN_VERSION)) };
    std::optional<Mistake> wrong;
    // The file's mistakes are reported before the unexpected-argument check, so a bad line shows
    // even when a bare argument is also wrong.
    const auto given = settings(parser, settable, defaultFolder, &wrong);
    if (!given)
        return *wrong;
    if (!parser.positionalArguments().isEmpty())
        return mistake(QStringLiteral("unexpected argument '%1'")
                           .arg(safetext::shown(parser.positionalArguments().first())));
    const OptionValues &o = *given;

    PollSettings s;
    s.wait = o.isSet(QStringLiteral("wait"));
    s.networksPath = portmemory::defaultPath();
    // Without --folder the console's data folder is used, and either way it must be an existing
    // directory.
    s.folder = o.isSet(QStringLiteral("folder")) ? o.path(QStringLiteral("folder")) : defaultFolder;
    if (!QFileInfo(s.folder).isDir())
        return mistake(o.wrongValue(QStringLiteral("folder"), QStringLiteral("no such folder")));
    if (o.isSet(QStringLiteral("ports"))) {
        QString why;
        const auto list = portchoice::parse(o.value(QStringLiteral("ports")), &why);
        if (!list)
            return mistake(o.wrongValue(QStringLiteral("ports"), why));
        s.ports = *list;
    }
    // Set from o.path even when csv is unset; the service's default below replaces it only in that
    // case.
    s.outputs.csvPath = o.path(QStringLiteral("csv"));
    const bool asService = parser.isSet(service);
    // asService is read from the parser, not from `o`, since the file cannot set --service.
    if (asService && !o.isSet(QStringLiteral("csv")))
        s.outputs.csvPath = QDir(s.folder).filePath(QStringLiteral("history.csv"));
    s.outputs.byteOrderMark = o.isSet(QStringLiteral("bom"));
    // An every from the command line or the file wins over the service's minute; with neither,
    // everyMs keeps PollSettings' own value.
    if (o.isSet(QStringLiteral("every"))) {
        const auto ms = parseDurationMs(o.value(QStringLiteral("every")));
        if (!ms)
            return mistake(
                o.wrongValue(QStringLiteral("every"), QStringLiteral("not an interval such as 5m")));
        s.everyMs = *ms;
    } else if (asService) {
        s.everyMs = kServiceEveryMs;
    }
    if (o.isSet(QStringLiteral("count"))) {
        bool ok = false;
        // toInt refuses text such as 3x or an empty value, and 0 and negatives are refused too, so
        // count is at least 1.
        s.count = o.value(QStringLiteral("count")).toInt(&ok);
        if (!ok || s.count < 1)
            return mistake(o.wrongValue(QStringLiteral("count"), QStringLiteral("not a number of rounds")));
    }
    // Runs after csvPath and everyMs are set. The MQTT expiry below is the ceiling of three
    // intervals in seconds: 60000 ms gives (180000 + 999) / 1000 = 180, 1500 ms gives 5, not 4;
    // without a positive interval the expiry stays as outputoptions::read left it.
    if (const auto wrong = outputoptions::read(o, s.outputs))
        return mistake(*wrong);
    // Three missed rounds make a sensor unavailable in Home Assistant: one late round does not.
    if (s.outputs.mqtt && s.everyMs > 0)
        s.outputs.mqtt->expireAfterSeconds = int((3 * s.everyMs + 999) / 1000);
    return s;
}

} // namespace pollarguments
