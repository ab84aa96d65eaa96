#include "ports/serialdevices.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSerialPortInfo>
#include <algorithm>

namespace serialdevices {

namespace {

bool scratchFolder() { return !qEnvironmentVariableIsEmpty("KELVARN_DEVICES"); }

// The device each stable name stands for: canonical device path -> stable name.
QHash<QString, QString> stableNames()
{
    QHash<QString, QString> names;
    const QDir byId(QDir(folder()).filePath(QStringLiteral("serial/by-id")));
    const auto entries = byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &link : entries) {
        const QString device = link.canonicalFilePath();
        if (!device.isEmpty() && !names.contains(device))
            names.insert(device, link.absoluteFilePath());
    }
    return names;
}

int g_looks = 0;

QStringList candidatePaths()
{
    ++g_looks;
    QStringList paths;
    if (scratchFolder()) {
        const QDir dir(folder());
        const auto entries = dir.entryInfoList({ QStringLiteral("tty*") },
                                               QDir::System | QDir::Files | QDir::NoDotAndDotDot);
        for (const QFileInfo &e : entries)
            if (e.exists()) // a link whose device is gone is no device
                paths.append(e.absoluteFilePath());
    } else {
        // Qt tells the on-board ports that really exist from the placeholders the kernel always makes.
        const auto ports = QSerialPortInfo::availablePorts();
        for (const QSerialPortInfo &info : ports)
            paths.append(info.systemLocation());
    }
    return paths;
}

} // namespace

QString folder()
{
    const QString env = qEnvironmentVariable("KELVARN_DEVICES");
    return env.isEmpty() ? QStringLiteral("/dev") : env;
}

QList<Device> present()
{
    QStringList paths = candidatePaths();
    QCollator numeric;
    numeric.setNumericMode(true);
    std::sort(paths.begin(), paths.end(), [&](const QString &a, const QString &b) { return numeric.compare(a, b) < 0; });
    const QHash<QString, QString> names = stableNames();
    QList<Device> devices;
    for (const QString &path : std::as_const(paths))
        devices.append({ path, names.value(QFileInfo(path).canonicalFilePath(), path) });
    return devices;
}

QString stableNameOf(const QString &path)
{
    return stableNames().value(QFileInfo(path).canonicalFilePath(), path);
}

QString description(const QString &path)
{
    ++g_looks;
    if (scratchFolder())
        return {};
    const QString device = QFileInfo(path).canonicalFilePath();
    const auto ports = QSerialPortInfo::availablePorts();
    const auto it = std::find_if(ports.begin(), ports.end(),
                                 [&](const QSerialPortInfo &p) { return p.systemLocation() == device; });
    if (it == ports.end())
        return {};
    const QSerialPortInfo &info = *it;
    QStringList parts;
    for (const QString &part : { info.manufacturer(), info.description() })
        if (!part.isEmpty() && !parts.contains(part))
            parts.append(part);
    if (!info.serialNumber().isEmpty())
        parts.append(QStringLiteral("serial number ") + info.serialNumber());
    return parts.join(QLatin1Char(' '));
}

int looks()
{
    return g_looks;
}

} // namespace serialdevices
