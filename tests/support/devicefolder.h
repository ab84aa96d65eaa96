#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <map>

#include <fcntl.h>
#include <unistd.h>

// A scratch devices folder (KELVARN_DEVICES) and port map folder (KELVARN_PORTS, numbered by the programs
// as the per-user folder is: KELVARN_PORTS_AUTO=1). Adapters are pseudo-terminals linked in as ttyUSBn,
// with a stable name under serial/by-id when they have one, as udev makes them.
class DeviceFolder {
public:
    DeviceFolder()
    {
        QVERIFY2(dir.isValid(), "no temporary folder");
        QDir(dir.path()).mkpath(QStringLiteral("dev"));
        QDir(dir.path()).mkpath(QStringLiteral("ports"));
        qputenv("KELVARN_DEVICES", devices().toLocal8Bit());
        qputenv("KELVARN_PORTS", ports().toLocal8Bit());
        qputenv("KELVARN_PORTS_AUTO", "1");
    }
    ~DeviceFolder()
    {
        for (auto &[name, fd] : m_masters)
            ::close(fd);
        qunsetenv("KELVARN_DEVICES");
        qunsetenv("KELVARN_PORTS_AUTO");
    }

    QString devices() const { return dir.filePath(QStringLiteral("dev")); }
    QString ports() const { return dir.filePath(QStringLiteral("ports")); }
    QString entry(int comPort) const { return QDir(ports()).filePath(QStringLiteral("COM%1").arg(comPort)); }

    // Plugs in an adapter as `kernelName` (ttyUSB0), reaching `device` (a new pseudo-terminal when empty);
    // `byId`, when given, is its stable name. Returns the stable name, or the kernel name's path.
    QString plug(const QString &kernelName, const QString &byId = {}, QString device = {})
    {
        if (device.isEmpty()) {
            const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
            ::grantpt(master);
            ::unlockpt(master);
            device = QString::fromLocal8Bit(::ptsname(master));
            m_masters[kernelName] = master;
        }
        const QString kernel = QDir(devices()).filePath(kernelName);
        QFile::link(device, kernel);
        if (byId.isEmpty())
            return kernel;
        QDir(devices()).mkpath(QStringLiteral("serial/by-id"));
        const QString stable = QDir(devices()).filePath(QStringLiteral("serial/by-id/") + byId);
        QFile::remove(stable);
        QFile::link(QStringLiteral("../../") + kernelName, stable);
        m_stable[kernelName] = stable;
        return stable;
    }

    // The adapter goes away, and its names with it.
    void unplug(const QString &kernelName)
    {
        QFile::remove(QDir(devices()).filePath(kernelName));
        if (auto it = m_stable.find(kernelName); it != m_stable.end()) {
            QFile::remove(it->second);
            m_stable.erase(it);
        }
        if (auto it = m_masters.find(kernelName); it != m_masters.end()) {
            ::close(it->second);
            m_masters.erase(it);
        }
    }

    // A hand-made entry of the operator's.
    void mapByHand(int comPort, const QString &target) const { QFile::link(target, entry(comPort)); }

    QTemporaryDir dir;

private:
    std::map<QString, int> m_masters;
    std::map<QString, QString> m_stable;
};
