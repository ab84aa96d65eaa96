#include "ports/networkports.h"
#include "ports/portdirectory.h"
#include "ports/serialdevices.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Numbering new devices: the part of the port directory that writes.

namespace {

// udev names a USB adapter (serial/by-id) a moment after the kernel makes its device: a younger device
// without a stable name is left for the next look rather than linked by the name that may change.
constexpr qint64 kUdevGraceMs = 2000;

bool awaitingUdev(const serialdevices::Device &d, bool udevRuns)
{
    if (d.stableName != d.path || !udevRuns)
        return false;
    const QString name = QFileInfo(d.path).fileName();
    if (!name.startsWith(QLatin1String("ttyUSB")) && !name.startsWith(QLatin1String("ttyACM")))
        return false;
    return QFileInfo(d.path).metadataChangeTime().msecsTo(QDateTime::currentDateTime()) < kUdevGraceMs;
}

QString comEntry(const QDir &dir, int n)
{
    return dir.filePath(QStringLiteral("COM%1").arg(n));
}

bool taken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink(); // a link to an adapter that is away keeps its number
}

} // namespace

// Numbers new devices; with `write` false, only says what numbers they would get.
PortDirectory::Numbering PortDirectory::assign(bool write) const
{
    Numbering result;
    const QString where = numberingFolder();
    if (where.isEmpty())
        return result;
    const QList<serialdevices::Device> devices = serialdevices::present(m_devices, m_scratchDevices);
    if (devices.isEmpty())
        return result;
    const QDir dir(where);
    // What a look without writing can tell of the folder: this user may not add entries to it.
    if (!write
        && ::access(QFile::encodeName(dir.exists() ? where : QFileInfo(where).absolutePath()).constData(),
                    W_OK | X_OK)
            != 0
        && errno != ENOENT) {
        result.unwritable = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (write && !dir.exists() && !QDir().mkpath(where)) {
        ::mkdir(QFile::encodeName(where).constData(), 0755); // for its errno: QDir keeps it to itself
        result.unwritable = QString::fromLocal8Bit(std::strerror(errno));
        for (const serialdevices::Device &d : devices)
            result.unplaced.append(d.stableName);
        return result;
    }

    // One program numbers at a time: two that see the same new adapter at once would each give it a
    // number. The entries are read under the lock, so the second sees what the first made.
    const int lock = !write
        ? -1
        : ::open(QFile::encodeName(dir.filePath(QStringLiteral(".numbering.lock"))).constData(),
                 O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    const auto unlock = qScopeGuard([lock] {
        if (lock >= 0)
            ::close(lock);
    });
    if (write && (lock < 0 || ::flock(lock, LOCK_EX) != 0)) {
        result.unwritable = QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }

    // Every device an entry names, by any of its names.
    QSet<QString> named;
    QSet<int> planned;
    for (int n = 1; n <= kHighestNumbered; ++n) {
        const QString device = QFileInfo(comEntry(dir, n)).canonicalFilePath();
        if (!device.isEmpty())
            named.insert(device);
    }

    const bool udevRuns = !m_scratchDevices && QFileInfo::exists(QStringLiteral("/run/udev/control"));
    for (const serialdevices::Device &d : devices) {
        const QString device = QFileInfo(d.path).canonicalFilePath();
        if (device.isEmpty() || named.contains(device))
            continue;
        if (awaitingUdev(d, udevRuns)) {
            result.waiting = true;
            continue;
        }
        bool linked = false;
        const QMap<int, networkports::Address> network
            = networkports::read().ports; // numbers named by address
        for (int n = 1; n <= kHighestNumbered && !linked && result.unwritable.isEmpty(); ++n) {
            const QString link = comEntry(dir, n);
            if (taken(link) || planned.contains(n) || network.contains(n))
                continue;
            if (!write) {
                linked = true;
                planned.insert(n);
                result.numbered.append({ n, d.stableName });
            } else if (::symlink(QFile::encodeName(d.stableName).constData(),
                                 QFile::encodeName(link).constData())
                       == 0) {
                linked = true;
                result.numbered.append({ n, d.stableName });
            } else if (errno != EEXIST) { // an entry made by hand meanwhile is passed over
                result.unwritable = QString::fromLocal8Bit(std::strerror(errno));
            }
        }
        named.insert(device);
        if (!linked)
            result.unplaced.append(d.stableName);
    }
    return result;
}

PortDirectory::Numbering PortDirectory::numberNewDevices() const
{
    return assign(true);
}

PortDirectory::Numbering PortDirectory::plan() const
{
    return assign(false);
}

void PortDirectory::report(const Numbering &result) const
{
    static QSet<QString> told;
    for (const QString &device : result.unplaced) {
        if (told.contains(device))
            continue;
        told.insert(device);
        const QString where = QDir::toNativeSeparators(numberingFolder());
        const QString line = !result.unwritable.isEmpty()
            ? QStringLiteral("kelvarn: %1 has no COM number: the ports folder %2 cannot be written (%3)\n")
                  .arg(device, where, result.unwritable)
            : QStringLiteral("kelvarn: %1 has no COM number: COM1 to COM%2 are all taken in %3; "
                             "remove an entry there to free one\n")
                  .arg(device)
                  .arg(kHighestNumbered)
                  .arg(where);
        std::fputs(line.toLocal8Bit().constData(), stderr);
    }
}

PortDirectory::Numbering PortDirectory::numberAndReport() const
{
    Numbering result = numberNewDevices();
    report(result);
    return result;
}
