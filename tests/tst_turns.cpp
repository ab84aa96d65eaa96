// The console and the poller taking turns on one controller's port: the console's Update through the real
// windows in this process, the real kelvarn-poll in a child process, the simulated controller on a
// pseudo-terminal answering on this test's event loop.
#include "formcontrols.h"
#include "pollfolder.h"
#include "ports/portturn.h"
#include "registry/sensorlist.h"
#include "scriptedprompter.h"
#include "sensors/sensorcommands.h"
#include "shell/frmMain.h"
#include "shell/frmconstat.h"
#include "simharness.h"
#include "testfolder.h"

#include <QFileSystemWatcher>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kPatienceMs = 30000;
const QString kIncomplete = QStringLiteral("Sensor Update did not Complete.  Possible Communication Problem");
constexpr int kRoundSensors = 12; // the poller's sensors: units 10 to 21 of network 17

bool pollerCommand(const QByteArray &command)
{
    return command.startsWith("AT#I") && !command.startsWith("AT#I007");
}

// The main window with the controller of network 17 on COM4 selected and the sensor with unit ID 7; the
// same folder holds a registry of other sensors of that network for kelvarn-poll, and the turns of this test.
struct Setup {
    QTemporaryDir turns;
    TestFolder folder;
    ControllerSim *sim = nullptr;
    SimHarness sims { folder.ports() };
    ScriptedPrompter prompter;
    frmMain window;
    MainControls ui { window };
    QProcess poller;

    Setup()
    {
        qputenv("KELVARN_TURNS", QFile::encodeName(turns.path()));
        SimOptions o;
        o.sensors.insert(7, SimSensor { "1", "2231" });
        std::vector<SensorRecord> registry;
        for (int unit = 10; unit < 10 + kRoundSensors; ++unit) {
            o.sensors.insert(unit, SimSensor { "0", "2457" });
            registry.push_back(pollSensor(QByteArray::number(unit).constData(), "17", "Probe"));
        }
        sim = &sims.add(4, o);
        folder.write(QStringLiteral("sensorbase.txt"), sensorbase::format(registry));
        folder.write(QStringLiteral("temptransfer.txt"), pollFixtureTable());
        QDir(folder.dir.path()).mkdir(QStringLiteral("run"));
        QFile::setPermissions(folder.path(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        globals::TempTable.exists = true;
        globals::TempTable.rows = { { 2500, -40 }, { 1300, 23 }, { 1200, 24 } };
        globals::TempTableLoaded = true;
        globals::Sensors.assign({ SensorRecord { "7", "17", "North" } });
        FillSensorList(ui.lstsensors);
        ui.lstC->addItem(QStringLiteral("Network ID: 017 (Com4)"));
        ui.lstC->setCurrentRow(0);
        ui.lbluid->setText(QStringLiteral("---"));
        window.show();
    }
    ~Setup()
    {
        if (poller.state() != QProcess::NotRunning) {
            poller.kill();
            poller.waitForFinished(kPatienceMs);
        }
        qunsetenv("KELVARN_TURNS");
    }

    frmconstat *status() { return window.sensorCommands().statusWindow(); }
    QLabel *turnLabel() { return status() ? status()->findChild<QLabel *>("lblportturn") : nullptr; }

    // One round of kelvarn-poll over the folder's registry on COM4, its lock and state in the folder.
    void startPoller()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.path(QStringLiteral("run")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), folder.path(QStringLiteral("state")));
        poller.setProcessEnvironment(env);
        poller.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kelvarn-poll"),
                     { QStringLiteral("--folder"), folder.dir.path(), QStringLiteral("--ports"),
                       QStringLiteral("COM4") });
        QVERIFY2(poller.waitForStarted(kPatienceMs), qPrintable(poller.errorString()));
    }

    // The poller's round once over: its table's sensor rows, each simplified.
    QStringList pollerRows()
    {
        if (!QTest::qWaitFor([this] { return poller.state() == QProcess::NotRunning; }, kPatienceMs))
            return { QStringLiteral("still running") };
        const QString err = QString::fromUtf8(poller.readAllStandardError());
        if (!err.isEmpty())
            return { QStringLiteral("stderr: ") + err };
        QStringList rows = QString::fromUtf8(poller.readAllStandardOutput()).split(QLatin1Char('\n'));
        rows = rows.mid(2); // the round's line and the heading
        rows.removeAll(QString());
        for (QString &r : rows)
            r = r.simplified();
        return rows;
    }

    static QStringList allRead()
    {
        QStringList rows;
        for (int unit = 10; unit < 10 + kRoundSensors; ++unit)
            rows << QStringLiteral("Probe %1 17 COM4 OK 77 25 ok").arg(unit);
        return rows;
    }

    // The console's Update came through whole.
    void verifyUpdated()
    {
        QCOMPARE(prompter.texts(), QStringList());
        QCOMPARE(ui.lbluid->text(), QStringLiteral("007"));
        QCOMPARE(ui.lblbatstat->text(), QStringLiteral("LOW"));
        QVERIFY(!status());
    }
};

} // namespace

class TestTurns : public QObject {
    Q_OBJECT
private slots:
    // An Update clicked while kelvarn-poll reads the same controller waits, telling for what, gets the
    // port after the poller's current sensor, and succeeds; the round goes on behind it and reads every
    // sensor.
    void updateDuringARoundWaitsForOneSensor()
    {
        Setup s;
        QByteArray held; // the poller's third sensor's battery request, answered once the console waits
        QString waitingText;
        bool clicked = false;
        // Once the console stands in line for the port, the status window is looked at as the operator
        // would, and the poller's request is answered.
        QFileSystemWatcher line({ s.turns.path() });
        QObject::connect(&line, &QFileSystemWatcher::directoryChanged, [&] {
            QLabel *label = s.turnLabel();
            if (!label || !label->isVisible() || held.isEmpty())
                return;
            waitingText = label->text();
            saveScreenshot(s.status(), QStringLiteral("frmconstat-waiting-for-turn"));
            s.sim->write(s.sim->answerFor(std::exchange(held, QByteArray())));
        });
        s.sim->setResponder([&](const QByteArray &command) -> std::optional<QByteArray> {
            if (command != "AT#I012D0?" || clicked)
                return std::nullopt;
            held = command;
            clicked = true;
            QTimer::singleShot(0, [&] { s.ui.cmdSrefresh->click(); });
            return QByteArray();
        });
        bool hiddenDuringExchange = false;
        QObject::connect(s.sim, &ControllerSim::commandReceived, [&](const QByteArray &command) {
            if (command == "AT#I007D0?")
                hiddenDuringExchange = s.turnLabel() && !s.turnLabel()->isVisible();
        });

        s.startPoller();
        QCOMPARE(s.pollerRows(), Setup::allRead());
        QVERIFY(clicked);
        s.verifyUpdated();
        QCOMPARE(waitingText, QStringLiteral("COM4 is busy with kelvarn-poll; waiting"));
        QVERIFY(hiddenDuringExchange);

        // The poller finished its current sensor before handing over, and the round was not over then.
        const QByteArrayList lines = s.sim->received();
        const qsizetype battery = lines.indexOf("AT#I007D0?"), temperature = lines.indexOf("AT#I007A0?");
        QVERIFY(battery > 0 && temperature > battery);
        QCOMPARE(lines.mid(lines.indexOf("AT#I012D0?"), battery - lines.indexOf("AT#I012D0?")),
                 QByteArrayList({ "AT#I012D0?", "AT#I012A0?" }));
        // Between its two exchanges the console waits at most for one of the poller's sensors.
        QVERIFY2(temperature - battery <= 3,
                 lines.mid(battery, temperature - battery + 1).join(' ').constData());
        QVERIFY(std::any_of(lines.begin() + temperature, lines.end(), pollerCommand));
    }

    // A round that finds the port in a console's exchange waits for it rather than calling the port in
    // use, and never writes into that exchange.
    void pollerWaitsForAConsoleExchange()
    {
        Setup s;
        QByteArray held;
        bool answered = false;
        QFileSystemWatcher line({ s.turns.path() }); // the console is answered once the poller waits
        QObject::connect(&line, &QFileSystemWatcher::directoryChanged, [&] {
            const QList<PortTurn::Party> waiting = PortTurn(s.sim->devicePath()).waiters();
            if (answered || held.isEmpty() || waiting.isEmpty()
                || waiting.first().pid != s.poller.processId())
                return;
            answered = true;
            s.sim->write(s.sim->answerFor(held));
        });
        s.sim->setResponder([&](const QByteArray &command) -> std::optional<QByteArray> {
            if (command != "AT#I007D0?" || !held.isEmpty())
                return std::nullopt;
            held = command;
            s.startPoller();
            return QByteArray();
        });

        s.ui.cmdSrefresh->click();
        s.verifyUpdated();
        QCOMPARE(s.pollerRows(), Setup::allRead());
        const QByteArrayList lines = s.sim->received();
        QCOMPARE(lines.first(), QByteArray("AT#I007D0?"));
        QCOMPARE(lines.value(1),
                 QByteArray("AT")); // the poller's probe, once the console's exchange was over
    }

    // Cancel ends the wait for the port's turn as it ends an exchange, and so do Esc and the close box;
    // nothing is written, and the console leaves the line.
    void cancelEndsTheWaitForTheTurn_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "Cancel";
        QTest::newRow("Esc") << "Esc";
        QTest::newRow("close box") << "close";
    }
    void cancelEndsTheWaitForTheTurn()
    {
        QFETCH(QString, how);
        Setup s;
        // A poller's turn, held in this process under its name.
        const QString name = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral("kelvarn-poll"));
        PortTurn poller(s.sim->devicePath());
        QVERIFY(poller.tryTake());
        QCoreApplication::setApplicationName(name);

        QString waitingText;
        QObject::connect(&poller, &PortTurn::wanted, [&] {
            QTimer::singleShot(0, [&] {
                QVERIFY(s.turnLabel() && s.turnLabel()->isVisible());
                waitingText = s.turnLabel()->text();
                if (how == QLatin1String("Cancel")) {
                    s.status()->findChild<QPushButton *>("Command1")->click();
                } else if (how == QLatin1String("Esc")) {
                    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                    QCoreApplication::sendEvent(s.status(), &esc);
                } else {
                    s.status()->close();
                }
            });
        });
        s.ui.cmdSrefresh->click();

        QCOMPARE(waitingText, QStringLiteral("COM4 is busy with kelvarn-poll; waiting"));
        QCOMPARE(s.sim->received(), QByteArrayList());
        QCOMPARE(s.prompter.texts(), QStringList { kIncomplete });
        QCOMPARE(s.ui.lbluid->text(), QStringLiteral("---"));
        QVERIFY(!s.status());
        QVERIFY(poller.held());
        QVERIFY(!poller.othersWaiting());
    }

    // A device that a program not of ours holds (picocom, flock(1)) is not waited for, even while one of
    // ours has the turn: the Update fails at once as before, nothing written.
    void foreignHolderIsNotWaitedFor()
    {
        Setup s;
        QProcess holder;
        holder.start(QStringLiteral("flock"),
                     { s.sim->devicePath(), QStringLiteral("sleep"), QStringLiteral("60") });
        QVERIFY(holder.waitForStarted(kPatienceMs));
        QTRY_VERIFY_WITH_TIMEOUT(PortTurn(s.sim->devicePath()).request() == PortTurn::Outcome::InUse,
                                 kPatienceMs);
        const QString name = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral("kelvarn-poll"));
        PortTurn poller(s.sim->devicePath());
        QVERIFY(poller.tryTake());
        QCoreApplication::setApplicationName(name);
        // Were it to wait, the test would not hang: the operator gives up after a while.
        bool waited = false;
        QObject::connect(&poller, &PortTurn::wanted, [&] {
            waited = true;
            QTimer::singleShot(0, [&] { s.status()->findChild<QPushButton *>("Command1")->click(); });
        });
        s.ui.cmdSrefresh->click();
        holder.kill();
        holder.waitForFinished(kPatienceMs);
        QVERIFY(!waited);
        QCOMPARE(s.sim->received(), QByteArrayList());
        QCOMPARE(s.prompter.texts(), QStringList { kIncomplete });
    }
};

QTEST_MAIN(TestTurns)
#include "tst_turns.moc"
