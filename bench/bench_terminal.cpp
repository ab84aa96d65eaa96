// The terminal under a flood: a peer process writes 78-character lines + CR LF into the terminal's
// pseudo-terminal once a millisecond, at a given rate, while the real window shows them. Run it under a
// display (xvfb-run), not offscreen: the cost of drawing is part of the figure.
//
//   xvfb-run -a -s '-screen 0 1280x1024x24' build/bin/bench_terminal [seconds]
#include "benchpty.h"
#include "floodpeer.h"
#include "procstats.h"
#include "serial/serialport.h"
#include "terminal/frmTerminal.h"
#include "terminal/terminalsession.h"
#include "terminalflood.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextStream>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using procstats::cpuSeconds;
using procstats::statusKb;

} // namespace

int main(int argc, char *argv[])
{
    const int seconds = argc > 1 ? atoi(argv[1]) : 10;
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("ports"));
    qputenv("KELVARN_PORTS", dir.filePath(QStringLiteral("ports")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());

    QApplication app(argc, argv);
    QTextStream out(stdout);
    out << "Terminal flood: " << seconds << " s per rate, platform " << QGuiApplication::platformName()
        << Qt::endl;
    out << "rate      CPU-s/MB  goal   peak mem growth  longest loop gap  peer blocked  text area  idle CPU"
        << Qt::endl;

    for (long rate : { 1000000L, 100000L }) {
        const BenchPty pty(dir.filePath(QStringLiteral("ports")), 1);
        const int master = pty.master;

        const std::unique_ptr<frmTerminal> w = terminalflood::openWindow(1); // the Port Open command
        const long rssBefore = statusKb("VmRSS:");
        const double cpuBefore = cpuSeconds();

        // A thread asks the window's loop for an answer every 10 ms, as the window system would: the
        // longest wait for one is how long the window could have kept the window system waiting.
        std::atomic<bool> probing { true };
        std::atomic<qint64> worst { 0 };
        std::thread prober([&] {
            QElapsedTimer asked;
            while (probing) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                asked.start();
                std::atomic<bool> answered { false };
                QMetaObject::invokeMethod(
                    &app, [&] { answered = true; }, Qt::QueuedConnection);
                while (!answered && probing)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                worst = std::max<qint64>(worst, asked.nsecsElapsed());
            }
        });
        long maxRss = rssBefore;
        qsizetype longestText = 0;
        QTimer sample;
        QObject::connect(&sample, &QTimer::timeout, [&] {
            maxRss = std::max(maxRss, statusKb("VmRSS:"));
            const QTextDocument *doc = w->findChild<QPlainTextEdit *>(QStringLiteral("txtTerm"))->document();
            longestText = std::max<qsizetype>(longestText, doc->characterCount() - 1 + doc->blockCount() - 1);
        });
        sample.start(100);
        const std::optional<PeerStats> peer = terminalflood::flood(master, rate, seconds);
        sample.stop();
        probing = false;
        prober.join();
        if (!peer)
            return 1;
        const PeerStats stats = *peer;
        const double cpu = cpuSeconds() - cpuBefore;

        const double idleBefore = cpuSeconds();
        terminalflood::runFor(3000);
        const double idle = (cpuSeconds() - idleBefore) / 3.0 * 100;

        const double mb = stats.written / 1e6;
        const double goal = rate == 1000000 ? 0.09 : 0.43;
        out << QStringLiteral("%1 KB/s").arg(rate / 1000, 5)
            << QStringLiteral("  %1").arg(cpu / mb, 7, 'f', 3) << QStringLiteral("  %1").arg(goal, 4, 'f', 2)
            << QStringLiteral("  %1 MB").arg((maxRss - rssBefore) / 1024.0, 12, 'f', 2)
            << QStringLiteral("  %1 ms").arg(worst.load() / 1e6, 13, 'f', 2)
            << QStringLiteral("  %1 of %2").arg(stats.blocked).arg(seconds * 1000)
            << QStringLiteral("  %1 ch").arg(longestText, 6) << QStringLiteral("  %1 %").arg(idle, 5, 'f', 2)
            << "   (" << QString::number(mb, 'f', 2) << " MB received)" << Qt::endl;

        w->session().port().setPortOpen(false);
        ::close(pty.slave);
        ::close(master);
    }
    return 0;
}
