#include "ports/portnumbering.h"

#include "ports/networkports.h"
#include "ports/portmap.h"
#include "ports/serialdevices.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cstdio>

namespace portnumbering {

namespace {

// udev names a USB adapter (serial/by-id) a moment after the kernel makes its device: a younger device
// without a stable name is left for the next look rather than linked by the name that may change.
constexpr qint64 kUdevGraceMs = 2000;

bool udevRuns() { return qEnvironmentVariableIsEmpty("KELVARN_DEVICES") && QFileInfo::exists(QStringLiteral("/run/udev/control")); }

bool awaitingUdev(const serialdevices::Device &d)
{
    if (d.stableName != d.path || !udevRuns())
        return false;
    const QString name = QFileInfo(d.path).fileName();
    if (!name.startsWith(QLatin1String("ttyUSB")) && !name.startsWith(QLatin1String("ttyACM")))
        return false;
    return QFileInfo(d.path).metadataChangeTime().msecsTo(QDateTime::currentDateTime()) < kUdevGraceMs;
}

QString entry(const QDir &dir, int n) { return dir.filePath(QStringLiteral("COM%1").arg(n)); }

bool taken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink(); // a link to an adapter that is away keeps its number
}

} // namespace

QString folder()
{
    if (!qEnvironmentVariableIsEmpty("KELVARN_PORTS"))
        return qEnvironmentVariable("KELVARN_PORTS_AUTO") == QLatin1String("1") ? qEnvironmentVariable("KELVARN_PORTS")
                                                                                 : QString();
    return portmap::userFolder();
}

Result numberNewDevices()
{
    Result result;
    const QString where = folder();
    if (where.isEmpty())
        return result;
    const QList<serialdevices::Device> devices = serialdevices::present();
    if (devices.isEmpty())
        return result;
    const QDir dir(where);

    // Every device an entry names, by any of its names.
    QSet<QString> named;
    for (int n = 1; n <= kHighestPort; ++n) {
        const QString device = QFileInfo(entry(dir, n)).canonicalFilePath();
        if (!device.isEmpty())
            named.insert(device);
    }

    for (const serialdevices::Device &d : devices) {
        const QString device = QFileInfo(d.path).canonicalFilePath();
        if (device.isEmpty() || named.contains(device))
            continue;
        if (awaitingUdev(d)) {
            result.waiting = true;
            continue;
        }
        if (!dir.exists() && !QDir().mkpath(where))
            return result;
        bool linked = false;
        const QMap<int, networkports::Address> network = networkports::read().ports; // numbers named by address
        for (int n = 1; n <= kHighestPort && !linked; ++n) {
            const QString link = entry(dir, n);
            if (taken(link) || network.contains(n))
                continue;
            // Another program numbering at the same moment may take this number first: then look on.
            if (QFile::link(d.stableName, link)) {
                linked = true;
                result.numbered.append({ n, d.stableName });
            } else if (QFileInfo(link).canonicalFilePath() == device) {
                linked = true;
            }
        }
        named.insert(device);
        if (!linked)
            result.unplaced.append(d.stableName);
    }
    return result;
}

void reportUnplaced(const QStringList &devices)
{
    static QSet<QString> told;
    for (const QString &device : devices) {
        if (told.contains(device))
            continue;
        told.insert(device);
        const QString line = QStringLiteral("kelvarn: %1 has no COM number: COM1 to COM%2 are all taken in %3; "
                                            "remove an entry there to free one\n")
                                 .arg(device)
                                 .arg(kHighestPort)
                                 .arg(QDir::toNativeSeparators(folder()));
        std::fputs(line.toLocal8Bit().constData(), stderr);
    }
}

} // namespace portnumbering
