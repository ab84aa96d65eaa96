#include "poll/run/pollerlock.h"

#include "poll/run/userfolders.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

PollerLock::~PollerLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString PollerLock::defaultPath()
{
    return QDir(userfolders::runtime()).filePath(QStringLiteral("kelvarn-poll.lock"));
}

PollerLock::Result PollerLock::take(const QString &path, bool wait, qint64 *holder, QString *why)
{
    *holder = 0;
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return Result::Failed;
    }
    // Blocks, with --wait, in the kernel; a stop signal's handler does not restart it.
    if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            char text[32] = {};
            const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
            *holder = n > 0 ? QByteArray(text, static_cast<int>(n)).trimmed().toLongLong() : 0;
        } else {
            *why = QString::fromLocal8Bit(std::strerror(error));
        }
        ::close(fd);
        return error == EWOULDBLOCK ? Result::Taken : error == EINTR ? Result::Interrupted : Result::Failed;
    }
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), pid.size(), 0) != pid.size()) {
        // The lock holds all the same; only the line naming this poller to another would lack the PID.
    }
    m_fd = fd;
    return Result::Held;
}
