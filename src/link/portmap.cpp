/*
 * Turns a COM number into a device path through a map folder of COMn entries when one is in force,
 * and otherwise through the platform's own naming.
 */
#include "portmap.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace portmap {

QString mapFolder()
{
    const QString env = qEnvironmentVariable("KELVARN_PORTS");
    if (!env.isEmpty())
        return env;
    const QString user = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                             .filePath(QStringLiteral("kelvarn/ports"));
    return QFileInfo(user).isDir() ? user : QString();
}

QString deviceFor(int comPort)
{
    const QString folder = mapFolder();
    if (folder.isEmpty()) {
#ifdef Q_OS_WIN
        return QStringLiteral("COM%1").arg(comPort);
#else
        // COM numbers count from 1 and ttyS from 0, so COM1 is /dev/ttyS0.
        return QStringLiteral("/dev/ttyS%1").arg(comPort - 1);
#endif
    }
    const QString entry = QDir(folder).filePath(QStringLiteral("COM%1").arg(comPort));
    // Open the device itself, so that its lock is the device's and not the link's.
    const QString target = QFileInfo(entry).canonicalFilePath();
    // A missing or dangling entry has no canonical path, so the entry's own path is returned.
    return target.isEmpty() ? entry : target;
}

} // namespace portmap
