// What opening and closing a port costs, now that an open first looks for other programs' locks (flock in
// /proc/locks, lock files) and holds a flock of its own: the console opens its port twice per Update.
//   bench_portopen [cycles]
#include "benchtime.h"
#include "serial/qtserialport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int cycles = argc > 1 ? QByteArray(argv[1]).toInt() : 500;
    QTemporaryDir dir;
    qputenv("KELVARN_PORTS", dir.path().toLocal8Bit());
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ::grantpt(master);
    ::unlockpt(master);
    QFile::link(QString::fromLocal8Bit(::ptsname(master)), QDir(dir.path()).filePath(QStringLiteral("COM1")));

    QtSerialPort port;
    port.setCommPort(1);
    std::vector<double> opens, closes;
    for (int i = 0; i < cycles; ++i) {
        auto t0 = bench::Clock::now();
        port.setPortOpen(true);
        opens.push_back(bench::msSince(t0));
        t0 = bench::Clock::now();
        port.setPortOpen(false);
        closes.push_back(bench::msSince(t0));
    }
    QTextStream out(stdout);
    out << "| measurement | result |\n|---|---|\n";
    out << QStringLiteral("| open a pseudo-terminal's port (median of %1) | %2 ms |\n")
               .arg(cycles)
               .arg(bench::median(opens), 0, 'f', 3);
    out << QStringLiteral("| close it (median of %1) | %2 ms |\n")
               .arg(cycles)
               .arg(bench::median(closes), 0, 'f', 3);
    ::close(master);
    return 0;
}
