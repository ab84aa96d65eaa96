// kelvarn-sim: radio controllers on pseudo-terminals, for trying the console without hardware.
#include "controllersim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Written by the signal handler and read by a QSocketNotifier on the event loop. A handler may
// only do async-signal-safe work such as write(), so the quit itself happens on the main thread
// once the notifier sees the byte.
int g_signalPipe[2];

// Runs in signal context and only writes one byte to the pair's second end. Its result is dropped,
// since a handler has nothing it could do about a failed write.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &c, 1);
}

// Parses "uid[:battery[:raw]]" into a sensor under that unit ID. Fields left out keep SimSensor's
// defaults: "7" gives battery "0" and raw "1500", while "7:0:1433" sets both. A repeated unit ID
// replaces the earlier entry. The parse fails on a non-numeric unit or more than three fields;
// battery and raw are taken as text, unchecked.
bool parseSensor(const QString &arg, SimOptions &options)
{
    const QStringList f = arg.split(QLatin1Char(':'));
    bool ok = false;
    const int unit = f.value(0).toInt(&ok);
    if (!ok || f.size() > 3)
        return false;
    SimSensor s;
    if (f.size() > 1)
        s.battery = f[1].toLatin1();
    if (f.size() > 2)
        s.raw = f[2].toLatin1();
    options.sensors.insert(unit, s);
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelvarn-sim"));
    QTextStream err(stderr);
    QTextStream out(stdout);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulates Kelvarn radio controllers on pseudo-terminals. Each controller is linked as COMn in the\n"
        "port map folder, where the console and the terminal find it (set KELVARN_PORTS to that folder).\n"
        "Runs until interrupted, then removes its links."));
    parser.addHelpOption();
    QCommandLineOption ports({ QStringLiteral("p"), QStringLiteral("ports") },
                             QStringLiteral("Port map folder (default: $KELVARN_PORTS)."),
                             QStringLiteral("dir"));
    QCommandLineOption controller(
        { QStringLiteral("c"), QStringLiteral("controller") },
        QStringLiteral("A controller: COM number and network ID, as 12:017. Repeatable; "
                       "default 12:017."),
        QStringLiteral("com:nid"));
    QCommandLineOption sensor(
        { QStringLiteral("s"), QStringLiteral("sensor") },
        QStringLiteral("A reachable sensor: unit ID, battery value (1 = low), raw temperature "
                       "reading, as 7:0:1433. Repeatable; every controller reaches it. Other "
                       "units are answered SORRY."),
        QStringLiteral("uid:battery:raw"));
    QCommandLineOption noEcho(QStringLiteral("no-echo"), QStringLiteral("Do not echo command lines."));
    QCommandLineOption delay(QStringLiteral("delay"), QStringLiteral("Wait this long before each answer."),
                             QStringLiteral("ms"), QStringLiteral("0"));
    QCommandLineOption sorry(QStringLiteral("sorry"),
                             QStringLiteral("Answer SORRY to this many sensor commands before succeeding."),
                             QStringLiteral("n"), QStringLiteral("0"));
    QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("Answer nothing at all."));
    QCommandLineOption noCrLf(QStringLiteral("no-crlf"), QStringLiteral("Answer without CR LF line ends."));
    QCommandLineOption drift(
        QStringLiteral("drift"),
        QStringLiteral("Move each raw temperature reading by up to this many counts, up or "
                       "down, before each answer to it: a temperature that wanders."),
        QStringLiteral("counts"), QStringLiteral("0"));
    QCommandLineOption name(QStringLiteral("name"), QStringLiteral("Modem name in the reply to ATI1."),
                            QStringLiteral("text"));
    parser.addOptions({ ports, controller, sensor, noEcho, delay, sorry, silent, noCrLf, drift, name });
    parser.process(app);

    // --ports wins over the environment variable. An empty folder from either source ends with
    // status 2 before any controller is made.
    const QString folder = parser.isSet(ports) ? parser.value(ports) : qEnvironmentVariable("KELVARN_PORTS");
    if (folder.isEmpty()) {
        err << "kelvarn-sim: no port map folder: give --ports or set KELVARN_PORTS\n";
        return 2;
    }

    // base carries what every controller shares; each controller gets a copy that differs only in
    // its network ID. Non-numeric --delay or --sorry values become 0 through toInt, and a negative
    // drift is clamped to 0.
    SimOptions base;
    base.echo = !parser.isSet(noEcho);
    base.delayMs = parser.value(delay).toInt();
    base.sorryBeforeSuccess = parser.value(sorry).toInt();
    base.silent = parser.isSet(silent);
    base.noCrLf = parser.isSet(noCrLf);
    base.driftCounts = std::max(0, parser.value(drift).toInt());
    if (parser.isSet(name))
        base.modemName = parser.value(name).toLatin1();
    for (const QString &s : parser.values(sensor)) {
        if (!parseSensor(s, base)) {
            err << "kelvarn-sim: bad --sensor " << s << " (expected uid:battery:raw)\n";
            return 2;
        }
    }

    // With no -c at all, one controller runs at COM12 with network ID 017.
    QStringList controllers = parser.values(controller);
    if (controllers.isEmpty())
        controllers << QStringLiteral("12:017");
    std::vector<std::unique_ptr<ControllerSim>> sims;
    for (const QString &arg : controllers) {
        const QStringList f = arg.split(QLatin1Char(':'));
        bool ok = false;
        // A "COM" prefix in any case is stripped, so "COM12:017" and "12:017" both name COM 12.
        // The network ID is taken as written.
        const int com = f.value(0).remove(QStringLiteral("COM"), Qt::CaseInsensitive).toInt(&ok);
        if (!ok || com < 1 || f.size() != 2) {
            err << "kelvarn-sim: bad --controller " << arg << " (expected com:nid, as 12:017)\n";
            return 2;
        }
        SimOptions options = base;
        options.nid = f[1].toLatin1();
        // The vector owns every controller until main returns, keeping their pseudo-terminals open
        // while the event loop runs. An early return on a failed open destroys those already made.
        auto sim = std::make_unique<ControllerSim>(options);
        try {
            sim->open(folder, com);
        } catch (const std::exception &e) {
            err << "kelvarn-sim: " << e.what() << "\n";
            return 1;
        }
        out << "COM" << com << " -> " << sim->devicePath() << " (network ID " << f[1] << ")\n";
        sims.push_back(std::move(sim));
    }
    out.flush();

    ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe);
    // The reading end: activated fires once onSignal has written its byte, and quit makes exec
    // return so the controllers are destroyed on the way out of main.
    QSocketNotifier stop(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    return app.exec();
}
