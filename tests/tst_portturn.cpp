// Programs of ours taking turns on one serial device, each test across two processes: this one and a
// child (this same program started with --turn-child) that takes, asks for and gives back the turn on
// command.
#include "ports/portturn.h"

#include <QProcess>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kPatienceMs = 15000;

// The child: one PortTurn on argv[2], named argv[3]; commands on stdin, one a line, answers and events on
// stdout.
class TurnChild : public QObject {
public:
    explicit TurnChild(const QString &device)
        : m_turn(device), m_device(device), m_stdin(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_turn, &PortTurn::turnTaken, this, [this] { say("turn"); });
        connect(&m_turn, &PortTurn::wanted, this, [this] { say("wanted"); });
        connect(&m_stdin, &QSocketNotifier::activated, this, &TurnChild::readCommands);
        say(QStringLiteral("ready"));
    }

private:
    static void say(const QString &line)
    {
        std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
        std::fflush(stdout);
    }
    static QString party(const std::optional<PortTurn::Party> &p)
    {
        return p ? QStringLiteral("%1 %2").arg(p->pid).arg(p->program) : QStringLiteral("none");
    }

    void readCommands()
    {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        m_pending.append(buf, n);
        for (qsizetype end; (end = m_pending.indexOf('\n')) >= 0;) {
            run(QString::fromUtf8(m_pending.left(end)));
            m_pending.remove(0, end + 1);
        }
    }

    void request()
    {
        switch (m_turn.request()) {
        case PortTurn::Outcome::Taken: say("taken"); break;
        case PortTurn::Outcome::Waiting: say("waiting"); break;
        case PortTurn::Outcome::InUse: say("inuse " + party(m_turn.foreignHolder())); break;
        }
    }

    void run(const QString &command)
    {
        if (command == QLatin1String("take")) {
            say(m_turn.tryTake() ? "took" : "busy");
        } else if (command == QLatin1String("request")) {
            request();
        } else if (command == QLatin1String("release")) {
            m_turn.release();
            say("released");
        } else if (command == QLatin1String("handover")) { // a poller between two sensors
            if (m_deviceFd >= 0)
                ::close(std::exchange(m_deviceFd, -1));
            m_turn.release();
            request();
        } else if (command == QLatin1String("cancel")) {
            m_turn.cancel();
            say("cancelled");
        } else if (command == QLatin1String("open")) { // holds the device as a port of ours does
            m_deviceFd = ::open(QFile::encodeName(m_device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            say(m_deviceFd >= 0 && ::flock(m_deviceFd, LOCK_EX | LOCK_NB) == 0 ? "opened" : "not opened");
        } else if (command == QLatin1String("holder")) {
            say("holder " + party(m_turn.holder()));
        }
    }

    PortTurn m_turn;
    QString m_device;
    QSocketNotifier m_stdin;
    QByteArray m_pending;
    int m_deviceFd = -1;
};

int runChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLocal8Bit(argv[3]));
    TurnChild child(QString::fromLocal8Bit(argv[2]));
    return app.exec();
}

// The test's side of a child.
class Child {
public:
    Child(const QString &device, const QString &name, const QStringList &asUser = {})
    {
        QStringList args = asUser;
        QString program = QCoreApplication::applicationFilePath();
        if (!asUser.isEmpty()) {
            args << program;
            program = asUser.first();
            args.removeFirst();
        }
        args << QStringLiteral("--turn-child") << device << name;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, args);
        QVERIFY2(m_process.waitForStarted(kPatienceMs), qPrintable(m_process.errorString()));
        QVERIFY(next() == QLatin1String("ready"));
    }
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kPatienceMs);
        }
    }

    qint64 pid() const { return m_process.processId(); }
    void send(const QString &command) { m_process.write((command + QLatin1Char('\n')).toUtf8()); }
    // The next line the child says ("" when it says nothing in time).
    QString next()
    {
        const bool said = QTest::qWaitFor(
            [this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; },
            kPatienceMs);
        return said && m_process.canReadLine() ? QString::fromUtf8(m_process.readLine()).trimmed()
                                               : QString();
    }
    QString ask(const QString &command)
    {
        send(command);
        return next();
    }
    void kill()
    {
        ::kill(static_cast<pid_t>(pid()), SIGKILL);
        m_process.waitForFinished(kPatienceMs);
    }

private:
    QProcess m_process;
};

// A pseudo-terminal to take turns on; only its name matters to the turn.
class Pty {
public:
    Pty()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        ::grantpt(m_master);
        ::unlockpt(m_master);
        device = QString::fromLocal8Bit(::ptsname(m_master));
    }
    ~Pty() { ::close(m_master); }
    QString device;

private:
    int m_master = -1;
};

} // namespace

class TestPortTurn : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(m_turns.isValid());
        m_folder.reset(new QTemporaryDir(m_turns.filePath(QStringLiteral("turnsXXXXXX"))));
        // Every user's, as /run/lock is: the test across users needs it, the others do not mind.
        QCOMPARE(::chmod(QFile::encodeName(m_turns.path()).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(m_folder->path()).constData(), 01777), 0);
        qputenv("KELVARN_TURNS", QFile::encodeName(m_folder->path()));
    }
    void cleanup() { qunsetenv("KELVARN_TURNS"); }

    // The holder hears that someone waits, the waiter learns who holds it, and the turn passes on release.
    void turnPassesBetweenProcesses()
    {
        Pty pty;
        PortTurn mine(pty.device);
        QVERIFY(mine.tryTake());
        QVERIFY(mine.held());
        QVERIFY(!mine.holder()); // ours is nobody else's

        Child child(pty.device, QStringLiteral("kelvarn-poll"));
        QCOMPARE(child.ask("take"), QStringLiteral("busy"));
        QSignalSpy wanted(&mine, &PortTurn::wanted);
        QCOMPARE(child.ask("request"), QStringLiteral("waiting"));
        QTRY_COMPARE_WITH_TIMEOUT(wanted.size(), 1,
                                  kPatienceMs); // the child's question may come in while it answers
        QCOMPARE(child.ask("holder"),
                 QStringLiteral("holder %1 %2")
                     .arg(QCoreApplication::applicationPid())
                     .arg(QCoreApplication::applicationName()));
        const QList<PortTurn::Party> waiting = mine.waiters();
        QCOMPARE(waiting.size(), 1);
        QCOMPARE(waiting.first().pid, child.pid());
        QCOMPARE(waiting.first().text(), QStringLiteral("kelvarn-poll (PID %1)").arg(child.pid()));

        mine.release();
        QCOMPARE(child.next(), QStringLiteral("turn"));
        QVERIFY(!mine.tryTake());
        QCOMPARE(mine.holder().value_or(PortTurn::Party {}).pid, child.pid());
        QCOMPARE(wanted.size(), 1);
        QVERIFY(!mine.othersWaiting()); // the child left the line when its turn came
    }

    // A holder that gives the turn back and asks again at once (a poller between two sensors) goes behind
    // the program that was waiting; a holder with the device open is ours, and is waited for.
    void handingOverPutsTheGiverBehindTheWaiter()
    {
        Pty pty;
        Child poller(pty.device, QStringLiteral("kelvarn-poll"));
        QCOMPARE(poller.ask("take"), QStringLiteral("took"));
        QCOMPARE(poller.ask("open"), QStringLiteral("opened"));

        PortTurn console(pty.device);
        QSignalSpy taken(&console, &PortTurn::turnTaken);
        QCOMPARE(console.request(), PortTurn::Outcome::Waiting);
        QCOMPARE(console.holder().value_or(PortTurn::Party {}).pid, poller.pid());
        QCOMPARE(poller.next(), QStringLiteral("wanted"));

        QCOMPARE(poller.ask("handover"), QStringLiteral("waiting"));
        QTRY_COMPARE_WITH_TIMEOUT(taken.size(), 1, kPatienceMs);
        QVERIFY(console.held());
        QCOMPARE(console.waiters().size(), 1);

        console.release();
        QCOMPARE(poller.next(), QStringLiteral("turn"));
        QCOMPARE(taken.size(), 1);
    }

    // A holder that ends without giving the turn back (killed, crashed) leaves it free, and the waiter
    // hears of it without a poll.
    void aHolderThatDiesFreesTheTurn()
    {
        Pty pty;
        Child poller(pty.device, QStringLiteral("kelvarn-poll"));
        QCOMPARE(poller.ask("take"), QStringLiteral("took"));
        PortTurn console(pty.device);
        QSignalSpy taken(&console, &PortTurn::turnTaken);
        QCOMPARE(console.request(), PortTurn::Outcome::Waiting);
        poller.kill();
        QTRY_COMPARE_WITH_TIMEOUT(taken.size(), 1, kPatienceMs);
        QVERIFY(console.held());
    }

    // A waiter that gives up leaves the line: the holder no longer sees it, and the next program takes the
    // free turn at once instead of leaving it to a program that no longer wants it.
    void aCancelledWaitLeavesTheLine()
    {
        Pty pty;
        PortTurn mine(pty.device);
        QCOMPARE(mine.request(), PortTurn::Outcome::Taken);
        Child console(pty.device, QStringLiteral("kelvarn-console"));
        QCOMPARE(console.ask("request"), QStringLiteral("waiting"));
        QTRY_COMPARE_WITH_TIMEOUT(mine.waiters().size(), 1, kPatienceMs);
        QCOMPARE(console.ask("cancel"), QStringLiteral("cancelled"));
        QVERIFY(!mine.othersWaiting());
        mine.release();
        QVERIFY(mine.tryTake());
        QCOMPARE(console.ask("holder"),
                 QStringLiteral("holder %1 %2")
                     .arg(QCoreApplication::applicationPid())
                     .arg(QCoreApplication::applicationName()));
    }

    // A program that is not ours holding the device will not hand it over: it is named, not waited for.
    void aForeignHolderIsNotWaitedFor()
    {
        Pty pty;
        QProcess holder;
        // flock keeps the lock; its command (which says its PID when the lock is taken) does not inherit it.
        holder.start(QStringLiteral("flock"),
                     { QStringLiteral("-x"), QStringLiteral("-o"), pty.device, QStringLiteral("-c"),
                       QStringLiteral("echo $$; exec sleep 60") });
        QVERIFY2(holder.waitForStarted(kPatienceMs), "flock (util-linux) is needed");
        QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine(), kPatienceMs);
        const auto command = static_cast<pid_t>(holder.readLine().trimmed().toLongLong());

        PortTurn mine(pty.device);
        QCOMPARE(mine.request(), PortTurn::Outcome::InUse);
        QVERIFY(!mine.isWaiting());
        const PortTurn::Party foreign = mine.foreignHolder().value_or(PortTurn::Party {});
        QCOMPARE(foreign.pid, holder.processId());
        QCOMPARE(foreign.program, QStringLiteral("flock"));
        ::kill(command, SIGTERM);
        QVERIFY(holder.waitForFinished(kPatienceMs));
    }

    // A service user's poller and the operator's console take turns through the same files, whichever of
    // them made them.
    void turnsAcrossUsers()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to start a child as another user");
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("needs setpriv (util-linux) to start a child as another user");
        const QStringList nobody { setpriv, QStringLiteral("--reuid=nobody"),
                                   QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
                                   QStringLiteral("--") };
        Pty pty;
        ::chmod(QFile::encodeName(pty.device).constData(), 0666);
        Child service(pty.device, QStringLiteral("kelvarn-poll"), nobody);
        QCOMPARE(service.ask("take"), QStringLiteral("took")); // the files are the service user's

        PortTurn operatorTurn(pty.device);
        QSignalSpy taken(&operatorTurn, &PortTurn::turnTaken);
        QCOMPARE(operatorTurn.request(), PortTurn::Outcome::Waiting);
        QCOMPARE(operatorTurn.holder().value_or(PortTurn::Party {}).program, QStringLiteral("kelvarn-poll"));
        QCOMPARE(service.next(), QStringLiteral("wanted"));
        QCOMPARE(service.ask("handover"), QStringLiteral("waiting"));
        QTRY_COMPARE_WITH_TIMEOUT(taken.size(), 1, kPatienceMs);

        QCOMPARE(operatorTurn.waiters().value(0).pid, service.pid());
        operatorTurn.release();
        QCOMPARE(service.next(), QStringLiteral("turn"));
    }

private:
    QTemporaryDir m_turns;
    std::unique_ptr<QTemporaryDir> m_folder;
};

int main(int argc, char **argv)
{
    if (argc >= 4 && qstrcmp(argv[1], "--turn-child") == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestPortTurn test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_portturn.moc"
