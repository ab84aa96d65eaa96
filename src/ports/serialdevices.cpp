/*
 * Lists the serial devices found under a folder, in name order, each paired with its stable name,
 * and describes one device from Qt's port information. present() gathers candidate paths (the
 * folder's tty entries for a scratch folder, Qt's port list otherwise), sorts them with
 * numberedBefore and looks each path's canonical target up among the by-id links. Every call of
 * present() and description() adds one to a counter, so looks() lets a caller check that a hot
 * path ran no enumeration.
 */
#include "ports/serialdevices.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSerialPortInfo>
#include <algorithm>

namespace serialdevices {

namespace {

    // The device each stable name stands for: canonical device path -> stable name.
    QHash<QString, QString> stableNames(const QString &folder)
    {
        QHash<QString, QString> names;
        const QDir byId(QDir(folder).filePath(QStringLiteral("serial/by-id")));
        const auto entries
            = byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        // Entries come in name order, so when two links lead to one device, the first name wins.
        for (const QFileInfo &link : entries) {
            const QString device = link.canonicalFilePath();
            if (!device.isEmpty() && !names.contains(device))
                names.insert(device, link.absoluteFilePath());
        }
        return names;
    }

    int g_looks = 0;

    QStringList candidatePaths(const QString &folder, bool scratch)
    {
        // Counted once per call, in either mode.
        ++g_looks;
        QStringList paths;
        if (scratch) {
            const QDir dir(folder);
            // QDir::System lets device nodes and links through; exists() follows a link, so a link
            // whose target is gone is dropped.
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

// Runs of digits compare as numbers, everything else character by character: the order holds in every
// locale, the C locale of cron and systemd too (where a collator's numeric mode does nothing).
bool numberedBefore(const QString &a, const QString &b)
{
    const auto digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    // Example "ttyUSB2" against "ttyUSB10": the texts agree up to index 6, the digit runs are "2"
    // and "10", the first has fewer digits and comes first. With "2" against "02" the values
    // match, so the shorter run, "2", comes first.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            const qsizetype si = i, sj = j;
            while (i < a.size() && a[i] == QLatin1Char('0'))
                ++i;
            while (j < b.size() && b[j] == QLatin1Char('0'))
                ++j;
            const qsizetype di = i, dj = j;
            while (i < a.size() && digit(a[i]))
                ++i;
            while (j < b.size() && digit(b[j]))
                ++j;
            if (i - di != j - dj)
                return i - di < j - dj; // fewer digits, smaller number
            if (const int c = QStringView(a).mid(di, i - di).compare(QStringView(b).mid(dj, j - dj)); c != 0)
                return c < 0;
            if (i - si != j - sj)
                return i - si < j - sj; // "2" before "02"
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // Past the common part the shorter rest comes first; equal texts give false either way, as
    // std::sort requires.
    return a.size() - i < b.size() - j;
}

QList<Device> present(const QString &folder, bool scratch)
{
    QStringList paths = candidatePaths(folder, scratch);
    std::sort(paths.begin(), paths.end(), numberedBefore);
    const QHash<QString, QString> names = stableNames(folder);
    QList<Device> devices;
    for (const QString &path : std::as_const(paths))
        devices.append({ path, names.value(QFileInfo(path).canonicalFilePath(), path) });
    return devices;
}

QString description(const QString &path, bool scratch)
{
    // Counted before the scratch test, so a scratch call counts too.
    ++g_looks;
    if (scratch)
        return {};
    // Canonical path, so a link name matches Qt's system location.
    const QString device = QFileInfo(path).canonicalFilePath();
    const auto ports = QSerialPortInfo::availablePorts();
    const auto it = std::find_if(ports.begin(), ports.end(),
                                 [&](const QSerialPortInfo &p) { return p.systemLocation() == device; });
    if (it == ports.end())
        return {};
    const QSerialPortInfo &info = *it;
    QStringList parts;
    // When maker and product are the same text it appears once.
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
