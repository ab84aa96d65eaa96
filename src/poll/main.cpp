// kelvarn-poll: unattended readings of every registered sensor, a CSV history, and its chart.
#include "common/appfolder.h"
#include "common/processguards.h"
#include "poll/cli/pollarguments.h"
#include "poll/history/historychart.h"
#include "poll/output/outputlist.h"
#include "poll/round/poller.h"
#include "poll/run/errorline.h"
#include "poll/run/pollclock.h"
#include "poll/run/pollerlock.h"
#include "poll/run/stopsignals.h"
#include "poll/run/stopwriter.h"
#include "portlist.h"
#include "serial/comport.h"

#include <QApplication>
#include <QChart>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

namespace {

// Writes the line to `err` and returns the bad-usage code, also for file errors.
int fail(QTextStream &err, const QString &line)
{
    errorLine(err, line);
    return exitcodes::kBadUsage;
}

int poll(const PollSettings &settings, QTextStream &out, QTextStream &err)
{
    // Stop signals are installed before anything else, ahead of any wait for the lock and of the
    // polling itself.
    stopsignals::install();
    PollerLock lock;
    qint64 holder = 0;
    QString why;
    switch (lock.take(PollerLock::defaultPath(), settings.wait, &holder, &why)) {
    case PollerLock::Result::Held: break;
    case PollerLock::Result::Taken:
        // A holder of 0 means the other process's PID has not been read yet.
        fail(err,
             QStringLiteral("another kelvarn-poll is running (PID %1); --wait waits for it")
                 .arg(holder ? QString::number(holder) : QStringLiteral("not known yet")));
        return exitcodes::kAlreadyRunning;
    case PollerLock::Result::Interrupted: return exitcodes::kInterrupted;
    case PollerLock::Result::Failed: return fail(err, PollerLock::defaultPath() + QStringLiteral(": ") + why);
    }
    SystemClock clock;
    // The factory makes a fresh ComPort on each call; the last argument tells the poller whether
    // standard output is a terminal.
    Poller poller(
        settings, [] { return std::make_unique<ComPort>(); }, clock, &stopsignals::requested,
        outputsFor(settings.outputs, out, err), out, err, ::isatty(STDOUT_FILENO) == 1);
    return poller.run();
}

int chart(const pollarguments::Chart &c, QTextStream &err)
{
    QFile history(c.historyPath);
    if (!history.open(QIODevice::ReadOnly))
        return fail(err, c.historyPath + QStringLiteral(": ") + history.errorString());
    // A positive window counts back from now, so 86400000 keeps the last day; otherwise kAll, the
    // smallest qint64, lets every reading pass the `row.msecs < sinceMs` test.
    const qint64 since
        = c.sinceMs > 0 ? QDateTime::currentMSecsSinceEpoch() - c.sinceMs : historypoints::kAll;
    historypoints::Collection points;
    QString why;
    if (!historypoints::collect(history, since, points, &why, c.units))
        return fail(err, c.historyPath + QStringLiteral(": ") + why);
    // Readings with no finite temperature are reported on stderr but do not fail the chart.
    if (points.notFinite > 0)
        errorLine(err,
                  QStringLiteral("%1: %2 %3 left out: the temperature is not a number")
                      .arg(c.historyPath)
                      .arg(points.notFinite)
                      .arg(points.notFinite == 1 ? QStringLiteral("reading") : QStringLiteral("readings")));
    auto drawn = historychart::build(points);
    if (!drawn)
        return fail(err, c.historyPath + QStringLiteral(": no temperature readings to draw"));
    const bool written = historychart::render(*drawn, c.outputPath, &why);
    // A chart takes its series apart one by one, each out of its legend, which with thousands of sensors
    // takes longer than drawing them; the program ends here, and the system takes the memory back at once.
    static_cast<void>(drawn.release());
    if (!written)
        return fail(err, c.outputPath + QStringLiteral(": ") + why);
    return exitcodes::kAllRead;
}

} // namespace

int main(int argc, char *argv[])
{
    processguards::ignoreFileSizeSignal();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // Only a first argument of exactly "chart" selects charting.
    const bool charting = !arguments.isEmpty() && arguments.first() == QLatin1String("chart");
    // The chart is drawn off screen: no display is needed, or used. Nor is a session's runtime folder,
    // which cron does not give: a private one for the run keeps the platform from warning about it.
    QTemporaryDir runtime;
    if (charting) {
        // A platform or runtime folder set by the caller is left as it is.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid())
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    // Qt Charts needs a QApplication; polling needs only the core event loop.
    std::unique_ptr<QCoreApplication> app = charting ? std::make_unique<QApplication>(argc, argv)
                                                     : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelvarn-poll"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVARN_VERSION));

    StopWriter outDevice(STDOUT_FILENO, &stopsignals::requested);
    StopWriter errDevice(STDERR_FILENO, &stopsignals::requested);
    QTextStream out(&outDevice);
    QTextStream err(&errDevice);
    // Exactly one command comes back; those tested below return early, and what is left is taken
    // as PollSettings.
    const auto command = pollarguments::parse(arguments, appfolder::path());
    if (const auto *help = std::get_if<pollarguments::Help>(&command)) {
        out << help->text;
        return exitcodes::kAllRead;
    }
    if (const auto *mistake = std::get_if<pollarguments::Mistake>(&command))
        return fail(err, mistake->text);
    if (const auto *c = std::get_if<pollarguments::Chart>(&command))
        return chart(*c, err);
    if (const auto *init = std::get_if<setup::Init>(&command))
        return setup::init(*init, out, err);
    if (const auto *sensors = std::get_if<setup::Sensors>(&command))
        return setup::sensors(*sensors, out, err);
    if (std::holds_alternative<pollarguments::Ports>(command)) {
        portlist::print(out, err);
        return exitcodes::kAllRead;
    }
    return poll(std::get<PollSettings>(command), out, err);
}
