#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

// A raw pseudo-terminal linked as COMn in a port map folder, for the benchmarks' peers. Both ends are
// non-blocking; closing the master unplugs the line.
struct BenchPty {
    int master = -1;
    int slave = -1;

    BenchPty(const QString &portsFolder, int com)
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        ::grantpt(master);
        ::unlockpt(master);
        const QString device = QString::fromLocal8Bit(::ptsname(master));
        slave = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios t {};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
        const QString link = QDir(portsFolder).filePath(QStringLiteral("COM%1").arg(com));
        QFile::remove(link);
        QFile::link(device, link);
    }
};

// A scratch home for a terminal under benchmark, set before the application starts: its port map, an empty
// devices folder (no device of the machine listed) and settings of its own.
struct BenchFolders {
    QTemporaryDir dir;

    BenchFolders()
    {
        QDir(dir.path()).mkdir(QStringLiteral("ports"));
        QDir(dir.path()).mkdir(QStringLiteral("dev"));
        qputenv("KELVARN_PORTS", ports().toLocal8Bit());
        qputenv("KELVARN_DEVICES", dir.filePath(QStringLiteral("dev")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    }
    QString ports() const { return dir.filePath(QStringLiteral("ports")); }
};
