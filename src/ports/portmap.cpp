/*
 * Resolves a COM number to a device path through a folder of COMn entries, and describes the
 * result for the operator. mapFolder decides whether a map is in force; deviceFor and describe
 * read it on every call, so a folder made or removed while running counts from the next call.
 * describe derives its device from deviceFor, and summary formats the fields describe fills.
 */
#include "ports/portmap.h"

#include "ports/serialdevices.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace portmap {

QString userFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("kelvarn/ports"));
}

QString mapFolder()
{
    // The variable's folder is used as given, even when it does not exist: every number then names
    // a missing device.
    QString env = qEnvironmentVariable("KELVARN_PORTS");
    if (!env.isEmpty())
        return env;
    const QString user = userFolder();
    // A user folder that has not been made leaves no map in force, so numbers fall back to
    // platform names.
    return QFileInfo(user).isDir() ? user : QString();
}

QString deviceFor(int comPort)
{
    const QString folder = mapFolder();
    if (folder.isEmpty()) {
#ifdef Q_OS_WIN
        return QStringLiteral("COM%1").arg(comPort);
#else
        // COM numbers count from 1 and ttyS from 0: COM1 becomes /dev/ttyS0.
        return QStringLiteral("/dev/ttyS%1").arg(comPort - 1);
#endif
    }
    const QString entry = QDir(folder).filePath(QStringLiteral("COM%1").arg(comPort));
    // Open the device itself, so that its lock is the device's and not the link's.
    const QString target = QFileInfo(entry).canonicalFilePath();
    // A dangling link has no canonical path, so the entry's own path is returned and opening it
    // fails as a missing device.
    return target.isEmpty() ? entry : target;
}

Description describe(int comPort)
{
    Description d;
    const QString folder = mapFolder();
    if (folder.isEmpty()) {
        d.target = deviceFor(comPort);
    } else {
        const QFileInfo entry(QDir(folder).filePath(QStringLiteral("COM%1").arg(comPort)));
        if (entry.isSymLink())
            d.target = entry.symLinkTarget();
        else if (entry.exists())
            d.target = entry.absoluteFilePath();
    }
    if (d.target.isEmpty())
        return d;
    // A link whose target is gone keeps its target but gets no device, which summary shows as not
    // plugged in.
    d.device = QFileInfo(deviceFor(comPort)).exists() ? deviceFor(comPort) : QString();
    if (!d.device.isEmpty())
        d.about = serialdevices::description(d.device);
    return d;
}

QString Description::summary() const
{
    if (target.isEmpty())
        return QStringLiteral("no device");
    if (device.isEmpty())
        return target + QStringLiteral(" (not plugged in)");
    QString line = device;
    // The arrow appears only when the target resolves to the device under another name, such as a
    // serial/by-id link reaching /dev/ttyUSB0.
    if (QFileInfo(target).canonicalFilePath() == device && target != device)
        line = target + QStringLiteral(" → ") + device;
    return about.isEmpty() ? line : line + QStringLiteral(" (") + about + QLatin1Char(')');
}

} // namespace portmap
