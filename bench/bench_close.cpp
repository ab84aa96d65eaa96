// The terminal's closes with output still queued: Port Open, Hang Up and a port moved in Properties, on a
// pseudo-terminal whose far end reads nothing (the line full, 256 KB queued) and on one whose far end reads
// everything. For each: the longest the window's event loop stood still from the command until the window
// is told of the closed port (the moved port: of the new one, opened), a 1 ms timer's largest gap, and the
// time that took. For the move, also the whole of OK with its save. Beside them, the port's own close on
// the same full line, which holds its caller (what the terminal's Hang Up and port move did before).
//
//   QT_QPA_PLATFORM=offscreen build/bin/bench_close [cycles]
#include "benchpty.h"
#include "benchtime.h"
#include "serial/qtserialport.h"
#include "serial/serialport.h"
#include "terminal/frmTerminal.h"
#include "terminal/terminalsession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr qsizetype kQueued = 256 * 1024;

void drainFarEnd(int master)
{
    char buf[65536];
    while (::read(master, buf, sizeof buf) > 0) { }
}

struct Figures {
    std::vector<double> stillMs; // the event loop's longest gap
    std::vector<double> closeMs; // command to closed
    std::vector<double> wholeMs; // the event loop's longest gap, the whole command
};

QString row(const char *command, const char *line, const Figures &f)
{
    const auto worst = [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); };
    return QStringLiteral("| %1 | %2 | %3 / %4 ms | %5 / %6 ms | %7 / %8 ms |\n")
        .arg(QLatin1String(command), QLatin1String(line))
        .arg(bench::median(f.stillMs), 0, 'f', 2)
        .arg(worst(f.stillMs), 0, 'f', 2)
        .arg(bench::median(f.closeMs), 0, 'f', 1)
        .arg(worst(f.closeMs), 0, 'f', 1)
        .arg(bench::median(f.wholeMs), 0, 'f', 2)
        .arg(worst(f.wholeMs), 0, 'f', 2);
}

} // namespace

int main(int argc, char *argv[])
{
    const BenchFolders folders;
    QApplication app(argc, argv);
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 20;

    BenchPty one(folders.ports(), 1);
    BenchPty two(folders.ports(), 2);
    const int masters[] = { one.master, two.master };
    frmTerminal w;
    w.show();
    TerminalSession &session = w.session();
    const QByteArray queued(kQueued, 'x');

    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longest = 0;
    QTimer ticking;
    ticking.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticking, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
    });

    const auto moveTo = [&](qint16 com) {
        TerminalSession::Properties p;
        p.commPort = com;
        p.settings = QStringLiteral("9600,N,8,1");
        session.applyProperties(p);
    };
    using Command = std::function<void()>;
    const std::pair<const char *, Command> commands[] = {
        { "Port Open", [&] { session.togglePort(); } },
        { "Hang Up", [&] { session.hangUp(); } },
        { "port moved in Properties", [&] { moveTo(session.port().CommPort() == 1 ? 2 : 1); } },
    };

    QTextStream &out = bench::out();
    out << "| command | far end | longest stand-still until the window is told, median / worst | command to "
           "told | longest stand-still, whole command |\n|---|---|---|---|---|\n";
    for (const auto &[name, command] : commands) {
        for (const bool reads : { false, true }) {
            Figures f;
            for (int i = 0; i < cycles; ++i) {
                if (!session.port().PortOpen())
                    session.togglePort();
                const int master = masters[session.port().CommPort() - 1];
                drainFarEnd(master);
                QSocketNotifier reader(master, QSocketNotifier::Read);
                reader.setEnabled(reads);
                QObject::connect(&reader, &QSocketNotifier::activated, [master] { drainFarEnd(master); });
                session.sendBytes(queued);
                clock.start();
                lastTick = 0;
                longest = 0;
                ticking.start(1);
                const TerminalState before = session.state();
                qint64 closedAt = -1;
                qint64 stillAtClose = 0;
                const auto told
                    = QObject::connect(&session, &TerminalSession::stateChanged, [&](const TerminalState &s) {
                          if (closedAt >= 0 || s.samePort(before))
                              return;
                          closedAt = clock.nsecsElapsed();
                          stillAtClose = std::max(longest, closedAt - lastTick);
                      });
                command();
                while (session.closingPort() || closedAt < 0)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                const qint64 doneAt = clock.nsecsElapsed();
                QObject::disconnect(told);
                ticking.stop();
                f.stillMs.push_back(stillAtClose / 1e6);
                f.closeMs.push_back(closedAt / 1e6);
                f.wholeMs.push_back(std::max(longest, doneAt - lastTick) / 1e6);
                drainFarEnd(one.master);
                drainFarEnd(two.master);
            }
            out << row(name, reads ? "reads" : "reads nothing", f);
        }
    }
    if (session.port().PortOpen())
        session.togglePort();
    while (session.closingPort())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    // The port's own close, which waits where it is called, on the same full line.
    std::vector<double> held;
    QtSerialPort port;
    port.setCommPort(1);
    for (int i = 0; i < cycles; ++i) {
        drainFarEnd(one.master);
        port.setPortOpen(true);
        port.Output(queued);
        const auto t0 = bench::Clock::now();
        port.setPortOpen(false);
        held.push_back(bench::msSince(t0));
    }
    out << QStringLiteral("| the port's own close (holds its caller) | reads nothing | %1 / %2 ms | | |\n")
               .arg(bench::median(held), 0, 'f', 2)
               .arg(*std::max_element(held.begin(), held.end()), 0, 'f', 2);
    out.flush();
    return 0;
}
