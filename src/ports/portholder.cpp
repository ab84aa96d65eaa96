#include "ports/portholder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace portholder {

namespace {

    // The name the program was started by; the kernel's own (cut to 15 characters: "kelvarn-termina")
    // where the command line cannot be read.
    QString programOf(qint64 pid)
    {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly)) {
            const QByteArray first = cmdline.read(4096).split('\0').value(0);
            if (!first.isEmpty())
                return QFileInfo(QFile::decodeName(first)).fileName();
        }
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
    }

    bool alive(qint64 pid)
    {
        return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
    }

    // Any process with the device among its open files (only this user's are ours to see, unless root).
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
            const QStringList entries = fds.entryList(QDir::System | QDir::NoDotAndDotDot);
            for (const QString &fd : entries)
                if (QFileInfo(fds.filePath(fd)).symLinkTarget() == device)
                    return Holder { pid, programOf(pid) };
        }
        return std::nullopt;
    }

    // A flock on the device, from /proc/locks ("1: FLOCK  ADVISORY  WRITE 4242 00:05:87 0 EOF"), which names
    // the lock's taker whoever's it is. The device is known there by its file system and inode.
    std::optional<Holder> fromFlock(const QString &device)
    {
        struct stat st { };
        if (::stat(QFile::encodeName(device).constData(), &st) != 0)
            return std::nullopt;
        const QString inode = QStringLiteral("%1:%2:%3")
                                  .arg(major(st.st_dev), 2, 16, QLatin1Char('0'))
                                  .arg(minor(st.st_dev), 2, 16, QLatin1Char('0'))
                                  .arg(quint64(st.st_ino));
        QFile locks(QStringLiteral("/proc/locks"));
        if (!locks.open(QIODevice::ReadOnly | QIODevice::Text))
            return std::nullopt;
        // /proc files tell no size: read to the end line by line.
        for (QByteArray line = locks.readLine(); !line.isEmpty(); line = locks.readLine()) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // A waiting lock is "N: -> FLOCK ...": only granted ones hold the device.
            if (fields.size() < 6 || fields.at(1) != "FLOCK" || QString::fromLatin1(fields.at(5)) != inode)
                continue;
            const qint64 pid = fields.at(4).toLongLong();
            if (alive(pid))
                return Holder { pid, programOf(pid) };
        }
        return std::nullopt;
    }

    // "LCK..ttyUSB0" holding the PID of its owner on its first line, in ASCII.
    std::optional<Holder> fromLockFiles(const QString &device)
    {
        const QString name = lockFileName(device);
        const QStringList folders = lockFolders();
        for (const QString &folder : folders) {
            QFile lock(QDir(folder).filePath(name));
            if (!lock.open(QIODevice::ReadOnly))
                continue;
            const qint64 pid = QString::fromLatin1(lock.readLine(64)).trimmed().toLongLong();
            if (alive(pid))
                return Holder { pid, programOf(pid) };
        }
        return std::nullopt;
    }

} // namespace

QString Holder::text() const
{
    return program.isEmpty() ? QStringLiteral("PID %1").arg(pid)
                             : QStringLiteral("%1 (PID %2)").arg(program).arg(pid);
}

QString lockFileName(const QString &device)
{
    QString path = QFileInfo(device).canonicalFilePath();
    if (path.isEmpty())
        path = device;
    path = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : QFileInfo(path).fileName();
    return QStringLiteral("LCK..") + path.replace(QLatin1Char('/'), QLatin1Char('_'));
}

QStringList lockFolders()
{
    QStringList folders { QStringLiteral("/run/lock") };
    // /var/lock is mostly a link to /run/lock: look once.
    if (QFileInfo(QStringLiteral("/var/lock")).canonicalFilePath()
        != QFileInfo(folders.first()).canonicalFilePath())
        folders << QStringLiteral("/var/lock");
    return folders;
}

std::optional<Holder> lockHolderOf(const QString &device)
{
    const QString canonical = QFileInfo(device).canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    if (auto h = fromFlock(canonical))
        return h;
    return fromLockFiles(canonical);
}

std::optional<Holder> holderOf(const QString &device)
{
    if (auto h = lockHolderOf(device))
        return h;
    const QString canonical = QFileInfo(device).canonicalFilePath();
    return canonical.isEmpty() ? std::nullopt : fromOpenFiles(canonical);
}

} // namespace portholder
