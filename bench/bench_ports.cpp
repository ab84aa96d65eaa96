// Hot-plug: how long from an adapter's device appearing to the watcher's signal, and what an idle
// watcher costs. Adapters are pseudo-terminals linked into a scratch devices folder, as in the tests.
//   bench_ports [plugs] [idle seconds]
#include "benchtime.h"
#include "ports/portwatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Defaults are 50 plug cycles and 60 idle seconds.
    const int plugs = argc > 1 ? QByteArray(argv[1]).toInt() : 50;
    const int idleSeconds = argc > 2 ? QByteArray(argv[2]).toInt() : 60;
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("dev"));
    QDir(dir.path()).mkpath(QStringLiteral("ports"));
    const QString devices = dir.filePath(QStringLiteral("dev"));
    // All three variables are set before the PortWatcher below is constructed.
    qputenv("KELVARN_DEVICES", devices.toLocal8Bit());
    qputenv("KELVARN_PORTS", dir.filePath(QStringLiteral("ports")).toLocal8Bit());
    qputenv("KELVARN_PORTS_AUTO", "1");

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ::grantpt(master);
    ::unlockpt(master);
    // Each plug links this slave path into the devices folder under the adapter's name.
    const QString pts = QString::fromLocal8Bit(::ptsname(master));
    const QString adapter = QDir(devices).filePath(QStringLiteral("ttyUSB0"));

    PortWatcher watcher;
    QEventLoop loop;
    QTimer patience;
    patience.setSingleShot(true);
    QObject::connect(&patience, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Either watcher signal, or the 5 s patience timer, ends the loop.
    QObject::connect(&watcher, &PortWatcher::appeared, &loop, &QEventLoop::quit);
    QObject::connect(&watcher, &PortWatcher::wentAway, &loop, &QEventLoop::quit);
    // A fired single-shot timer is no longer active, so patience still being active after the loop
    // means a signal came first. Stopping it keeps it from firing during the next wait.
    const auto waitFor = [&] {
        patience.start(5000);
        loop.exec();
        const bool inTime = patience.isActive();
        patience.stop();
        return inTime;
    };

    std::vector<double> appear, away;
    for (int i = 0; i < plugs; ++i) {
        auto t0 = bench::Clock::now();
        QFile::link(pts, adapter);
        // Only timely signals are recorded. A missed one shrinks the vector, and the exit status
        // reports it.
        if (waitFor())
            appear.push_back(bench::msSince(t0));
        t0 = bench::Clock::now();
        QFile::remove(adapter);
        if (waitFor())
            away.push_back(bench::msSince(t0));
    }

    // The idle phase runs the same loop with nothing but a timer pending, so its CPU is the
    // watcher's cost while no device changes.
    const double cpu0 = bench::cpuMs();
    const auto idle0 = bench::Clock::now();
    QTimer::singleShot(idleSeconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double idleCpu = bench::cpuMs() - cpu0;
    const double idleWall = bench::msSince(idle0);

    QTextStream out(stdout);
    const auto worst
        = [](const std::vector<double> &v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); };
    out << "| measurement | result |\n|---|---|\n";
    out << QStringLiteral("| device appears → `appeared` (median / worst of %1) | %2 ms / %3 ms |\n")
               .arg(appear.size())
               .arg(bench::median(appear), 0, 'f', 1)
               .arg(worst(appear), 0, 'f', 1);
    out << QStringLiteral("| device goes → `wentAway` (median / worst of %1) | %2 ms / %3 ms |\n")
               .arg(away.size())
               .arg(bench::median(away), 0, 'f', 1)
               .arg(worst(away), 0, 'f', 1);
    // For example, 30 ms of CPU over 60000 ms prints 0.050 %.
    out << QStringLiteral("| idle watcher: CPU over %1 s | %2 ms = %3 % of a core |\n")
               .arg(idleWall / 1000, 0, 'f', 0)
               .arg(idleCpu, 0, 'f', 1)
               .arg(100 * idleCpu / idleWall, 0, 'f', 3);
    ::close(master);
    // Exits 0 only when every plug and every unplug was signalled within 5 s.
    return appear.size() == size_t(plugs) && away.size() == size_t(plugs) ? 0 : 1;
}
