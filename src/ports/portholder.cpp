#include "ports/portholder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>

namespace portholder {

namespace {

QString programOf(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
}

bool alive(qint64 pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

std::optional<Holder> fromOpenFiles(const QString &device)
{
    const qint64 self = QCoreApplication::applicationPid();
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : pids) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (!number || pid == self)
            continue;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        const QStringList entries = fds.entryList(QDir::System | QDir::NoDotAndDotDot); // empty when not ours to see
        for (const QString &fd : entries)
            if (QFileInfo(fds.filePath(fd)).symLinkTarget() == device)
                return Holder { pid, programOf(pid) };
    }
    return std::nullopt;
}

// "LCK..ttyUSB0" holding the PID of its owner, as the first line.
std::optional<Holder> fromLockFiles(const QString &device)
{
    const QString name = QStringLiteral("LCK..") + QFileInfo(device).fileName();
    for (const QString &folder : { QStringLiteral("/run/lock"), QStringLiteral("/var/lock") }) {
        QFile lock(QDir(folder).filePath(name));
        if (!lock.open(QIODevice::ReadOnly))
            continue;
        const qint64 pid = QString::fromLatin1(lock.readLine()).trimmed().toLongLong();
        if (alive(pid) && pid != QCoreApplication::applicationPid())
            return Holder { pid, programOf(pid) };
    }
    return std::nullopt;
}

} // namespace

std::optional<Holder> holderOf(const QString &device)
{
    const QString canonical = QFileInfo(device).canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    if (auto h = fromOpenFiles(canonical))
        return h;
    return fromLockFiles(canonical);
}

} // namespace portholder
