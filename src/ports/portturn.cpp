#include "ports/portturn.h"

#include "ports/portholder.h"
#include "ports/turnfolderwatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr mode_t kShared = 0666; // every user's programs take turns through the same files

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// Opens a file of the shared folder for reading and writing, making it when it is not there. An existing
// file is opened without O_CREAT: in a sticky folder (fs.protected_regular) O_CREAT on another user's
// file is refused even where the file itself may be written.
int openShared(const QString &path)
{
    const QByteArray name = encoded(path);
    for (int tries = 0; tries < 3; ++tries) {
        int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kShared);
        if (fd >= 0) {
            ::fchmod(fd, kShared); // past the umask
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// "PID program", the line a holder or a waiter is known by. Written over the old line before the file is
// cut to it, so that a program asking who holds the turn never reads an empty file; a file that already
// holds that line (the same program taking the turn again) is not written at all.
bool writeParty(int fd)
{
    const QByteArray line = QByteArray::number(QCoreApplication::applicationPid()) + ' '
        + QCoreApplication::applicationName().toUtf8() + '\n';
    QByteArray old(line.size() + 1, '\0');
    if (::pread(fd, old.data(), old.size(), 0) == line.size() && old.startsWith(line))
        return true;
    return ::pwrite(fd, line.constData(), line.size(), 0) == line.size() && ::ftruncate(fd, line.size()) == 0;
}

std::optional<PortTurn::Party> readParty(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString line = QString::fromUtf8(file.readLine(4096)).trimmed();
    const int space = line.indexOf(QLatin1Char(' '));
    bool number = false;
    const qint64 pid = line.left(space).toLongLong(&number);
    if (!number || pid <= 0)
        return std::nullopt;
    return PortTurn::Party { pid, space < 0 ? QString() : line.mid(space + 1) };
}

// Whether some process holds a lock on the file: a test lock that is refused.
bool lockedByOther(const QString &path)
{
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

bool usableFolder(const QString &path, bool everyUser)
{
    if (QFileInfo(path).isDir())
        return ::access(encoded(path).constData(), W_OK | X_OK) == 0;
    if (!QDir().mkpath(path))
        return false;
    if (everyUser)
        ::chmod(encoded(path).constData(), 01777); // like /run/lock: anyone may add, only owners remove
    return true;
}

// The device's name in the folder of turns: its path under /dev, "/" as "_" (pts_3, ttyUSB0).
QString keyOf(const QString &device)
{
    QString path = QFileInfo(device).canonicalFilePath();
    if (path.isEmpty())
        path = QFileInfo(device).absoluteFilePath();
    if (path.startsWith(QLatin1String("/dev/")))
        path = path.mid(5);
    else if (path.startsWith(QLatin1Char('/')))
        path = path.mid(1);
    return path.replace(QLatin1Char('/'), QLatin1Char('_'));
}

} // namespace

QString PortTurn::Party::text() const
{
    return QStringLiteral("%1 (PID %2)")
        .arg(program.isEmpty() ? QStringLiteral("a program") : program)
        .arg(pid);
}

QString PortTurn::folder()
{
    QString env = qEnvironmentVariable("KELVARN_TURNS");
    if (!env.isEmpty())
        return env;
    QString shared = QStringLiteral("/run/lock/kelvarn");
    if (usableFolder(shared, true))
        return shared;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(QStringLiteral("kelvarn-turns"));
}

PortTurn::PortTurn(const QString &device, QObject *parent)
    : QObject(parent), m_device(device), m_key(keyOf(device)), m_folder(folder())
{
    if (!usableFolder(m_folder, false)) {
        qWarning("kelvarn: turns on ports cannot be kept in %s: %s", encoded(m_folder).constData(),
                 std::strerror(errno));
        return;
    }
    // Watching first, so that nothing that happens after a look at the files goes unseen.
    connect(TurnFolderWatch::of(m_folder), &TurnFolderWatch::changed, this, &PortTurn::onFolderChanged);
    m_turnFd = openShared(QDir(m_folder).filePath(m_key + QStringLiteral(".turn")));
    if (m_turnFd < 0)
        qWarning("kelvarn: turns on %s cannot be kept in %s: %s", encoded(m_device).constData(),
                 encoded(m_folder).constData(), std::strerror(errno));
}

PortTurn::~PortTurn()
{
    cancel();
    release();
    watchProcess(0);
    if (m_turnFd >= 0)
        ::close(m_turnFd);
}

bool PortTurn::lockTurn()
{
    if (!ready()) {
        m_turnHeld = true; // no folder to take turns in: the device's own locks are all there is
        return true;
    }
    if (::flock(m_turnFd, LOCK_EX | LOCK_NB) != 0)
        return false;
    writeParty(m_turnFd);
    m_turnHeld = true;
    m_toldWanted.clear();
    watchProcess(0);
    // Someone may have started waiting before the turn was ours: the holder hears of it from the loop.
    QMetaObject::invokeMethod(this, &PortTurn::checkWanted, Qt::QueuedConnection);
    return true;
}

bool PortTurn::tryTake()
{
    if (m_turnHeld)
        return true;
    if (isWaiting())
        return attempt();
    if (ready() && !liveWaiters().isEmpty())
        return false;
    return lockTurn();
}

PortTurn::Outcome PortTurn::request()
{
    m_foreign.reset();
    if (m_turnHeld)
        return Outcome::Taken;
    if (isWaiting())
        return attempt() ? Outcome::Taken : Outcome::Waiting;
    // A lock on the device other than the turn holder's (or this program's own) is not ours: it will not
    // be handed over. (Ours close the device before they give the turn back.)
    const std::optional<Party> ours = holder();
    if (const auto h = portholder::lockHolderOf(m_device);
        h && h->pid != QCoreApplication::applicationPid() && (!ours || ours->pid != h->pid)) {
        m_foreign = Party { h->pid, h->program };
        return Outcome::InUse;
    }
    if (tryTake())
        return Outcome::Taken;
    if (!enqueue()) {
        // No place in the line (the folder refuses this user's file): told as in use rather than a wait
        // that nothing would end.
        if (lockTurn())
            return Outcome::Taken;
        m_foreign = ours;
        return Outcome::InUse;
    }
    if (attempt())
        return Outcome::Taken;
    m_lastHolder = holder() ? holder()->pid : 0;
    return Outcome::Waiting;
}

// Adds this program to the waiting line: its own file, locked before it is named in, so that nobody
// sees it unlocked and takes it for a program that died.
bool PortTurn::enqueue()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now); // one clock for every process of the machine
    const QString order = QStringLiteral("%1.%2")
                              .arg(qint64(now.tv_sec) * 1000000000 + now.tv_nsec, 20, 10, QLatin1Char('0'))
                              .arg(QCoreApplication::applicationPid());
    const QDir dir(m_folder);
    const QString draft = dir.filePath(m_key + QStringLiteral(".new.") + order);
    const QString name = m_key + QStringLiteral(".wait.") + order;
    const int fd = ::open(encoded(draft).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kShared);
    if (fd < 0)
        return false;
    ::fchmod(fd, kShared);
    const bool named = ::flock(fd, LOCK_EX) == 0 && writeParty(fd)
        && ::rename(encoded(draft).constData(), encoded(dir.filePath(name)).constData()) == 0;
    if (!named) {
        ::unlink(encoded(draft).constData());
        ::close(fd);
        return false;
    }
    m_waitFd = fd;
    m_waitName = name;
    return true;
}

void PortTurn::dequeue()
{
    if (m_waitFd < 0)
        return;
    ::unlink(encoded(QDir(m_folder).filePath(m_waitName)).constData());
    ::close(m_waitFd);
    m_waitFd = -1;
    m_waitName.clear();
    watchProcess(0);
}

void PortTurn::cancel()
{
    dequeue();
}

void PortTurn::release()
{
    if (!m_turnHeld)
        return;
    m_turnHeld = false;
    m_toldWanted.clear();
    if (!ready())
        return;
    // The holder's name stays in the file: it is read only while the lock is held.
    ::flock(m_turnFd, LOCK_UN);
    // Touched after the lock is free, so that a waiter woken by it finds the turn free.
    ::futimens(m_turnFd, nullptr);
}

// The programs waiting, first first; files of programs that ended are left out (and removed where this
// user may).
QList<PortTurn::WaitEntry> PortTurn::liveWaiters() const
{
    QList<WaitEntry> live;
    const QDir dir(m_folder);
    const QString prefix = m_key + QStringLiteral(".wait.");
    const QStringList names
        = dir.entryList({ prefix + QLatin1Char('*') }, QDir::Files | QDir::System, QDir::Name);
    for (const QString &name : names) {
        if (name == m_waitName)
            continue;
        const QString path = dir.filePath(name);
        if (!lockedByOther(path)) {
            ::unlink(encoded(path).constData());
            continue;
        }
        live.append({ name, readParty(path).value_or(Party {}) });
    }
    return live;
}

QList<PortTurn::Party> PortTurn::waiters() const
{
    QList<Party> parties;
    if (!ready())
        return parties;
    const auto live = liveWaiters();
    for (const WaitEntry &w : live)
        parties.append(w.party);
    return parties;
}

std::optional<PortTurn::Party> PortTurn::holder() const
{
    if (m_turnHeld || !ready())
        return std::nullopt;
    // Free when a test lock is granted; the name is read only from a held turn.
    if (::flock(m_turnFd, LOCK_SH | LOCK_NB) == 0) {
        ::flock(m_turnFd, LOCK_UN);
        return std::nullopt;
    }
    return readParty(QDir(m_folder).filePath(m_key + QStringLiteral(".turn"))).value_or(Party {});
}

// While waiting: takes the turn when this program is first in line and the turn is free.
bool PortTurn::attempt()
{
    if (!isWaiting())
        return false;
    const QList<WaitEntry> live = liveWaiters();
    qint64 blocker = 0; // the program to outlive: the first waiter before us, else the holder
    for (const WaitEntry &w : live) {
        if (w.name < m_waitName) {
            blocker = w.party.pid;
            break;
        }
    }
    if (blocker == 0 && lockTurn()) {
        dequeue();
        return true;
    }
    const std::optional<Party> h = holder();
    if (blocker == 0 && h)
        blocker = h->pid;
    watchProcess(blocker);
    return false;
}

void PortTurn::onFolderChanged(const QString &name)
{
    if (!name.startsWith(m_key + QLatin1Char('.')))
        return;
    if (m_turnHeld) {
        checkWanted();
        return;
    }
    if (!isWaiting())
        return;
    if (attempt()) {
        emit turnTaken();
        return;
    }
    const std::optional<Party> h = holder();
    const qint64 now = h ? h->pid : 0;
    if (now != 0 && now != m_lastHolder) {
        m_lastHolder = now;
        emit holderChanged();
    }
}

void PortTurn::checkWanted()
{
    if (!m_turnHeld || !ready())
        return;
    bool fresh = false;
    const auto live = liveWaiters();
    for (const WaitEntry &w : live) {
        if (!m_toldWanted.contains(w.name)) {
            m_toldWanted.append(w.name);
            fresh = true;
        }
    }
    if (fresh)
        emit wanted();
}

// A process that ends without a word (killed, crashed) frees its locks but writes nothing: its process
// descriptor tells us instead.
void PortTurn::watchProcess(qint64 pid)
{
    if (pid == m_watchedPid)
        return;
    if (m_pidNotifier) {
        m_pidNotifier->setEnabled(false);
        m_pidNotifier->deleteLater(); // may be in its own signal now
        m_pidNotifier = nullptr;
    }
    if (m_pidFd >= 0)
        ::close(m_pidFd);
    m_pidFd = -1;
    m_watchedPid = 0;
    if (pid <= 0)
        return;
#ifdef SYS_pidfd_open
    m_pidFd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#endif
    if (m_pidFd < 0) {
        if (errno == ESRCH) // gone already
            QMetaObject::invokeMethod(
                this, [this] { onFolderChanged(m_key + QLatin1Char('.')); }, Qt::QueuedConnection);
        return;
    }
    m_watchedPid = pid;
    m_pidNotifier = new QSocketNotifier(m_pidFd, QSocketNotifier::Read, this);
    connect(m_pidNotifier, &QSocketNotifier::activated, this, [this] {
        watchProcess(0);
        onFolderChanged(m_key + QLatin1Char('.'));
    });
}
