/*
 * Tests of the poller: a round reads each registered sensor through the controller of its network,
 * and simulated controllers (ControllerSim, grouped by SimHarness) answer on the test folder's
 * ports. In-process tests build PollSettings with settingsFor and run a Poller through poll(),
 * which captures stdout, stderr and the exit code, while a FakeClock stands in for time so that
 * waits and round times can be compared exactly. Other tests start the built program as a QProcess
 * to check the single-run lock, SIGTERM handling and the wording of command-line errors. The
 * remaining tests call the argument and config parsers, the history reader, port choice by device
 * path and the include order of the source folders directly, and init shortens the time-outs
 * before each test.
 */
#include "common/timeouts.h"
#include "poll/cli/pollarguments.h"
#include "poll/cli/pollconfig.h"
#include "poll/cli/portchoice.h"
#include "poll/history/history.h"
#include "poll/history/historychart.h"
#include "poll/output/outputlist.h"
#include "poll/round/poller.h"
#include "poll/run/pollclock.h"
#include "poll/run/pollerlock.h"
#include "poll/run/userfolders.h"
#include "pollfolder.h"
#include "registry/sensorbase.h"
#include "sensors/temperaturetable.h"
#include "serial/qtserialport.h"
#include "simharness.h"

#include <QChart>
#include <QImage>
#include <QLineSeries>
#include <QProcess>
#include <QScatterSeries>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// This test program as a holder of ports is named: "tst_poll (PID 4242)".
QString self()
{
    // The name and PID come from the running test application, so the expected "in use by" text
    // matches whatever name the test binary runs under.
    return QStringLiteral("%1 (PID %2)")
        .arg(QCoreApplication::applicationName())
        .arg(QCoreApplication::applicationPid());
}

// A clock the test moves: each look at the wall clock may take some time, a wait jumps to its end, and
// the wall clock may be set apart from the monotonic one.
class FakeClock : public PollClock {
public:
    // start is the wall time at monotonic 0. tickMs is added after every now() call, so with a
    // tick of 70 s a round that looks at the clock 7 times moves the monotonic count by 490 s.
    explicit FakeClock(QDateTime start, qint64 tickMs = 0) : m_start(std::move(start)), m_tickMs(tickMs) { }

    // The time returned is taken before the tick. With tickMs 1000 the first call gives kStart and
    // the second gives kStart + 1 s; wallOffsetMs shifts only this result.
    QDateTime now() const override
    {
        const QDateTime t = m_start.addMSecs(m_ms + wallOffsetMs);
        m_ms += m_tickMs;
        return t;
    }
    // The monotonic count ignores wallOffsetMs, so setting the wall clock back changes the round
    // stamps but not the schedule the poller waits on.
    qint64 monotonicMs() const override { return m_ms; }
    // The due time is recorded and onWait runs before stop() is asked, so a hook can set the stop
    // flag for this very wait. A stopped wait leaves the clock where it is. std::max keeps the
    // count from going back when the due time has already passed.
    void waitUntil(qint64 dueMs, const std::function<bool()> &stop) override
    {
        waits.append(dueMs);
        if (onWait)
            onWait();
        if (!stop())
            m_ms = std::max(m_ms, dueMs);
    }

    // Holds every due time handed to waitUntil, in call order; the tests compare it with the
    // expected grid in milliseconds.
    QList<qint64> waits; // monotonic
    // Because it runs after the due time is appended, waits.size() inside it counts the current
    // wait, so 1 means the first wait.
    std::function<void()> onWait;
    // Only now() reads it; monotonicMs() and waitUntil do not.
    qint64 wallOffsetMs = 0; // the wall clock set forward (or back) this much

private:
    QDateTime m_start;
    // It is mutable because now() is const yet advances the count by the tick.
    mutable qint64 m_ms = 0;
    qint64 m_tickMs;
};

// A wall time 3600 s east of UTC, so every stamp in the table and the history carries "+01:00".
const QDateTime kStart(QDate(2026, 12, 13), QTime(9, 30), Qt::OffsetFromUTC, 3600);

// Two networks: 017 on COM12 and 005 on COM3. Sensor 7 answers on both, with different readings, so a
// reading taken through the wrong controller shows.
struct TwoNetworks {
    // The registry lists six sensors. UID 3 of network 5 has no entry in the south sim and ends
    // "refused", and network 44 has no controller at all and ends "no controller", so a single
    // round produces every outcome that kRoundTable shows.
    explicit TwoNetworks(const PollFolder &f) : sims(f.ports())
    {
        SimOptions north;
        north.nid = "017";
        north.sensors.insert(7, { "1", "2457", false });
        north.sensors.insert(12, { "0", "2000", false });
        north.sensors.insert(20, { "0", "100", false });
        // sims owns each controller, and the pointer is kept only to look at the commands that
        // controller received; it stays valid for as long as this struct lives.
        com12 = &sims.add(12, north);
        SimOptions south;
        south.nid = "005";
        south.sensors.insert(45, { "0", "1638", false });
        south.sensors.insert(7, { "0", "3276", false });
        com3 = &sims.add(3, south);
        f.registry({ pollSensor("7", "17", "North Greenhouse"), pollSensor("12", "17", "Cold Store"),
                     pollSensor("20", "17", "Freezer probe"), pollSensor("45", "5", "Pump House"),
                     pollSensor("3", "5", "Workshop boiler"), pollSensor("9", "44", "Far Shed") });
    }

    SimHarness sims;
    ControllerSim *com12 = nullptr;
    ControllerSim *com3 = nullptr;
};

// The table for one round over TwoNetworks at kStart: a title, a header, and then one row per
// registered sensor in registry order. North Greenhouse's battery field "1" shows as LOW, and its
// raw 2457 shows as 77 °F and 25 °C. Network 017 appears as NID 17.
const QString kRoundTable
    = QStringLiteral("Round of 2026-12-13T09:30:00+01:00\n"
                     "Name              UID  NID  Port   Battery     °F    °C  Outcome\n"
                     "North Greenhouse  7    17   COM12  LOW         77    25  ok\n"
                     "Cold Store        12   17   COM12  OK       102.1  38.9  ok\n"
                     "Freezer probe     20   17   COM12  OK           -     -  no reading\n"
                     "Pump House        45   5    COM3   OK         122    50  ok\n"
                     "Workshop boiler   3    5    COM3   -            -     -  refused\n"
                     "Far Shed          9    44   -      -            -     -  no controller\n");

// The same round as it appears in history.csv, with every row prefixed by the given time. A
// missing value is an empty field, so each row keeps nine columns: Far Shed, for example, ends in
// ",,,,,no controller".
QByteArray roundRows(const QByteArray &time)
{
    return time + ",North Greenhouse,7,17,COM12,LOW,77,25,ok\n" + time
        + ",Cold Store,12,17,COM12,OK,102.1,38.9,ok\n" + time + ",Freezer probe,20,17,COM12,OK,,,no reading\n"
        + time + ",Pump House,45,5,COM3,OK,122,50,ok\n" + time + ",Workshop boiler,3,5,COM3,,,,refused\n"
        + time + ",Far Shed,9,44,,,,,no controller\n";
}

struct Run {
    // Stays -1 unless poller.run() returns a code.
    int code = -1;
    QString out;
    QString err;
};

// Runs one Poller in this process. The outputs come from outputsFor using the settings' output
// options, and any extra output is appended last, so it sees each reading after the built-in
// outputs do. stop defaults to a function that never asks the poller to stop.
Run poll(
    const PollSettings &settings, PollClock &clock, const std::function<bool()> &stop = [] { return false; },
    std::unique_ptr<ReadingOutput> extra = {})
{
    Run run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    ReadingOutputs outputs = outputsFor(settings.outputs, out, err);
    if (extra)
        outputs.push_back(std::move(extra));
    // The factory makes a fresh QtSerialPort each time the poller calls it, so ports do not share
    // a port object.
    Poller poller(
        settings, [] { return std::make_unique<QtSerialPort>(); }, clock, stop, std::move(outputs), out, err,
        false);
    run.code = poller.run();
    return run;
}

// The networks path is the state file in which the poller records which network each port served;
// other tests read it back. The default ports are COM12 and COM3, the two that TwoNetworks uses.
PollSettings settingsFor(const PollFolder &f, QList<int> ports = { 12, 3 })
{
    PollSettings s;
    s.folder = f.dir.path();
    s.ports = std::move(ports);
    s.outputs.csvPath = f.path(QStringLiteral("history.csv"));
    s.networksPath = f.path(QStringLiteral("state/kelvarn/poll-networks"));
    return s;
}

QString pollProgram()
{
    // The program is expected to sit next to the test binary.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/kelvarn-poll");
}

// A kelvarn-poll process over the folder's registry on COM12.
void startPoller(QProcess &p, const PollFolder &f, const QStringList &more = {})
{
    // Only COM12 is given, and the extra arguments are appended after it.
    p.start(pollProgram(),
            QStringList { QStringLiteral("--folder"), f.dir.path(), QStringLiteral("--ports"),
                          QStringLiteral("COM12") }
                + more);
    QVERIFY(p.waitForStarted());
}

} // namespace

class TestPoll : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test and gives short time-outs, so an unanswered command ends a sensor
    // quickly. portLostMidRoundSaysWhyAndFailsTheRest raises the second value for its own run.
    void init() { timeouts::shortenForTests(300, 400); }

    void roundReadsEverySensorThroughItsNetwork()
    {
        PollFolder f;
        TwoNetworks nets(f);
        // A port another program holds: reported, never fought over.
        SimHarness others(f.ports());
        // COM8 has a simulated controller, but the test process opens that port itself through
        // holder, so the poller finds it taken and names this test as its holder.
        others.add(8);
        QtSerialPort holder;
        holder.setCommPort(8);
        holder.setPortOpen(true);

        FakeClock clock(kStart);
        // Adding COM8 changes only stderr: the table is still kRoundTable, and the exit code is
        // kSomeFailed because some sensors could not be read.
        const Run run = poll(settingsFor(f, { 12, 3, 8 }), clock);
        QCOMPARE(run.out, kRoundTable);
        QCOMPARE(run.err, QStringLiteral("kelvarn-poll: COM8 in use by %1\n").arg(self()));
        QCOMPARE(run.code, exitcodes::kSomeFailed);
        QCOMPARE(f.read(QStringLiteral("history.csv")),
                 history::kHeader + '\n' + roundRows("2026-12-13T09:30:00+01:00"));
        // Sensor 7 also exists on network 005, but every command addressed to unit 7 has to go to
        // COM12; the reading request seen there shows that it went to the right controller.
        for (const QByteArray &command : nets.com3->received())
            QVERIFY2(!command.startsWith("AT#I007"), command.constData());
        QVERIFY(nets.com12->received().contains("AT#I007A0?"));
    }

    void networksAreReadAtOnceRowsInRegistryOrder()
    {
        PollFolder f;
        TwoNetworks nets(f);
        // Each controller holds back the answer to its first sensor command until the other controller has
        // had one too: a round that read one network after the other would wait for it in vain.
        QList<QPair<ControllerSim *, QByteArray>> held;
        auto holdFirst = [&](ControllerSim *sim) {
            sim->setResponder(
                [&, sim, holding = true](const QByteArray &command) mutable -> std::optional<QByteArray> {
                    if (!holding || !command.startsWith("AT#I"))
                        return std::nullopt;
                    holding = false;
                    held.append({ sim, command });
                    // Only when both controllers hold a command are both answered. A round that
                    // finished one network before asking the other would leave held at size 1
                    // until its time-out.
                    if (held.size() == 2)
                        for (const auto &[s, c] : std::as_const(held))
                            QTimer::singleShot(
                                0, s, [s = s, c = c] { s->write(s->answerFor(c)); }); // answered as usual now
                    return QByteArray(); // nothing yet
                });
        };
        holdFirst(nets.com12);
        holdFirst(nets.com3);
        FakeClock clock(kStart);
        const Run run = poll(settingsFor(f), clock);
        // Two held commands prove that each controller was asked before either one answered, and
        // the output is still in registry order.
        QCOMPARE(held.size(), 2);
        QCOMPARE(run.out, kRoundTable);
        QCOMPARE(f.read(QStringLiteral("history.csv")),
                 history::kHeader + '\n' + roundRows("2026-12-13T09:30:00+01:00"));
    }

    void lateAnswerIsNeverTheNextCommands_data()
    {
        // In both rows unit 7's battery request goes unanswered, and its stale answer arrives when
        // unit 12 is asked.
        QTest::addColumn<bool>("answered"); // the controller answers unit 12 behind unit 7's late answer
        QTest::addColumn<QString>("coldStore");
        QTest::newRow("answer behind it") << true << "Cold Store 12 17 COM12 LOW 102.1 38.9 ok";
        QTest::newRow("only the late one") << false << "Cold Store 12 17 COM12 - - - no reply";
    }
    void lateAnswerIsNeverTheNextCommands()
    {
        QFETCH(bool, answered);
        QFETCH(QString, coldStore);
        PollFolder f;
        SimHarness sims(f.ports());
        SimOptions o;
        o.sensors.insert(7, { "0", "2457", false });
        o.sensors.insert(12, { "1", "2000", false });
        ControllerSim &sim = sims.add(12, o);
        f.registry({ pollSensor("7", "17", "North Greenhouse"), pollSensor("12", "17", "Cold Store") });
        // Unit 7's battery answer ("OK") comes only once unit 12 (LOW) has been asked, after the time-out.
        sim.setResponder([&](const QByteArray &command) -> std::optional<QByteArray> {
            // An empty answer sends nothing, so unit 7's battery request times out.
            if (command == "AT#I007D0?")
                return QByteArray();
            if (command == "AT#I012D0?") {
                // Written ahead of any reply for unit 12, this is a complete answer to unit 7's
                // command, with battery "0". If the poller took it as unit 12's answer, Cold Store
                // would show OK; in the first row it shows LOW from unit 12's own "1".
                sim.write("AT#I007D0?\r\n0\r\nOK\r\n");
                if (!answered)
                    return QByteArray();
            }
            return std::nullopt;
        });
        FakeClock clock(kStart);
        const Run run = poll(settingsFor(f, { 12 }), clock);
        const QStringList lines = run.out.split(QLatin1Char('\n'));
        QCOMPARE(lines.value(2).simplified(), QStringLiteral("North Greenhouse 7 17 COM12 - - - no reply"));
        QCOMPARE(lines.value(3).simplified(), coldStore);
        QCOMPARE(run.code, exitcodes::kSomeFailed);
    }

    // The first run records the networks. During the second, COM12 is held by the test, so network
    // 17's sensors are reported as "COM12 in use", taken from the remembered network, instead of
    // "no controller".
    void portHeldElsewhereIsInUseForTheNetworkLastSeenThere()
    {
        PollFolder f;
        TwoNetworks nets(f);
        FakeClock clock(kStart);
        poll(settingsFor(f), clock);
        // One "COMn NID" line per port, with the NID without leading zeros even though the sim's
        // network is "017".
        QCOMPARE(f.read(QStringLiteral("state/kelvarn/poll-networks")), QByteArray("COM3 5\nCOM12 17\n"));

        QtSerialPort holder; // the console, say
        holder.setCommPort(12);
        holder.setPortOpen(true);
        // The same clock is reused, so this round's time lies after the first one's.
        const Run run = poll(settingsFor(f), clock);
        QCOMPARE(run.err, QStringLiteral("kelvarn-poll: COM12 in use by %1\n").arg(self()));
        const QStringList lines = run.out.split(QLatin1Char('\n'));
        QCOMPARE(lines.value(2).simplified(),
                 QStringLiteral("North Greenhouse 7 17 COM12 - - - COM12 in use"));
        QCOMPARE(lines.value(4).simplified(), QStringLiteral("Freezer probe 20 17 COM12 - - - COM12 in use"));
        QCOMPARE(lines.value(5).simplified(), QStringLiteral("Pump House 45 5 COM3 OK 122 50 ok"));
        QCOMPARE(lines.value(7).simplified(), QStringLiteral("Far Shed 9 44 - - - - no controller"));
        // What the held port had is not forgotten for it.
        QCOMPARE(f.read(QStringLiteral("state/kelvarn/poll-networks")), QByteArray("COM3 5\nCOM12 17\n"));
    }

    void onePollerAtATime()
    {
        PollFolder f;
        SimHarness sims(f.ports());
        ControllerSim &sim = sims.add(12, SimHarness::withSensor(7, "0", "2457"));
        f.registry({ pollSensor("7", "17", "North Greenhouse") });
        // The first poller's battery request goes unanswered until the test lets it through.
        bool holding = true;
        QByteArray heldCommand;
        // Only unit 7's battery request is swallowed, and only while holding is true. This keeps
        // the first process inside its round for as long as the test needs.
        sim.setResponder([&](const QByteArray &command) -> std::optional<QByteArray> {
            if (!holding || command != "AT#I007D0?")
                return std::nullopt;
            heldCommand = command;
            return QByteArray();
        });
        QProcess first;
        startPoller(first, f, { QStringLiteral("--csv"), f.path(QStringLiteral("h.csv")) });
        // Once the held command has arrived, the first process is in the middle of its round.
        QTRY_VERIFY_WITH_TIMEOUT(!heldCommand.isEmpty(), 20000);

        QProcess second;
        startPoller(second, f);
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
        // Without --wait the second poller gives up at once with kAlreadyRunning, names the first
        // poller's PID and writes nothing on stdout.
        QCOMPARE(second.exitCode(), exitcodes::kAlreadyRunning);
        QCOMPARE(
            QString::fromLocal8Bit(second.readAllStandardError()),
            QStringLiteral("kelvarn-poll: another kelvarn-poll is running (PID %1); --wait waits for it\n")
                .arg(first.processId()));
        QVERIFY(second.readAllStandardOutput().isEmpty());

        // One that waits goes on once the first is done, and reads the sensor in its turn.
        QProcess waiting;
        startPoller(waiting, f, { QStringLiteral("--wait") });
        // After 300 ms the waiting poller must still be running, because it is blocked behind the
        // first.
        QVERIFY(!waiting.waitForFinished(300));
        // holding is cleared before the answer is written, so the waiting poller's own battery
        // request is answered normally later.
        holding = false;
        sim.write(sim.answerFor(heldCommand));
        QTRY_VERIFY_WITH_TIMEOUT(first.state() == QProcess::NotRunning, 20000);
        QCOMPARE(first.exitCode(), exitcodes::kAllRead);
        QTRY_VERIFY_WITH_TIMEOUT(waiting.state() == QProcess::NotRunning, 20000);
        QCOMPARE(waiting.exitCode(), exitcodes::kAllRead);
        QVERIFY(waiting.readAllStandardOutput().contains("North Greenhouse"));
        // Two reading requests for unit 7, one from the first poller and one from the waiting
        // poller, show that both rounds read the sensor.
        QCOMPARE(sim.received().count("AT#I007A0?"), 2);
    }

    void stopEndsTheWaitForTheLock()
    {
        PollFolder f;
        f.registry({ pollSensor("7", "17", "North Greenhouse") });
        // The test process takes the lock file the child uses in this folder, so the child's
        // --wait has something to wait on.
        PollerLock held; // the running poller, as far as the lock goes
        qint64 holder = 0;
        QString why;
        QCOMPARE(held.take(f.path(QStringLiteral("run/kelvarn-poll.lock")), false, &holder, &why),
                 PollerLock::Result::Held);
        QProcess waiting;
        startPoller(waiting, f, { QStringLiteral("--wait") });
        // /proc/PID/wchan names the kernel function the process sleeps in; "lock" there shows that
        // the child is blocked on the lock and has not started a round.
        const QString wchan = QStringLiteral("/proc/%1/wchan").arg(waiting.processId());
        QTRY_VERIFY_WITH_TIMEOUT(f.readFile(wchan).contains("lock"), 20000);
        // terminate sends SIGTERM. The child has to end the wait itself and exit normally with
        // kInterrupted, not die by the signal.
        waiting.terminate();
        QTRY_VERIFY_WITH_TIMEOUT(waiting.state() == QProcess::NotRunning, 10000);
        QCOMPARE(waiting.exitStatus(), QProcess::NormalExit);
        QCOMPARE(waiting.exitCode(), exitcodes::kInterrupted);
        QVERIFY(waiting.readAllStandardOutput().isEmpty());
    }

    // The lock goes only in a folder of the user's own that nobody else may enter: in a shared one another
    // user could plant it and hold every poller off.
    void lockFolderIsPrivate_data()
    {
        // A mode is used only when nobody but the owner has any access: 01777 is world-writable
        // with the sticky bit, 0750 lets the group enter, and 0703 lets others write and enter.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("used");
        QTest::newRow("private") << 0700 << true;
        QTest::newRow("shared sticky") << 01777 << false;
        QTest::newRow("group may enter") << 0750 << false;
        QTest::newRow("others may write") << 0703 << false;
    }
    void lockFolderIsPrivate()
    {
        QFETCH(int, mode);
        QFETCH(bool, used);
        PollFolder f;
        const QString given = f.path(QStringLiteral("given"));
        QVERIFY(QDir().mkpath(given));
        QCOMPARE(::chmod(QFile::encodeName(given).constData(), mode_t(mode)), 0);
        // The given folder is offered through XDG_RUNTIME_DIR, which userfolders::runtime() is
        // expected to accept only when its mode is private.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(given));
        const QString folder = userfolders::runtime();
        QCOMPARE(folder == given, used);
        if (!used) {
            // The session's own folder when it is this user's, else the state folder: never the given one.
            const QString session = QStringLiteral("/run/user/%1").arg(::getuid());
            QVERIFY2(folder == session || folder == f.path(QStringLiteral("state/kelvarn")),
                     qPrintable(folder));
            struct stat st { };
            QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
            QCOMPARE(st.st_uid, ::getuid());
        }
        // Whichever folder wins, the default lock is kelvarn-poll.lock inside it.
        QCOMPARE(PollerLock::defaultPath(), QDir(folder).filePath(QStringLiteral("kelvarn-poll.lock")));
    }

    void killedPollersLockDoesNotBlock()
    {
        PollFolder f;
        SimHarness sims(f.ports());
        ControllerSim &sim = sims.add(12, SimHarness::withSensor(7, "0", "2457"));
        f.registry({ pollSensor("7", "17", "North Greenhouse") });
        // A silent controller receives commands but does not answer, so the first poller stays
        // mid-round until it is killed.
        sim.options().silent = true;
        QProcess first;
        startPoller(first, f);
        QTRY_VERIFY_WITH_TIMEOUT(!sim.received().isEmpty(), 20000);
        // kill sends SIGKILL, so the poller gets no chance to clean up, and the lock file is still
        // there afterwards.
        first.kill();
        QVERIFY(first.waitForFinished(10000));
        QVERIFY(QFile::exists(f.path(QStringLiteral("run/kelvarn-poll.lock"))));

        // With answers back on, the next run has to take the lock despite the leftover file and
        // read the sensor.
        sim.options().silent = false;
        QProcess next;
        startPoller(next, f);
        QTRY_VERIFY_WITH_TIMEOUT(next.state() == QProcess::NotRunning, 20000);
        QCOMPARE(next.exitCode(), exitcodes::kAllRead);
    }

    void noControllerAnywhereIsOneLineAndNamesStayInert()
    {
        PollFolder f;
        // Each name carries control characters; the table must show them inert, while the history
        // keeps the bytes unchanged.
        f.registry({ pollSensor("7", "17", "Shed\x1b]0;owned\x07\x1b[2J"),
                     pollSensor("8", "17",
                                "Bell\tTab\x7f\x9b"
                                "2J") });
        FakeClock clock(kStart);
        // An empty port list makes the poller look on every port from COM16 down to COM1, as the
        // message shows, and none of them has a controller.
        const Run run = poll(settingsFor(f, {}), clock);
        QCOMPARE(run.err, QStringLiteral("kelvarn-poll: no controller found on COM16 to COM1\n"));
        QCOMPARE(run.code, exitcodes::kSomeFailed);
        const QStringList lines = run.out.split(QLatin1Char('\n'));
        // Each control character in the name, the tab included, appears as a single "?" in the
        // table.
        QCOMPARE(lines.value(2).simplified(),
                 QStringLiteral("Shed?]0;owned??[2J 7 17 - - - - no controller"));
        QCOMPARE(lines.value(3).simplified(), QStringLiteral("Bell?Tab??2J 8 17 - - - - no controller"));
        // The history keeps the names as they are.
        QVERIFY(f.read(QStringLiteral("history.csv")).contains("Shed\x1b]0;owned\x07\x1b[2J"));
    }

    // A controller that does not echo is found as the console's scan finds it (the same ID), and its
    // network's sensors say why they are not read; nothing but the scan is asked of it. A controller of the
    // same network that echoes serves it instead.
    void controllerThatDoesNotEchoIsToldSo_data()
    {
        // The quiet controller on COM12 is always present; this flag adds an echoing controller of
        // network 17 on COM3.
        QTest::addColumn<bool>("echoingToo"); // an echoing controller of network 17 on COM3
        QTest::addColumn<QString>("greenhouse");
        QTest::newRow("alone")
            << false << "North Greenhouse 7 17 COM12 - - - COM12: the controller does not echo commands";
        QTest::newRow("an echoing one too") << true << "North Greenhouse 7 17 COM3 OK 77 25 ok";
    }
    void controllerThatDoesNotEchoIsToldSo()
    {
        QFETCH(bool, echoingToo);
        QFETCH(QString, greenhouse);
        PollFolder f;
        SimHarness sims(f.ports());
        SimOptions quiet = SimHarness::withSensor(7, "0", "2457");
        quiet.echo = false;
        ControllerSim &com12 = sims.add(12, quiet);
        if (echoingToo)
            sims.add(3, SimHarness::withSensor(7, "0", "2457"));
        f.registry({ pollSensor("7", "17", "North Greenhouse"), pollSensor("9", "44", "Far Shed") });
        FakeClock clock(kStart);
        // COM3 is given only when its controller exists, so the "alone" row scans COM12 only.
        const Run run = poll(settingsFor(f, echoingToo ? QList<int> { 12, 3 } : QList<int> { 12 }), clock);
        const QStringList lines = run.out.split(QLatin1Char('\n'));
        QCOMPARE(lines.value(2).simplified(), greenhouse);
        QCOMPARE(lines.value(3).simplified(), QStringLiteral("Far Shed 9 44 - - - - no controller"));
        // Both rows report the non-echoing controller on stderr, even when COM3 serves the
        // network.
        QCOMPARE(run.err, QStringLiteral("kelvarn-poll: COM12: the controller does not echo commands\n"));
        // The three scan commands are the only ones the quiet controller receives; no sensor
        // command is sent to it.
        QCOMPARE(com12.received(), (QByteArrayList { "AT", "ATI1", "ATS104?" }));
        if (!echoingToo) // the network is remembered where it was found
            QCOMPARE(f.read(QStringLiteral("state/kelvarn/poll-networks")), QByteArray("COM12 17\n"));
        // The history reads the outcome back as a whole row's.
        std::vector<history::Row> rows;
        QString why;
        QVERIFY(history::read(f.path(QStringLiteral("history.csv")), rows, &why));
        QCOMPARE(rows.size(), size_t(2));
        // section(' ', 8) takes the words from the ninth onward: the name takes two words,
        // followed by UID, NID, port, battery, °F and °C. This gives "ok" for one row and the full
        // "COM12: the controller does not echo commands" for the other.
        QCOMPARE(rows.front().outcome, greenhouse.section(QLatin1Char(' '), 8));
    }

    void portLostMidRoundSaysWhyAndFailsTheRest()
    {
        PollFolder f;
        SimOptions o;
        for (int uid : { 1, 2, 3 })
            o.sensors.insert(uid, { "0", "2457", false });
        // The sim is opened without SimHarness so that the test owns it and can destroy it in the
        // middle of the round.
        auto sim = std::make_unique<ControllerSim>(o);
        sim->open(f.ports(), 12);
        f.registry(
            { pollSensor("1", "17", "One"), pollSensor("2", "17", "Two"), pollSensor("3", "17", "Three") });
        // The adapter is pulled while unit 2's battery request waits.
        sim->setResponder([&](const QByteArray &command) -> std::optional<QByteArray> {
            if (command != "AT#I002D0?")
                return std::nullopt;
            // Destroying the sim from the event loop, after the responder returns, takes the port
            // away while unit 2's request is outstanding.
            QTimer::singleShot(0, [&] { sim.reset(); });
            return QByteArray();
        });
        timeouts::shortenForTests(300, 20000); // the loss is told long before any time-out
        FakeClock clock(kStart);
        const Run run = poll(settingsFor(f, { 12 }), clock);
        // A single stderr line reports the loss, however many sensors it fails.
        QVERIFY2(run.err.startsWith(QStringLiteral("kelvarn-poll: COM12 failed: "))
                     && run.err.count('\n') == 1,
                 qPrintable(run.err));
        const QStringList lines = run.out.split(QLatin1Char('\n'));
        // Unit 1 was read before the loss; units 2 and 3 both end "COM12 failed".
        QCOMPARE(lines.value(2).simplified(), QStringLiteral("One 1 17 COM12 OK 77 25 ok"));
        QCOMPARE(lines.value(3).simplified(), QStringLiteral("Two 2 17 COM12 - - - COM12 failed"));
        QCOMPARE(lines.value(4).simplified(), QStringLiteral("Three 3 17 COM12 - - - COM12 failed"));
        QCOMPARE(run.code, exitcodes::kSomeFailed);
    }

    void fileErrorOutranksALaterFailedSensor()
    {
        // An output that cannot write its first reading; the sensors after it fail.
        class BrokenOutput : public ReadingOutput {
        public:
            // Only the first reading raises kBadUsage; later readings are accepted without
            // complaint.
            void take(const Reading &) override
            {
                if (m_taken++ == 0)
                    raiseStatus(exitcodes::kBadUsage);
            }

        private:
            // Counts the readings taken, so that only the first one raises a status.
            int m_taken = 0;
        };
        PollFolder f;
        TwoNetworks nets(f);
        FakeClock clock(kStart);
        const Run run = poll(
            settingsFor(f), clock, [] { return false; }, std::make_unique<BrokenOutput>());
        // The round also has failed sensors, which alone would give kSomeFailed, so kBadUsage must
        // outrank them.
        QCOMPARE(run.code, exitcodes::kBadUsage);
    }

    void csvThatIsNotARegularFileIsRefused_data()
    {
        // The FIFO is made inside the test, because its path lies in the folder the test creates.
        QTest::addColumn<QString>("csv"); // empty: a FIFO in the test's folder
        QTest::newRow("FIFO") << QString();
        QTest::newRow("device") << QStringLiteral("/dev/null");
    }
    void csvThatIsNotARegularFileIsRefused()
    {
        QFETCH(QString, csv);
        PollFolder f;
        TwoNetworks nets(f);
        PollSettings s = settingsFor(f);
        if (csv.isEmpty()) {
            csv = f.path(QStringLiteral("history.fifo"));
            // mode 0600 is owner read and write.
            QCOMPARE(::mkfifo(QFile::encodeName(csv).constData(), 0600), 0);
        }
        s.outputs.csvPath = csv;
        FakeClock clock(kStart);
        const Run run = poll(s, clock);
        QCOMPARE(run.code, exitcodes::kBadUsage);
        // The error names the refused path once, and kBadUsage is the exit code.
        QCOMPARE(run.err, QStringLiteral("kelvarn-poll: %1: not a regular file\n").arg(csv));
        // The table is printed in full even though the history output was refused.
        QCOMPARE(run.out, kRoundTable); // the readings themselves are not lost
    }

    void stopEndsAWriteBlockedOnAStuckPipe()
    {
        PollFolder f;
        std::vector<SensorRecord> many;
        // 600 names of 120 characters add up to 72,000 bytes of names alone, more than the 64 KB a
        // pipe holds.
        for (int uid = 1; uid <= 600; ++uid)
            many.push_back(
                pollSensor(QByteArray::number(uid).constData(), "17", QByteArray(120, 'x').constData()));
        f.registry(many);
        // stdout is a pipe whose reader never reads: the table (over 64 KB) fills it and the write blocks.
        const QString fifo = f.path(QStringLiteral("stdout.fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // O_NONBLOCK lets this open return without a writer. Having a reader open is what lets the
        // child's later open for writing proceed instead of blocking.
        const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(reader >= 0);
        QProcess poller;
        poller.setStandardOutputFile(fifo);
        startPoller(poller, f);
        const QString wchan = QStringLiteral("/proc/%1/wchan").arg(poller.processId());
        // "pipe_write" in wchan shows that the child is stuck writing to the full pipe.
        QTRY_VERIFY_WITH_TIMEOUT(f.readFile(wchan).endsWith("pipe_write"), 20000);
        // SIGTERM must interrupt the blocked write, so that the child exits normally with
        // kInterrupted.
        poller.terminate();
        QTRY_VERIFY_WITH_TIMEOUT(poller.state() == QProcess::NotRunning, 10000);
        QCOMPARE(poller.exitStatus(), QProcess::NormalExit);
        QCOMPARE(poller.exitCode(), exitcodes::kInterrupted);
        ::close(reader);
    }

    void everySensorReadIsExitZero()
    {
        PollFolder f;
        TwoNetworks nets(f);
        // This registry replaces the one TwoNetworks wrote. It has only sensors that read well,
        // and Cold Store gives its NID as "017" to show that a leading zero still matches network
        // 17.
        f.registry({ pollSensor("12", "017", "Cold Store"), pollSensor("45", "5", "Pump House") });
        FakeClock clock(kStart);
        const Run run = poll(settingsFor(f), clock);
        QCOMPARE(run.code, exitcodes::kAllRead);
        QVERIFY(run.err.isEmpty());
    }

    void badFilesAreExitTwoNamingTheFile_data()
    {
        QTest::addColumn<QString>("file");
        // An empty content removes the file instead of writing it.
        QTest::addColumn<QByteArray>("content"); // empty: the file is removed
        QTest::addColumn<QString>("why");
        QTest::newRow("no registry") << "sensorbase.txt" << QByteArray() << "No such file or directory";
        QTest::newRow("no table") << "temptransfer.txt" << QByteArray() << "No such file or directory";
        QTest::newRow("not a table") << "temptransfer.txt" << QByteArray("a\nb\nc\nnot\ta row\n")
                                     << "cannot be read as a temperature table";
    }
    void badFilesAreExitTwoNamingTheFile()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, why);
        PollFolder f;
        f.registry({ pollSensor("12", "17", "Cold Store") });
        // PollFolder is expected to have created both files, so remove must succeed for the "no"
        // rows.
        if (content.isEmpty())
            QVERIFY(QFile::remove(f.path(file)));
        else
            f.write(file, content);
        FakeClock clock(kStart);
        const Run run = poll(settingsFor(f), clock);
        QCOMPARE(run.code, exitcodes::kBadUsage);
        QCOMPARE(run.err, QStringLiteral("kelvarn-poll: %1: %2\n").arg(f.path(file), why));
        // The check fails before any round, so no history file is created.
        QVERIFY(!QFile::exists(f.path(QStringLiteral("history.csv"))));
    }

    void historyAppendsAcrossRunsAndSurvivesACutRow()
    {
        PollFolder f;
        TwoNetworks nets(f);
        FakeClock first(kStart);
        poll(settingsFor(f), first);
        // The second run is 300 s later, which makes the second block of rows five minutes after
        // the first.
        FakeClock second(kStart.addSecs(300));
        poll(settingsFor(f), second);
        const QByteArray twoRuns = history::kHeader + '\n' + roundRows("2026-12-13T09:30:00+01:00")
            + roundRows("2026-12-13T09:35:00+01:00");
        // The header is written once, and the second run appends after the first run's rows.
        QCOMPARE(f.read(QStringLiteral("history.csv")), twoRuns);

        // A crash cut the last row short; the next run neither touches it nor runs into it.
        const QByteArray cut = "2026-12-13T09:40:00+01:00,Cold Store,12,17,COM12,OK,10";
        // The appended text has no line end, so the file now ends partway through a row.
        f.write(QStringLiteral("history.csv"), cut, QIODevice::Append);
        FakeClock third(kStart.addSecs(900));
        poll(settingsFor(f), third);
        QCOMPARE(f.read(QStringLiteral("history.csv")),
                 twoRuns + cut + '\n' + roundRows("2026-12-13T09:45:00+01:00"));

        std::vector<history::Row> rows;
        QString why;
        QVERIFY(history::read(f.path(QStringLiteral("history.csv")), rows, &why));
        // Three whole rounds of six rows give 18; the cut row is dropped. rows[12] is the first
        // row of the third run, and rows[13] is its Cold Store row.
        QCOMPARE(rows.size(), size_t(18));
        QCOMPARE(rows.back().name, QStringLiteral("Far Shed"));
        QCOMPARE(rows[12].time, kStart.addSecs(900));
        QCOMPARE(rows[13].fahrenheit, 102.1);
    }

    void historyReaderKeepsOnlyWholeRows()
    {
        QBuffer text;
        // Only the first row, with a quoted name that contains a comma, and the last row, which
        // ends in CRLF with empty values, are whole; each middle row is cut or has a bad field.
        text.setData(history::kHeader
                     + "\n"
                       "2026-12-13T09:30:00+01:00,\"Shed, north\",7,17,COM12,OK,77,25,ok\n"
                       "2026-12-13T09:30:00+01:00,Shed,7,17,COM12,OK,77,25,o\n" // cut in the outcome
                       "2026-12-13T09:30:00+01:00,Shed,7,17,COM1\n" // cut in the port
                       "2026-12-13T09:3\n" // cut in the time
                       "2026-12-13T09:30:00+01:00,\"Shed,7,17,COM12,OK,77,25,ok\n" // open quote
                       "2026-12-13T09:30:00+01:00,Shed,7,17,COM12,OK,7x,25,ok\n" // not a number
                       "2026-12-13T09:35:00+01:00,Shed,7,17,COM12,,,,COM12 in use\r\n");
        QVERIFY(text.open(QIODevice::ReadOnly));
        const auto rows = history::parse(text);
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(rows[0].name, QStringLiteral("Shed, north"));
        // The last row's empty °F and °C fields give a row without a temperature.
        QVERIFY(rows[0].hasTemperature && !rows[1].hasTemperature);
        QCOMPARE(rows[1].outcome, QStringLiteral("COM12 in use"));
    }

    void everyKeepsToItsGrid_data()
    {
        // Each now() call advances the monotonic count by this many milliseconds.
        QTest::addColumn<qint64>("tickMs"); // the time each look at the clock takes
        QTest::addColumn<QList<int>>("waitMinutes");
        QTest::newRow("short rounds") << qint64(1000) << QList<int> { 5, 10 };
        // A round of 7 looks at the clock (its start and 6 readings) at 70 s each is over 5 minutes: the
        // start it missed is left out.
        QTest::newRow("a round overruns") << qint64(70 * 1000) << QList<int> { 10, 20 };
    }
    void everyKeepsToItsGrid()
    {
        QFETCH(qint64, tickMs);
        QFETCH(QList<int>, waitMinutes);
        PollFolder f;
        TwoNetworks nets(f);
        PollSettings s = settingsFor(f);
        // Rounds are due every 5 minutes, three in total, so there are two waits between them.
        s.everyMs = 5 * 60 * 1000;
        s.count = 3;
        FakeClock clock(kStart, tickMs);
        const Run run = poll(s, clock);
        QList<qint64> expected;
        for (int m : waitMinutes)
            expected.append(m * 60 * 1000LL);
        // With a 1 s tick a round takes 7 s, so the waits are at 5 and 10 minutes. With 70 s the
        // first round ends at 490 s, past the 300 s slot, so the next wait is 600 s; round two
        // ends at 1090 s, past 900 s, so the last wait is 1200 s.
        QCOMPARE(clock.waits, expected);
        // Each round prints one header line containing "Name ", so three headers mean three
        // rounds.
        QCOMPARE(run.out.count(QStringLiteral("Name ")), 3);
        std::vector<history::Row> rows;
        QString why;
        QVERIFY(history::read(s.outputs.csvPath, rows, &why));
        // Three rounds of six sensors give 18 history rows.
        QCOMPARE(rows.size(), size_t(18));
    }

    void wallClockSetBackDoesNotHoldRoundsBack()
    {
        PollFolder f;
        TwoNetworks nets(f);
        PollSettings s = settingsFor(f);
        s.everyMs = 5 * 60 * 1000;
        s.count = 3;
        FakeClock clock(kStart);
        // During the first wait the wall clock is set back an hour (a wrong time corrected by hand).
        clock.onWait = [&] {
            // Only during the first wait is the wall clock moved back by an hour.
            if (clock.waits.size() == 1)
                clock.wallOffsetMs = -60 * 60 * 1000;
        };
        const Run run = poll(s, clock);
        // The waits are still on the monotonic grid, at 5 and 10 minutes, despite the jump.
        QCOMPARE(clock.waits, (QList<qint64> { 5 * 60 * 1000, 10 * 60 * 1000 }));
        // Round two is stamped at kStart + 5 min - 1 h, because the stamps follow the wall clock.
        QVERIFY(run.out.contains(QStringLiteral("Round of 2026-12-13T08:35:00+01:00\n")));
        QVERIFY(run.out.contains(QStringLiteral("Round of 2026-12-13T08:40:00+01:00\n")));
        const QByteArray csv = f.read(QStringLiteral("history.csv"));
        QCOMPARE(csv,
                 history::kHeader + '\n' + roundRows("2026-12-13T09:30:00+01:00")
                     + roundRows("2026-12-13T08:35:00+01:00") + roundRows("2026-12-13T08:40:00+01:00"));
    }

    void stopDuringTheWaitEndsTheRun()
    {
        PollFolder f;
        TwoNetworks nets(f);
        PollSettings s = settingsFor(f);
        // Without a count the rounds go on until stop() returns true.
        s.everyMs = 60 * 1000; // no count: until stopped
        bool stopped = false;
        FakeClock clock(kStart);
        // The flag is set during the second wait, so waitUntil does not advance and the poller
        // ends without a third round.
        clock.onWait = [&] { stopped = clock.waits.size() == 2; };
        const Run run = poll(s, clock, [&] { return stopped; });
        QCOMPARE(clock.waits.size(), 2);
        QCOMPARE(run.out.count(QStringLiteral("Name ")), 2);
    }

    void sigtermEndsTheRoundAfterTheCurrentSensor()
    {
        PollFolder f;
        SimHarness sims(f.ports());
        SimOptions o;
        // Each answer takes 100 ms, which leaves time for SIGTERM to arrive while unit 2's request
        // is outstanding.
        o.delayMs = 100;
        for (int uid : { 1, 2, 3, 4 })
            o.sensors.insert(uid, { "0", "2457", false });
        ControllerSim &sim = sims.add(12, o);
        f.registry({ pollSensor("1", "17", "One"), pollSensor("2", "17", "Two"),
                     pollSensor("3", "17", "Three"), pollSensor("4", "17", "Four") });
        QProcess poller;
        // SIGTERM while the second sensor's battery request waits for its answer.
        connect(&sim, &ControllerSim::commandReceived, &poller, [&](const QByteArray &command) {
            if (command == "AT#I002D0?")
                poller.terminate();
        });
        poller.start(pollProgram(),
                     { QStringLiteral("--folder"), f.dir.path(), QStringLiteral("--ports"),
                       QStringLiteral("COM12"), QStringLiteral("--csv"), f.path("h.csv"),
                       QStringLiteral("--every"), QStringLiteral("1h") });
        QVERIFY(poller.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(poller.state() == QProcess::NotRunning, 20000);
        QCOMPARE(poller.exitStatus(), QProcess::NormalExit);
        QCOMPARE(poller.exitCode(), exitcodes::kInterrupted);
        const QByteArray csv = f.read(QStringLiteral("h.csv"));
        // A header plus rows for One and Two: the current sensor is finished and written before
        // the poller exits.
        QCOMPARE(csv.count('\n'), 3); // the header, One and Two
        QVERIFY(csv.contains(",Two,2,17,COM12,OK,77,25,ok\n"));
        const QString table = QString::fromUtf8(poller.readAllStandardOutput());
        QVERIFY(table.contains(QStringLiteral("Two ")) && !table.contains(QStringLiteral("Three")));
        // Unit 2's reading request after the signal shows that the sensor was read to the end.
        QVERIFY(sim.received().contains("AT#I002A0?"));
    }

    void simulatedTemperatureWandersWithinItsStep()
    {
        SimOptions o;
        // Each new reading may move the raw value by at most 5 counts.
        o.driftCounts = 5;
        o.sensors.insert(7, { "0", "2", false }); // near the bottom of the scale: it must not go below 0
        ControllerSim sim(o);
        int last = 2;
        QSet<int> seen;
        for (int i = 0; i < 60; ++i) {
            const QByteArrayList lines = sim.answerFor("AT#I007A0?").split('\n');
            // The answer is an echo, a value and OK, each ending in a line end, so splitting on
            // '\n' leaves an empty fourth part.
            QCOMPARE(lines.size(), 4); // echo, value, OK, and the empty rest
            const int raw = lines[1].trimmed().toInt();
            // Starting at raw 2, a step of 5 must never go below 0.
            QVERIFY2(raw >= 0 && std::abs(raw - last) <= 5, lines[1].constData());
            seen.insert(raw);
            last = raw;
        }
        // More than three distinct values in 60 readings shows that the value moves.
        QVERIFY(seen.size() > 3);
    }

    void commandLineMistakesAreExitTwo_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("says");
        QTest::newRow("unknown option") << QStringList { "--bogus" } << "Unknown option 'bogus'";
        // The expected text is the part of the message that must appear; the rest of the message
        // may differ.
        QTest::newRow("bad interval") << QStringList { "--every", "5x" } << "--every 5x";
        QTest::newRow("zero rounds") << QStringList { "--count", "0" } << "--count 0";
        QTest::newRow("bad ports") << QStringList { "--ports", "COM3,LPT1" } << "--ports COM3,LPT1";
        QTest::newRow("no folder") << QStringList { "--folder", "/no/such/folder" } << "/no/such/folder";
        QTest::newRow("chart without output") << QStringList { "chart", "h.csv" } << "-o";
        QTest::newRow("chart as gif") << QStringList { "chart", "h.csv", "-o", "c.gif" } << "c.gif";
        QTest::newRow("chart of nothing")
            << QStringList { "chart", "/no/such.csv", "-o", "c.png" } << "/no/such.csv";
        // Values are told back escaped and cut: no ESC sequence or line end reaches the terminal, and a long
        // value is not echoed whole.
        QTest::newRow("escape sequence") << QStringList { "--every", "\x1b[2J5m" } << "--every \\e[2J5m:";
        QTest::newRow("line end") << QStringList { "--units", "si\nkelvarn-poll: forged" }
                                  << "--units si\\nkelvarn-poll: forged:";
        // Only the first 80 characters are echoed, followed by the full length in parentheses.
        QTest::newRow("long value") << QStringList { "--count", QString(100000, QLatin1Char('9')) }
                                    << QString(80, QLatin1Char('9'))
                + "... (100000 characters): not a number of rounds";
        QTest::newRow("bidi override")
            << QStringList { "--format", QString::fromUtf8("json\u202e") } << "json\\u202e";
    }
    void commandLineMistakesAreExitTwo()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, says);
        QProcess p;
        p.start(pollProgram(), arguments);
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), exitcodes::kBadUsage);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        // The message starts with the program's prefix and has exactly one line end.
        QVERIFY2(err.startsWith(QStringLiteral("kelvarn-poll: ")) && err.count(QLatin1Char('\n')) == 1,
                 qPrintable(err));
        QVERIFY2(err.contains(says), qPrintable(err));
        QVERIFY2(err.size() < 400, qPrintable(err.left(400)));
        // chopped(1) drops the final line end, the only control character allowed; every other
        // character must be neither a control nor a format character.
        for (const QChar c : err.chopped(1))
            QVERIFY2(c.category() != QChar::Other_Control && c.category() != QChar::Other_Format,
                     qPrintable(err));
        QVERIFY(p.readAllStandardOutput().isEmpty());
    }

    void configFileHoldsLongOptionsAndTheCommandLineWins()
    {
        PollFolder f;
        // The config uses long option names without dashes. Blanks around "every=5m" and an empty
        // line are allowed, and a "#" line is a comment.
        f.write(QStringLiteral("poll.conf"),
                "# the site's poller\n"
                "\n"
                "csv = "
                    + f.path(QStringLiteral("h.csv")).toUtf8()
                    + "\n"
                      "  every=5m  \n"
                      "ports = COM3,COM12\n"
                      "wait = yes\n");
        const auto parsed
            = pollarguments::parse({ QStringLiteral("--config"), f.path(QStringLiteral("poll.conf")),
                                     QStringLiteral("--every"), QStringLiteral("1h") },
                                   f.dir.path());
        const auto *s = std::get_if<PollSettings>(&parsed);
        QVERIFY(s);
        QCOMPARE(s->outputs.csvPath, f.path(QStringLiteral("h.csv")));
        // --every 1h on the command line overrides the file's 5m: 60 × 60 × 1000 = 3,600,000 ms.
        QCOMPARE(s->everyMs, 60 * 60 * 1000LL);
        // Ports are kept in the file's order, COM3 before COM12.
        QCOMPARE(s->ports, (QList<int> { 3, 12 }));
        QVERIFY(s->wait);

        // Without --config, the user's own file when there is one.
        QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("config/kelvarn")));
        // With no --config, a poll.conf under config/kelvarn in the test folder is used.
        f.write(QStringLiteral("config/kelvarn/poll.conf"), "count = 4\n");
        const auto byDefault = pollarguments::parse({}, f.dir.path());
        QVERIFY(std::holds_alternative<PollSettings>(byDefault));
        QCOMPARE(std::get<PollSettings>(byDefault).count, 4);
    }

    void configFileMistakesNameTheLine_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("says");
        QTest::newRow("unknown") << QByteArray("csv = h.csv\n# note\ncolour = red\n")
                                 << ":3: unknown setting 'colour'";
        QTest::newRow("no equals") << QByteArray("every 5m\n") << ":1: not a \"name = value\" line";
        QTest::newRow("twice") << QByteArray("count = 2\ncount = 3\n") << ":2: count is set twice";
        QTest::newRow("flag") << QByteArray("wait = perhaps\n") << ":1: wait is yes or no, not 'perhaps'";
        QTest::newRow("itself") << QByteArray("config = other.conf\n") << ":1: unknown setting 'config'";
        QTest::newRow("unclosed quote") << QByteArray("csv = \"my history.csv\n") << ":1: csv: no closing \"";
        QTest::newRow("after the quote")
            << QByteArray("csv = 'a' b\n") << ":1: csv: text after the closing '";
        // A value that is wrong for its setting is told with its file and line too.
        const QString help = QStringLiteral(" (see kelvarn-poll --help)");
        QTest::newRow("format") << QByteArray("# feeds\nformat = yaml\n")
                                << ":2: --format yaml: the format is table, json or influx" + help;
        QTest::newRow("every") << QByteArray("count = 2\nevery = '5 x'\n")
                               << ":2: --every 5 x: not an interval such as 5m" + help;
        QTest::newRow("count") << QByteArray("count = none\n")
                               << ":1: --count none: not a number of rounds" + help;
        QTest::newRow("ports") << QByteArray("ports = LPT1\n")
                               << ":1: --ports LPT1: not a list of ports such as COM3,COM12 or /dev/ttyUSB0"
                + help;
        QTest::newRow("units") << QByteArray("units = kelvin\n")
                               << ":1: --units kelvin: the units are si or customary" + help;
        QTest::newRow("folder") << QByteArray("\nfolder = nowhere\n")
                                << ":2: --folder nowhere: no such folder" + help;
        QTest::newRow("limit")
            << QByteArray("limit = Shed:..95\n")
            << ":1: --limit Shed:..95: 95 is not a temperature with F or C after it, as 95F" + help;
        QTest::newRow("sensor") << QByteArray("sensor = ''\n")
                                << ":1: --sensor needs a sensor's name or NID:UID" + help;
        QTest::newRow("ha-prefix alone")
            << QByteArray("no-ha = yes\n") << ":1: --no-ha goes with --mqtt" + help;
        QTest::newRow("mqtt") << QByteArray("mqtt = http://h\n") << ":1: --mqtt http://h: ";
        QTest::newRow("control characters")
            << QByteArray("every = \"\x1b]0;owned\x07\"\n")
            << ":1: --every \\e]0;owned\\x07: not an interval such as 5m" + help;
        QTest::newRow("long value") << QByteArray("every = ") + QByteArray(1000, 'x') + "\n"
                                    << ":1: --every " + QString(80, QLatin1Char('x'))
                + "... (1000 characters): not an interval such as 5m" + help;
    }
    void configFileMistakesNameTheLine()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, says);
        PollFolder f;
        // A "%1" in the file's name is the name's, not a place for the line number.
        const QString name = QStringLiteral("poll %1%2.conf");
        f.write(name, text);
        const auto parsed = pollarguments::parse({ QStringLiteral("--config"), f.path(name) }, f.dir.path());
        const auto *m = std::get_if<pollarguments::Mistake>(&parsed);
        QVERIFY(m);
        // Rows whose expected text ends in ": " check only the start of the message, because the
        // rest comes from elsewhere; the mqtt row is one such.
        if (says.endsWith(QLatin1String(": ")))
            QVERIFY2(m->text.startsWith(f.path(name) + says), qPrintable(m->text));
        else
            QCOMPARE(m->text, f.path(name) + says);

        // A --config that names a missing file is a Mistake too.
        const auto missing = pollarguments::parse(
            { QStringLiteral("--config"), f.path(QStringLiteral("none.conf")) }, f.dir.path());
        QVERIFY(std::holds_alternative<pollarguments::Mistake>(missing));
    }

    void configKeysMayRepeatWhenAllowed()
    {
        pollconfig::Keys keys;
        // Only keys in withValue may take a value, and only those in repeatable may appear more
        // than once.
        keys.withValue = { QStringLiteral("sensor"), QStringLiteral("csv") };
        keys.repeatable = { QStringLiteral("sensor") };
        QString why;
        const auto entries
            = pollconfig::parse("sensor = 7\nsensor = 12\ncsv = a b.csv\n", QStringLiteral("p"), keys, &why);
        QVERIFY2(entries, qPrintable(why));
        QStringList args;
        for (const auto &e : *entries)
            args << e.name << e.value;
        // Entries come back in the file's order, repeats included, and "a b.csv" keeps its inner
        // blank.
        QCOMPARE(args, (QStringList { "sensor", "7", "sensor", "12", "csv", "a b.csv" }));
    }

    // Values as a person writes them: in quotes to keep blanks, ~ for the home folder, and paths relative
    // to the config file's own folder, not to wherever the poller was started.
    void configFileValuesAsWritten_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("setting");
        // CONF and HOME are replaced below with the real folders before the comparison.
        QTest::addColumn<QString>("expected"); // CONF: the config file's folder; HOME: the home folder
        QTest::newRow("bare, blanks inside") << QByteArray("csv = my history.csv  ") << "csv"
                                             << "CONF/my history.csv";
        QTest::newRow("double quotes") << QByteArray("csv = \"  my history.csv \"") << "csv"
                                       << "CONF/  my history.csv ";
        QTest::newRow("escapes in double quotes") << QByteArray("csv = \"a \\\"b\\\" \\\\c.csv\"") << "csv"
                                                  << "CONF/a \"b\" \\c.csv";
        QTest::newRow("single quotes as they are") << QByteArray("csv = 'a \\\"b\".csv'") << "csv"
                                                   << "CONF/a \\\"b\".csv";
        // A relative path is resolved against the config's folder and normalised, so data/../h.csv
        // becomes CONF/h.csv.
        QTest::newRow("relative") << QByteArray("csv = data/../h.csv") << "csv"
                                  << "CONF/h.csv";
        QTest::newRow("absolute") << QByteArray("csv = /var/lib/kelvarn/h.csv") << "csv"
                                  << "/var/lib/kelvarn/h.csv";
        QTest::newRow("home") << QByteArray("csv = ~/h.csv") << "csv"
                              << "HOME/h.csv";
        QTest::newRow("home, quoted") << QByteArray("prometheus = \"~/node exporter/k.prom\"") << "prometheus"
                                      << "HOME/node exporter/k.prom";
        // Only "~/" at the start means home; "~h.csv" is an ordinary relative name.
        QTest::newRow("not a home") << QByteArray("csv = ~h.csv") << "csv"
                                    << "CONF/~h.csv";
        QTest::newRow("folder") << QByteArray("folder = .") << "folder"
                                << "CONF";
        QTest::newRow("a name keeps its blanks") << QByteArray("sensor = \" Cold Store\"") << "sensor"
                                                 << " Cold Store";
    }
    void configFileValuesAsWritten()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, setting);
        QFETCH(QString, expected);
        PollFolder f;
        QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("etc")));
        f.write(QStringLiteral("etc/poll.conf"), "# site\n" + line + "\n");
        expected.replace(QLatin1String("CONF"), f.path(QStringLiteral("etc")))
            .replace(QLatin1String("HOME"), QDir::homePath());
        // Started from another folder, as a service is.
        const QString was = QDir::currentPath();
        // The working folder is moved somewhere else to show that the config's relative paths do
        // not depend on it, and it is restored right after the parse, before any check could
        // return early.
        QDir::setCurrent(QDir::tempPath());
        const auto parsed
            = pollarguments::parse({ QStringLiteral("--config"), f.path(QStringLiteral("etc/poll.conf")) },
                                   f.path(QStringLiteral("etc")));
        QDir::setCurrent(was);
        const auto *m = std::get_if<pollarguments::Mistake>(&parsed);
        QVERIFY2(!m, m ? qPrintable(m->text) : "");
        const PollSettings &s = std::get<PollSettings>(parsed);
        // Each setting is mapped to the field it fills, so a single comparison serves every row.
        const QMap<QString, QString> got {
            { "csv", s.outputs.csvPath },
            { "prometheus", s.outputs.prometheusPath },
            { "folder", s.folder },
            { "sensor", s.outputs.sensors.isEmpty() ? QString() : s.outputs.sensors[0].name }
        };
        QCOMPARE(got.value(setting), setting == QLatin1String("sensor") ? expected.trimmed() : expected);

        // On the command line a relative path stays the working folder's, as every program takes it.
        const auto given
            = pollarguments::parse({ QStringLiteral("--csv"), QStringLiteral("h.csv") }, f.dir.path());
        // On the command line the relative path is left exactly as given.
        QCOMPARE(std::get<PollSettings>(given).outputs.csvPath, QStringLiteral("h.csv"));
    }

    // The chart takes its units from the command line, or else from the config file's setting.
    void chartUnitsFromTheConfigFile_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QStringList>("arguments");
        // A row that expects a mistake gives the end of the message; otherwise it gives the units.
        QTest::addColumn<QString>("result"); // "si", "customary", or the mistake's end
        QTest::newRow("default") << QByteArray() << QStringList {} << "customary";
        QTest::newRow("the file's") << QByteArray("csv = h.csv\nunits = si\n") << QStringList {} << "si";
        QTest::newRow("the command line wins")
            << QByteArray("units = si\n") << QStringList { "--units", "customary" } << "customary";
        // A wrong units value in the file fails the chart command too, and the message names the
        // file and line.
        QTest::newRow("wrong in the file")
            << QByteArray("\nunits = kelvin\n") << QStringList {}
            << "poll.conf:2: --units kelvin: the units are si or customary (see kelvarn-poll --help)";
        QTest::newRow("bad line elsewhere")
            << QByteArray("colour = red\n") << QStringList {} << "poll.conf:1: unknown setting 'colour'";
    }
    void chartUnitsFromTheConfigFile()
    {
        QFETCH(QByteArray, config);
        QFETCH(QStringList, arguments);
        QFETCH(QString, result);
        PollFolder f;
        if (!config.isEmpty()) {
            QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("config/kelvarn")));
            f.write(QStringLiteral("config/kelvarn/poll.conf"), config);
        }
        const auto parsed
            = pollarguments::parse(QStringList { "chart", "h.csv", "-o", "c.png" } + arguments, f.dir.path());
        // A mistake must end with the expected text, and the test stops there.
        if (const auto *m = std::get_if<pollarguments::Mistake>(&parsed)) {
            QVERIFY2(m->text.endsWith(result), qPrintable(m->text));
            return;
        }
        QCOMPARE(std::get<pollarguments::Chart>(parsed).units,
                 result == QLatin1String("si") ? Units::Si : Units::Customary);
        // Fails a row that expected a mistake but parsed without one.
        QVERIFY(result == QLatin1String("si") || result == QLatin1String("customary"));
    }

    // A --limit on the command line replaces the file's limit for that sensor only, by name or NID:UID; a
    // --sensor there chooses afresh.
    void commandLineLimitBesideTheFiles_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // An empty string means no upper bound; otherwise it is the number followed by F or C.
        QTest::addColumn<QString>("storeHigh"); // Cold Store's upper bound, as the limit gives it
        QTest::addColumn<QString>("pumpHigh");
        QTest::newRow("the file's") << QStringList {} << "5C"
                                    << "95F";
        QTest::newRow("by name") << QStringList { "--limit", "Cold Store:..0C" } << "0C"
                                 << "95F";
        // 17:12 is NID 17, UID 12, which is Cold Store, so its limit becomes ..1C.
        QTest::newRow("by NID:UID") << QStringList { "--limit", "17:12:..1C" } << "1C"
                                    << "95F";
        // A limit for a sensor named Shed leaves both of the file's limits in place.
        QTest::newRow("another sensor") << QStringList { "--limit", "Shed:..2C" } << "5C"
                                        << "95F";
        QTest::newRow("both") << QStringList { "--limit", "5:45:..90F", "--limit", "Cold Store:..3C" } << "3C"
                              << "90F";
    }
    void commandLineLimitBesideTheFiles()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, storeHigh);
        QFETCH(QString, pumpHigh);
        PollFolder f;
        f.write(QStringLiteral("poll.conf"), "limit = Cold Store:-5C..5C\nlimit = \"Pump House:..95F\"\n");
        const auto parsed = pollarguments::parse(
            QStringList { "--config", f.path(QStringLiteral("poll.conf")) } + arguments, f.dir.path());
        const auto *m = std::get_if<pollarguments::Mistake>(&parsed);
        QVERIFY2(!m, m ? qPrintable(m->text) : "");
        const Limits &limits = std::get<PollSettings>(parsed).outputs.limits;
        // Formats a sensor's upper bound as, for example, "5C", or returns an empty string when no
        // limit or upper bound exists.
        const auto high = [&](const char *name, const char *nid, const char *uid) {
            const Limit *l = limits.of(name, nid, uid);
            return l && l->high ? QString::number(l->high->value) + (l->high->fahrenheit ? "F" : "C")
                                : QString();
        };
        QCOMPARE(high("Cold Store", "17", "12"), storeHigh);
        QCOMPARE(high("Pump House", "5", "45"), pumpHigh);
        // The file's lower bound goes with its limit: a replaced limit is replaced whole.
        QCOMPARE(limits.of("Cold Store", "17", "12")->low.has_value(), storeHigh == QLatin1String("5C"));
    }

    // --ports takes a device's path for the COM number the port map gives it.
    void portsByDevicePath()
    {
        PollFolder f;
        QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("map")));
        QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("dev/serial/by-id")));
        f.write(QStringLiteral("dev/ttyUSB0"), "");
        f.write(QStringLiteral("dev/ttyUSB1"), "");
        QVERIFY(QFile::link(f.path(QStringLiteral("dev/ttyUSB0")),
                            f.path(QStringLiteral("dev/serial/by-id/usb-FTDI-if00"))));
        // The map entry COM5 links to the by-id name, which links to ttyUSB0, so either path
        // resolves to COM5.
        QVERIFY(QFile::link(f.path(QStringLiteral("dev/serial/by-id/usb-FTDI-if00")),
                            f.path(QStringLiteral("map/COM5"))));
        qputenv("KELVARN_PORTS", QFile::encodeName(f.path(QStringLiteral("map"))));
        // The destructor unsets KELVARN_PORTS on every way out of the test, including a failed
        // check.
        struct Restore {
            ~Restore() { qunsetenv("KELVARN_PORTS"); }
        } restore;

        QString why;
        // By its kernel name or its stable name, beside COM numbers, once each.
        QCOMPARE(portchoice::parse(f.path(QStringLiteral("dev/ttyUSB0")) + ",COM3, "
                                       + f.path(QStringLiteral("dev/serial/by-id/usb-FTDI-if00")) + ",5",
                                   &why),
                 (QList<int> { 5, 3 }));
        // ttyUSB1 exists, but no map entry leads to it.
        QVERIFY(!portchoice::parse(f.path(QStringLiteral("dev/ttyUSB1")), &why));
        QVERIFY2(why.contains(QLatin1String("ttyUSB1: no COM number names this device")), qPrintable(why));
        QVERIFY(!portchoice::parse(QStringLiteral("/dev/kelvarn-none"), &why));
        QCOMPARE(why, QStringLiteral("/dev/kelvarn-none: no such device"));
        // COM0 is refused as a port.
        QVERIFY(!portchoice::parse(QStringLiteral("COM0"), &why));

        const auto parsed
            = pollarguments::parse({ "--ports", f.path(QStringLiteral("dev/ttyUSB0")) }, f.dir.path());
        QCOMPARE(std::get<PollSettings>(parsed).ports, QList<int> { 5 });
    }

    // The poller's folders include only the folders below them: a file that reaches up (an output that
    // needs the engine, the command line the other way round) would tie the layers into a knot again.
    void includesGoOnlyDownward()
    {
        // Each folder may include only folders at or before its own place in this list.
        const QStringList order { "run", "readings", "history", "output", "round", "setup", "cli" };
        const QDir poll(QStringLiteral(KELVARN_SOURCE_DIR "/src/poll"));
        QVERIFY(poll.exists());
        // The capture is the folder name after "poll/" in a quoted include.
        static const QRegularExpression include(QStringLiteral("^#include \"poll/([a-z]+)/"),
                                                QRegularExpression::MultilineOption);
        int checked = 0;
        for (const QString &folder : order) {
            const QDir dir(poll.filePath(folder));
            const QStringList files = dir.entryList({ "*.h", "*.cpp" }, QDir::Files);
            QVERIFY2(!files.isEmpty(), qPrintable(folder));
            for (const QString &name : files) {
                QFile file(dir.filePath(name));
                QVERIFY(file.open(QIODevice::ReadOnly));
                const QString text = QString::fromUtf8(file.readAll());
                for (auto m = include.globalMatch(text); m.hasNext();) {
                    const QString target = m.next().captured(1);
                    // indexOf returns -1 for a folder that is not in the list, so including an
                    // unknown folder also fails.
                    QVERIFY2(order.indexOf(target) >= 0 && order.indexOf(target) <= order.indexOf(folder),
                             qPrintable(folder + '/' + name + " includes " + target + '/'));
                    ++checked;
                }
            }
        }
        // Requiring more than 50 checked includes catches a pattern that silently matches nothing.
        QVERIFY(checked > 50);
        // Every folder is in the order: a new one has to be given its place.
        QCOMPARE(poll.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), order.size());
    }

    void chartCommandNeedsNoDisplay()
    {
        PollFolder f;
        f.write(QStringLiteral("h.csv"), history::kHeader + "\n" + roundRows("2026-12-13T09:30:00+01:00"));
        QProcess p;
        // Without these variables there is no display or forced platform, so the chart must be
        // drawn without one.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        p.setProcessEnvironment(env);
        p.start(pollProgram(),
                { QStringLiteral("chart"), f.path(QStringLiteral("h.csv")), QStringLiteral("-o"),
                  f.path(QStringLiteral("c.svg")) });
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 0);
        // The output file must contain SVG markup.
        QVERIFY(f.read(QStringLiteral("c.svg")).contains("<svg"));
    }
};

// Runs every private slot of TestPoll, feeding each test the rows from its _data slot and calling
// init before each one.
QTEST_MAIN(TestPoll)
#include "tst_poll.moc"
