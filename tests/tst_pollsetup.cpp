// kelvarn-poll set up and run on a headless box as a new operator would: `init` and `sensors` on a fresh
// home with the package's layout, the console's loader reading what they wrote, and the service's command
// under a notify socket of the test's own, as systemd would run it.
#include "common/appfolder.h"
#include "poll/run/pollstatus.h"
#include "pollfolder.h"
#include "registry/registrystate.h"
#include "registry/sensorbase.h"
#include "simharness.h"

#include <QProcess>
#include <QSocketNotifier>
#include <QtTest>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QString builtPoller()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/kelvarn-poll");
}

// The package's layout in a folder: the program in bin/, the sample table in share/kelvarn/, and a home
// with nothing in it.
struct Installed {
    Installed()
    {
        QVERIFY(QDir().mkpath(root.filePath("prefix/bin"))
                && QDir().mkpath(root.filePath("prefix/share/kelvarn"))
                && QDir().mkpath(root.filePath("home")) && QDir().mkpath(root.filePath("ports"))
                && QDir().mkpath(root.filePath("dev")));
        QVERIFY(QFile::copy(builtPoller(), program()));
        QVERIFY(QFile::setPermissions(program(), QFile::ReadOwner | QFile::ExeOwner));
        QFile sample(sampleTable());
        QVERIFY(sample.open(QIODevice::WriteOnly));
        sample.write(pollFixtureTable());
    }
    QString program() const { return root.filePath("prefix/bin/kelvarn-poll"); }
    QString sampleTable() const { return root.filePath("prefix/share/kelvarn/temptransfer.txt"); }
    QString home() const { return root.filePath("home"); }
    QString data(const QString &name = {}) const
    {
        return root.filePath("home/.local/share/kelvarn/" + name);
    }

    struct Run {
        int code = -1;
        QByteArray out, err;
    };
    Run run(const QStringList &arguments) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home());
        // An empty port map: no device of the machine is ever opened.
        env.insert("KELVARN_PORTS", root.filePath("ports"));
        env.insert("KELVARN_DEVICES", root.filePath("dev"));
        for (const char *name : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR" })
            env.remove(name);
        p.setProcessEnvironment(env);
        p.start(program(), arguments);
        if (!p.waitForFinished(30000))
            return {};
        return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                 p.readAllStandardError() };
    }

    QTemporaryDir root;
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The registry as the console loads it.
std::vector<SensorRecord> consoleRegistry(const QString &folder)
{
    appfolder::set(folder);
    globals::Sensors.assign({});
    if (!LoadSensorBase())
        return {};
    return globals::Sensors.records();
}

// A datagram socket where a service tells systemd how it is, as NOTIFY_SOCKET names it.
class NotifySocket {
public:
    explicit NotifySocket(const QString &path) : m_path(path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        qstrncpy(a.sun_path, QFile::encodeName(path).constData(), sizeof a.sun_path);
        QVERIFY(::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0);
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
            char buffer[4096];
            ssize_t n;
            while ((n = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0)
                messages.append(QByteArray(buffer, int(n)));
        });
    }
    ~NotifySocket()
    {
        m_notifier.reset();
        ::close(m_fd);
    }
    bool saw(const QByteArray &line) const
    {
        for (const QByteArray &m : messages)
            if (m.split('\n').contains(line))
                return true;
        return false;
    }
    QList<QByteArray> messages;

private:
    QString m_path;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace

class TestPollSetup : public QObject {
    Q_OBJECT
private slots:
    // A fresh account: init makes the data folder with the packaged table and an empty registry, and says
    // where the registry lives; a second init changes nothing.
    void initMakesAFreshHomeReady()
    {
        Installed box;
        const auto first = box.run({ "init" });
        QCOMPARE(first.code, exitcodes::kAllRead);
        QVERIFY2(first.err.isEmpty(), first.err.constData());
        QCOMPARE(readAll(box.data("temptransfer.txt")), pollFixtureTable());
        QVERIFY(QFileInfo(box.data("sensorbase.txt")).isFile());
        QVERIFY2(first.out.contains("The registry is " + QFile::encodeName(box.data("sensorbase.txt"))
                                    + " (0 sensors)"),
                 first.out.constData());
        QVERIFY(first.out.contains("Copied the packaged temperature table"));

        QFile table(box.data("temptransfer.txt"));
        QVERIFY(table.open(QIODevice::Append));
        table.write("# the site's own\r\n");
        table.close();
        const auto again = box.run({ "init", "--quiet" });
        QCOMPARE(again.code, exitcodes::kAllRead);
        QCOMPARE(again.out, QByteArray()); // nothing to do, and quiet about where things are
        QVERIFY(readAll(box.data("temptransfer.txt")).endsWith("# the site's own\r\n"));

        // What init made, the poller runs with: no controller, but no missing file either.
        const auto round = box.run({ "--ports", "COM9" });
        QVERIFY2(!round.err.contains("No such file") && !round.err.contains("no such folder"),
                 round.err.constData());
    }

    // Sensors added, changed and removed over SSH, with the console's rules; the console's loader reads
    // the result, and each save keeps the registry before it as the backup.
    void sensorsKeepTheRegistry()
    {
        Installed box;
        QCOMPARE(box.run({ "init" }).code, 0);
        QCOMPARE(box.run({ "sensors", "add", "--uid", "7", "--nid", "17", "--name", "North Greenhouse",
                           "--location", "Bay 2" })
                     .code,
                 0);
        QCOMPARE(
            box.run({ "sensors", "add", "--uid", "12", "--nid", "17", "--name", "Cold Store \u00b0F" }).code,
            0);
        const QByteArray beforeChange = readAll(box.data("sensorbase.txt"));
        const auto changed
            = box.run({ "sensors", "change", "17:12", "--notes", "door seal replaced", "--uid", "13" });
        QCOMPARE(changed.code, 0);
        QVERIFY2(changed.out.startsWith("Changed \"Cold Store \u00b0F\" (network 17, unit 13)"),
                 changed.out.constData());
        QCOMPARE(readAll(box.data("sensorbase.bak")), beforeChange);
        QCOMPARE(box.run({ "sensors", "add", "--uid", "45", "--nid", "5", "--name", "Pump House" }).code, 0);
        QCOMPARE(box.run({ "sensors", "remove", "Pump House" }).code, 0);

        const auto records = consoleRegistry(box.data());
        QCOMPARE(int(records.size()), 2);
        QCOMPARE(records[0].sname, QStringLiteral("North Greenhouse"));
        QCOMPARE(records[0].deployloc, QStringLiteral("Bay 2"));
        QCOMPARE(records[1].uid, QStringLiteral("13"));
        QCOMPARE(records[1].sname, QStringLiteral("Cold Store \u00b0F"));
        QCOMPARE(records[1].notes, QStringLiteral("door seal replaced"));
        QVERIFY(readAll(box.data("sensorbase.txt"))
                    .contains("<sname>Cold Store \xb0"
                              "F</sname>\r\n")); // the code page

        const auto list = box.run({ "sensors" });
        QCOMPARE(list.code, 0);
        QCOMPARE(list.out.count('\n'), 3);
        QVERIFY(list.out.contains("North Greenhouse"));
    }

    // What the console's editor refuses, the command refuses, with one line and status 2, and the registry
    // stays as it was.
    void sensorsRefuse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("line");
        QTest::newRow("same IDs") << QStringList { "add", "--uid", "007", "--nid", "17", "--name", "Copy" }
                                  << "\"Copy\" (network 17, unit 007) not saved: \"North Greenhouse\" "
                                     "(network 17, unit 7) has the same unit and network IDs";
        QTest::newRow("changed onto another's IDs")
            << QStringList { "change", "Cold Store", "--uid", "7" } << "has the same unit and network IDs";
        QTest::newRow("unit 126") << QStringList { "add", "--uid", "126", "--nid", "17", "--name", "Far" }
                                  << "the unit and network IDs must be numbers from 1 to 125";
        QTest::newRow("no name") << QStringList { "add", "--uid", "9", "--nid", "17" }
                                 << "the name not empty";
        QTest::newRow("a tag in a field")
            << QStringList { "add", "--uid", "9", "--nid", "17", "--name", "A</sname>B" }
            << "the Name holds \"</sname>\"";
        QTest::newRow("no such sensor")
            << QStringList { "remove", "17:99" } << "17:99: no such sensor in the registry";
        QTest::newRow("change nothing")
            << QStringList { "change", "Cold Store" } << "needs a field to change";
        QTest::newRow("unknown action")
            << QStringList { "rename", "x" } << "the action is list, add, change or remove";
    }
    void sensorsRefuse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);
        Installed box;
        QCOMPARE(box.run({ "init" }).code, 0);
        QCOMPARE(
            box.run({ "sensors", "add", "--uid", "7", "--nid", "17", "--name", "North Greenhouse" }).code, 0);
        QCOMPARE(box.run({ "sensors", "add", "--uid", "12", "--nid", "17", "--name", "Cold Store" }).code, 0);
        const QByteArray before = readAll(box.data("sensorbase.txt"));
        const auto run = box.run(QStringList { "sensors" } + arguments);
        QCOMPARE(run.code, exitcodes::kBadUsage);
        QCOMPARE(run.err.count('\n'), 1);
        QVERIFY2(run.err.contains(line.toUtf8()), run.err.constData());
        QCOMPARE(readAll(box.data("sensorbase.txt")), before);
    }

    // The service's command as systemd runs it: READY once it runs, a status line after each round, watchdog
    // pings, and STOPPING at the end; its history where the service keeps it.
    void theServiceTellsSystemd()
    {
        PollFolder f;
        SimHarness sims(f.ports());
        sims.add(12, SimHarness::withSensor(7, "0", "2457"));
        f.registry({ pollSensor("7", "17", "North Greenhouse"), pollSensor("9", "17", "Dead unit") });
        NotifySocket systemd(f.path("notify"));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("NOTIFY_SOCKET", f.path("notify"));
        env.insert("WATCHDOG_USEC", "300000");
        p.setProcessEnvironment(env);
        p.start(
            builtPoller(),
            { "--service", "--folder", f.dir.path(), "--ports", "COM12", "--every", "1s", "--count", "2" });
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(p.state() == QProcess::NotRunning, 120000);
        QCOMPARE(p.exitCode(), exitcodes::kSomeFailed);
        QVERIFY(systemd.saw("READY=1"));
        QVERIFY(systemd.saw("WATCHDOG=1"));
        QVERIFY(systemd.saw("STOPPING=1"));
        int rounds = 0;
        for (const QByteArray &m : systemd.messages)
            if (m.startsWith("STATUS=Round of ") && m.endsWith(": 1 read, 1 failed"))
                ++rounds;
        QCOMPARE(rounds, 2);
        QCOMPARE(systemd.messages.first().split('\n').first(), QByteArray("READY=1"));
        QCOMPARE(systemd.messages.last(), QByteArray("STOPPING=1"));
        QCOMPARE(f.read("history.csv").count("North Greenhouse"), 2);
    }

    // The shipped unit as systemd reads it.
    void theUnitIsValid()
    {
        if (QStandardPaths::findExecutable("systemd-analyze").isEmpty())
            QSKIP("systemd-analyze is not installed");
        QTemporaryDir dir;
        QString unit = QString::fromUtf8(
            readAll(QStringLiteral(KELVARN_SOURCE_DIR "/packaging/systemd/kelvarn-poll.service")));
        QVERIFY(unit.contains("Type=notify") && unit.contains("ExecStart=/usr/bin/kelvarn-poll --service"));
        // The program where this build has it; nothing else of the unit changes.
        unit.replace("/usr/bin/kelvarn-poll", builtPoller());
        QFile out(dir.filePath("kelvarn-poll.service"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(unit.toUtf8());
        out.close();
        QProcess verify;
        verify.start("systemd-analyze", { "verify", "--man=no", out.fileName() });
        QVERIFY(verify.waitForFinished(60000));
        const QByteArray said = verify.readAllStandardError();
        QVERIFY2(verify.exitCode() == 0, said.constData());
        QVERIFY2(!said.contains("kelvarn-poll.service"), said.constData());
    }
};

QTEST_GUILESS_MAIN(TestPollSetup)
#include "tst_pollsetup.moc"
