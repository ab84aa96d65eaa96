/*
 * Maps COM numbers to devices from the environment, read once in the constructor. Each lookup goes
 * through entry(), which names COMn in the map folder in force; deviceFor resolves that name to
 * the real device, and describe, presentPorts and numberOf build on deviceFor. numberNewDeviceAt
 * looks the device up, numbers new devices only when it finds none, and then looks it up again.
 */
#include "ports/portdirectory.h"

#include "ports/serialdevices.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

PortDirectory::PortDirectory()
    : m_named(qEnvironmentVariable("KELVARN_PORTS")),
      m_autoNumbered(qEnvironmentVariable("KELVARN_PORTS_AUTO") == QLatin1String("1")),
      m_user(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                 .filePath(QStringLiteral("kelvarn/ports"))),
      m_devices(qEnvironmentVariable("KELVARN_DEVICES")),
      m_scratchDevices(!m_devices.isEmpty())
{
    // m_scratchDevices was already set from the environment, so only an explicit KELVARN_DEVICES
    // marks the devices as a test's.
    if (m_devices.isEmpty())
        m_devices = QStringLiteral("/dev");
}

QString PortDirectory::mapFolder() const
{
    if (!m_named.isEmpty())
        return m_named;
    // Looked at each time: the first number given makes the per-user folder.
    return QFileInfo(m_user).isDir() ? m_user : QString();
}

QString PortDirectory::numberingFolder() const
{
    // A named folder takes new numbers only when KELVARN_PORTS_AUTO=1 asks for it. Otherwise
    // numbers go to the per-user folder, even before it exists.
    if (!m_named.isEmpty())
        return m_autoNumbered ? m_named : QString();
    return m_user;
}

QString PortDirectory::shownFolder() const
{
    const QString map = mapFolder();
    return map.isEmpty() ? m_user : map;
}

QString PortDirectory::entry(int comPort) const
{
    const QString folder = mapFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("COM%1").arg(comPort));
}

QString PortDirectory::deviceFor(int comPort) const
{
    const QString link = entry(comPort);
    if (link.isEmpty())
        return QStringLiteral("/dev/ttyS%1").arg(comPort - 1);
    // Open the device itself, so that its lock is the device's and not the link's.
    const QString target = QFileInfo(link).canonicalFilePath();
    // A dangling link has no canonical path, so the link itself is returned.
    return target.isEmpty() ? link : target;
}

PortDirectory::Description PortDirectory::describe(int comPort) const
{
    Description d;
    const QString link = entry(comPort);
    if (link.isEmpty()) {
        d.target = deviceFor(comPort);
    } else {
        const QFileInfo info(link);
        // A dangling link still reports its target, so the summary reads "not plugged in" rather
        // than "no device".
        if (info.isSymLink())
            d.target = info.symLinkTarget();
        else if (info.exists())
            d.target = info.absoluteFilePath();
    }
    if (d.target.isEmpty())
        return d;
    const QString device = deviceFor(comPort);
    if (QFileInfo::exists(device)) {
        d.device = device;
        d.about = serialdevices::description(device, m_scratchDevices);
    }
    return d;
}

QString PortDirectory::Description::summary() const
{
    if (target.isEmpty())
        return QStringLiteral("no device");
    if (device.isEmpty())
        return target + QStringLiteral(" (not plugged in)");
    QString line = device;
    // The arrow shows only when the target resolves to the device under another name, for example
    // a /dev/serial/by-id link → /dev/ttyUSB0.
    if (QFileInfo(target).canonicalFilePath() == device && target != device)
        line = target + QStringLiteral(" → ") + device;
    return about.isEmpty() ? line : line + QStringLiteral(" (") + about + QLatin1Char(')');
}

QSet<int> PortDirectory::presentPorts() const
{
    QSet<int> ports;
    // Only COM1 to COM16 are checked, although a hand-made map may name numbers up to 255.
    for (int n = 1; n <= kHighestNumbered; ++n)
        if (QFileInfo::exists(deviceFor(n)))
            ports.insert(n);
    return ports;
}

int PortDirectory::numberOf(const QString &path) const
{
    const QString device = QFileInfo(path).canonicalFilePath();
    if (device.isEmpty())
        return 0;
    // The lowest number whose entry resolves to the device wins when several do.
    for (int n = 1; n <= kHighestMapped; ++n)
        if (QFileInfo(deviceFor(n)).canonicalFilePath() == device)
            return n;
    return 0;
}

int PortDirectory::numberNewDeviceAt(const QString &path) const
{
    if (const int n = numberOf(path))
        return n;
    // With no folder to write to, it gives 0 without trying to number anything.
    if (numberingFolder().isEmpty())
        return 0;
    numberNewDevices();
    return numberOf(path);
}
