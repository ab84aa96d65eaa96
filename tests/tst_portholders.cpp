// Ports held by programs that are not ours (picocom, a flock, a lock file): named with their PID, and
// never opened, written into or set up; and ours, held by both conventions so that they see us too.
#include "ports/portholder.h"
#include "ptypeer.h"
#include "serial/qtserialport.h"
#include "tempfolder.h"

#include <QProcess>
#include <QtTest>
#include <csignal>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kPatienceMs = 15000;

speed_t lineSpeed(int fd)
{
    termios t {};
    ::tcgetattr(fd, &t);
    return ::cfgetospeed(&t);
}

void setLineSpeed(int fd, speed_t speed)
{
    termios t {};
    ::tcgetattr(fd, &t);
    ::cfsetspeed(&t, speed);
    ::tcsetattr(fd, TCSANOW, &t);
}

// A program holding a device, started by the test and ended by its PIDs.
class ForeignHolder {
public:
    ForeignHolder(const QString &kind, const QString &device) : m_kind(kind)
    {
        if (kind == QLatin1String("picocom")) {
            start(QStringLiteral("picocom"),
                  { QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("1200"), device });
            pid = m_process.processId();
            QTRY_VERIFY_WITH_TIMEOUT(portholder::lockHolderOf(device).has_value(), kPatienceMs);
        } else if (kind == QLatin1String("flock")) {
            // flock keeps the lock; its command says its PID once the lock is taken, and does not inherit it.
            start(QStringLiteral("flock"),
                  { QStringLiteral("-x"), QStringLiteral("-o"), device, QStringLiteral("-c"),
                    QStringLiteral("echo $$; exec sleep 60") });
            pid = m_process.processId();
            QVERIFY(m_process.waitForReadyRead(kPatienceMs));
            m_child = m_process.readLine().trimmed().toLongLong();
        } else { // a lock file in the classic form: the PID in ten columns
            start(QStringLiteral("sleep"), { QStringLiteral("60") });
            pid = m_process.processId();
            m_lockFile = QStringLiteral("/run/lock/") + portholder::lockFileName(device);
            QFile lock(m_lockFile);
            QVERIFY2(lock.open(QIODevice::NewOnly),
                     qPrintable(m_lockFile + QStringLiteral(" is there already")));
            lock.write(QStringLiteral("%1\n").arg(pid, 10).toLatin1());
        }
    }
    ~ForeignHolder()
    {
        if (!m_lockFile.isEmpty())
            QFile::remove(m_lockFile);
        for (const qint64 p : { m_child, pid })
            if (p > 0)
                ::kill(static_cast<pid_t>(p), SIGTERM);
        m_process.waitForFinished(kPatienceMs);
    }
    qint64 pid = 0;

private:
    void start(const QString &program, const QStringList &args)
    {
        // A session of its own: picocom, told to end, ends its whole process group.
        m_process.setChildProcessModifier([] { ::setsid(); });
        m_process.start(program, args);
        QVERIFY2(m_process.waitForStarted(kPatienceMs), qPrintable(program + QStringLiteral(" is needed")));
    }
    QString m_kind;
    QProcess m_process;
    qint64 m_child = 0;
    QString m_lockFile;
};

} // namespace

class TestPortHolders : public QObject {
    Q_OBJECT
private slots:
    void foreignHolderIsNamedAndLeftAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("program");
        QTest::newRow("picocom (flock)") << "picocom"
                                         << "picocom";
        QTest::newRow("flock(1)") << "flock"
                                  << "flock";
        QTest::newRow("lock file") << "lockfile"
                                   << "sleep";
    }
    void foreignHolderIsNamedAndLeftAlone()
    {
        QFETCH(QString, kind);
        QFETCH(QString, program);
        TempFolder folder;
        PtyPeer peer(folder.ports(), 12);
        setLineSpeed(peer.slave(), B1200); // the holder's settings
        ForeignHolder holder(kind, peer.device());
        QVERIFY(holder.pid > 0);

        const auto named = portholder::holderOf(peer.device());
        QVERIFY(named);
        QCOMPARE(named->pid, holder.pid);
        QCOMPARE(named->program, program);

        QtSerialPort port;
        port.setCommPort(12);
        try {
            port.setPortOpen(true);
            QFAIL("opened a port another program holds");
        } catch (const SerialError &e) {
            QVERIFY(e.inUse());
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("COM12 in use by %1 (PID %2)").arg(program).arg(holder.pid));
        }
        QVERIFY(!port.PortOpen());
        QCOMPARE(lineSpeed(peer.slave()), speed_t(B1200)); // not set to the port's 9600
        QCOMPARE(peer.read(), QByteArray());
    }

    // While a port is ours, both conventions say so: a flock on the device and a lock file with our PID;
    // picocom, which looks only at the flock, keeps off. Both go when the port closes.
    void ourPortHoldsBothLocks()
    {
        TempFolder folder;
        PtyPeer peer(folder.ports(), 3);
        const QString lockFile = QStringLiteral("/run/lock/") + portholder::lockFileName(peer.device());
        const auto flockFree = [&] {
            const int fd
                = ::open(QFile::encodeName(peer.device()).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
            const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            ::close(fd);
            return free;
        };
        QtSerialPort port;
        port.setCommPort(3);
        port.setPortOpen(true);

        QVERIFY(!flockFree());
        QFile lock(lockFile);
        QVERIFY2(lock.open(QIODevice::ReadOnly), qPrintable(lockFile));
        QCOMPARE(lock.readLine().trimmed().toLongLong(), QCoreApplication::applicationPid());
        QProcess picocom;
        picocom.setChildProcessModifier([] { ::setsid(); });
        picocom.start(QStringLiteral("picocom"), { QStringLiteral("-q"), peer.device() });
        QVERIFY2(picocom.waitForFinished(kPatienceMs), "picocom opened a port of ours");
        QVERIFY(picocom.exitCode() != 0);

        port.setPortOpen(false);
        QVERIFY(flockFree());
        QVERIFY(!QFile::exists(lockFile));
        QVERIFY(!portholder::lockHolderOf(peer.device()));
    }

    // A device this user may not open is told as such, by COM number and device, not as "in use" or as a
    // port without a controller. The open runs in a child that has dropped to the user nobody.
    void aDeviceThisUserMayNotOpenIsToldSo()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to drop to another user in a child");
        TempFolder folder;
        PtyPeer peer(folder.ports(), 12);
        QCOMPARE(::chmod(QFile::encodeName(peer.device()).constData(), 0), 0);
        for (const QString &open : { folder.ports(), folder.dir.path() })
            QCOMPARE(::chmod(QFile::encodeName(open).constData(), 0755), 0);
        int told[2];
        QCOMPARE(::pipe(told), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(told[0]);
            QByteArray answer = "opened";
            if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) {
                try {
                    QtSerialPort port;
                    port.setCommPort(12);
                    port.setPortOpen(true);
                } catch (const SerialError &e) {
                    answer = QByteArray(e.what()) + (e.notAllowed() ? "|not allowed" : "|other");
                }
            } else {
                answer = "could not drop to nobody";
            }
            [[maybe_unused]] const ssize_t n = ::write(told[1], answer.constData(), answer.size());
            ::_exit(0);
        }
        ::close(told[1]);
        QByteArray answer;
        char buf[512];
        for (ssize_t n; (n = ::read(told[0], buf, sizeof buf)) > 0;)
            answer.append(buf, n);
        ::close(told[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        QCOMPARE(QString::fromUtf8(answer),
                 QStringLiteral("COM12 (%1): Permission denied|not allowed").arg(peer.device()));
    }
};

QTEST_GUILESS_MAIN(TestPortHolders)
#include "tst_portholders.moc"
