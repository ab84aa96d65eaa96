// The terminal's session without its window: the wait before closing, the file transmission's limits, the
// saved values it refuses, the device that comes back, the display options; and the boxes' Esc.
#include "common/prompter.h"
#include "devicefolder.h"
#include "fakeserialport.h"
#include "scriptedprompter.h"
#include "statelog.h"
#include "termfolder.h"
#include "terminal/frmProperties.h"
#include "terminal/frmTerminal.h"
#include "terminal/terminalsession.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <sys/stat.h>

namespace {

void writeFile(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile f(path);
    QVERIFY(f.open(mode));
    f.write(bytes);
}

QByteArray pattern(qsizetype n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char('A' + i % 23);
    return b;
}

} // namespace

class TestTermSession : public QObject {
    Q_OBJECT
private slots:
    // A second close while the closing wait asks "Data cannot be sent" starts no second wait: after Abort
    // nothing more is asked and the terminal stays.
    void oneCloseAtATime()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        QDateTime now = QDateTime::currentDateTime();
        QTimer clockDriver; // ten seconds pass every 30 ms
        connect(&clockDriver, &QTimer::timeout, this, [&] { now = now.addSecs(11); });
        clockDriver.start(30);
        auto *port = new FakeSerialPort;
        TerminalSession session(port);
        session.setClock([&] { return now; });
        QSignalSpy ended(&session, &TerminalSession::ended);
        session.togglePort();
        port->outBufferCount = 10; // never drains

        session.close();
        session.close(); // a second click while the wait runs
        prompts.onMessage = [&](const ScriptedPrompter::Asked &) { session.close(); }; // and while it asks
        prompts.script({ Prompter::Answer::Abort });
        QTRY_COMPARE(prompts.asked.size(), 1);
        QTest::qWait(200);
        QCOMPARE(prompts.asked.size(), 1);
        QVERIFY(ended.isEmpty());
        QVERIFY(port->open);

        // The wait can be started again afterwards, and Ignore ends it: what the line never took is
        // dropped before the port closes, so that closing does not wait for the line a second time.
        QCOMPARE(port->discarded, 0);
        prompts.onMessage = nullptr;
        prompts.script({ Prompter::Answer::Ignore });
        session.close();
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(prompts.asked.size(), 2);
        QVERIFY(!port->open);
        QCOMPARE(port->discarded, 10);
    }

    // Moving the port in Properties ends a transmission first, with its clean-up: the rest of the file
    // never reaches the new device.
    void portMoveEndsTransmission()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        const QString file = folder.path("send.txt");
        writeFile(file, pattern(5000));
        prompts.files.enqueue(file);
        auto *port = new FakeSerialPort;
        port->outBufferCount = 5; // the first chunk has not left yet
        TerminalSession session(port);
        StateLog told(session);
        session.togglePort();
        session.transmit(prompts.files.dequeue()); // the session is given the path
        QTRY_COMPARE(port->writes.size(), 1);
        QVERIFY(session.transmitting());

        TerminalSession::Properties p;
        p.commPort = 2;
        p.settings = QStringLiteral("9600,N,8,1");
        QVERIFY(session.applyProperties(p));
        QVERIFY(!session.transmitting());
        QVERIFY(!told.states.isEmpty() && told.states.last().sendTextAllowed);
        QCOMPARE(port->commPort, qint16(2));
        QVERIFY(port->open);
        port->outBufferCount = 0; // the new device takes everything
        QTest::qWait(100);
        QCOMPARE(port->writes.size(), 1);
        QVERIFY(prompts.asked.isEmpty()); // given its path, the session asked nothing
    }

    // Transmit Text File refuses what is not a regular file (a FIFO would hold the window until a writer
    // came), and sends exactly the bytes the file held when its length was taken.
    void transmitFileLimits()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        const QString fifo = folder.path("pipe");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString file = folder.path("grows.txt");
        writeFile(file, pattern(1000));
        prompts.files.enqueue(fifo);
        prompts.files.enqueue(file);
        auto *port = new FakeSerialPort; // OutBufferSize 512
        port->outBufferCount = 5;
        TerminalSession session(port);
        StateLog told(session);
        session.togglePort();

        session.transmit(prompts.files.dequeue());
        QCOMPARE(prompts.texts(), QStringList { fifo + " is not a regular file" });
        QVERIFY(!session.transmitting());
        QVERIFY(told.states.last().sendTextAllowed);
        QVERIFY(port->writes.isEmpty());

        session.transmit(prompts.files.dequeue());
        QTRY_COMPARE(port->writes.size(), 1);
        writeFile(file, "NEW TEXT", QIODevice::Append); // the file grows during the transmission
        port->outBufferCount = 0;
        QTRY_VERIFY(!session.transmitting());
        QCOMPARE(port->sent, pattern(1000));

        // ... also before its first chunk, when that chunk is the last.
        writeFile(file, pattern(300));
        prompts.files.enqueue(file);
        port->sent.clear();
        session.transmit(prompts.files.dequeue());
        writeFile(file, "NEW TEXT", QIODevice::Append);
        QTRY_VERIFY(!session.transmitting());
        QCOMPARE(port->sent, pattern(300));
    }

    // A line that takes every chunk at once still leaves the event loop its turns: a Cancel seen on the
    // third turn stops the file part way, after whole chunks sent in order.
    void fastLineLeavesTurns()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        const QString file = folder.path("send.txt");
        const QByteArray bytes = pattern(1024 * 1024);
        writeFile(file, bytes);
        prompts.files.enqueue(file);
        auto *port = new FakeSerialPort; // drains at once
        TerminalSession session(port);
        session.togglePort();
        int turns = 0;
        QTimer turn; // zero-time: fires on every turn of the event loop
        connect(&turn, &QTimer::timeout, this, [&] {
            if (session.transmitting() && ++turns == 3)
                session.cancelTransmission();
        });
        turn.start(0);
        session.transmit(prompts.files.dequeue());
        QTRY_VERIFY(!session.transmitting());
        QCOMPARE(turns, 3);
        QVERIFY2(port->sent.size() > 0 && port->sent.size() < bytes.size(),
                 qPrintable(QString::number(port->sent.size())));
        QCOMPARE(port->sent, bytes.left(port->sent.size()));
        QCOMPARE(port->sent.size(), port->writes.size() * port->OutBufferSize());
    }

    // A stored settings value of megabytes is refused at once, with a text a box can show.
    void overLongStoredSettings()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        TermFolder::store("Settings", "9600,n,8,1" + QString(2 * 1024 * 1024, QLatin1Char('1')));
        TermFolder::store("Echo", "True");
        auto *port = new FakeSerialPort;
        TerminalSession session(port);
        session.load();
        QCOMPARE(prompts.asked.size(), 1);
        QVERIFY2(prompts.asked[0].text.size() < 100, qPrintable(prompts.asked[0].text.left(200)));
        QVERIFY(prompts.asked[0].text.startsWith("Invalid port settings: \"9600,n,8,1"));
        QCOMPARE(prompts.asked[0].icon, Prompter::Icon::Exclamation);
        QCOMPARE(port->Settings(), QStringLiteral("9600,n,8,1"));
        QVERIFY(!session.echo()); // the load ended at that check
    }

    // Esc in a box without Cancel answers nothing; in a box with Cancel it is Cancel.
    void escapeInTheRealBoxes_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("answer");
        QTest::newRow("Abort/Retry/Ignore: Esc ignored, Retry clicked")
            << int(Prompter::Buttons::AbortRetryIgnore) << int(Prompter::Answer::Retry);
        QTest::newRow("Retry/Cancel: Esc is Cancel")
            << int(Prompter::Buttons::RetryCancel) << int(Prompter::Answer::Cancel);
    }
    void escapeInTheRealBoxes()
    {
        QFETCH(int, buttons);
        QFETCH(int, answer);
        int escapes = 0;
        QTimer poke; // Esc into the box, three times; then Retry if it is still open
        connect(&poke, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            if (escapes++ < 3) {
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
            box->close(); // the close box answers nothing either
            if (QAbstractButton *retry = box->button(QMessageBox::Retry))
                retry->click();
        });
        poke.start(20);
        const auto got = Prompter::ask({ QStringLiteral("Data cannot be sent"), QString(),
                                         Prompter::Icon::Question, Prompter::Buttons(buttons), 0 });
        QCOMPARE(int(got), answer);
    }

    // The device of the open port goes away and comes back: told once, then reopened on the same number
    // with the same settings, the Status panel says so and the connect clock starts again. Closing the
    // port, or switching the option off, cancels the wait.
    void reconnectWhenTheDeviceReturns()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        DeviceFolder devices;
        const QString id = QStringLiteral("usb-Prolific_PL2303-if00-port0");
        devices.plug(QStringLiteral("ttyUSB0"), id);
        TerminalSession session;
        QVERIFY(session.reconnect()); // on by default
        StateLog told(session);
        session.load();
        session.port().setSettings(QStringLiteral("19200,n,8,1"));
        session.togglePort();
        QVERIFY(session.port().PortOpen());

        devices.unplug(QStringLiteral("ttyUSB0"));
        QTRY_VERIFY(!session.port().PortOpen());
        QTRY_VERIFY(session.awaitingDevice()); // the loss is told after the port has closed
        // Told in the Status panel, with the system's words, and in no box.
        QVERIFY2(told.lastStatus().startsWith(QStringLiteral("Status: Waiting for COM1 to return (")),
                 qPrintable(told.lastStatus()));
        QVERIFY(told.lastStatus().size() > QStringLiteral("Status: Waiting for COM1 to return ()").size());
        QVERIFY(prompts.asked.isEmpty());

        devices.plug(QStringLiteral("ttyUSB3"), id); // back at once, under another kernel name
        QTRY_VERIFY2(session.port().PortOpen(), qPrintable(told.lastStatus()));
        QCOMPARE(session.port().CommPort(), qint16(1));
        QCOMPARE(session.port().Settings(), QStringLiteral("19200,n,8,1"));
        QCOMPARE(told.lastStatus(), QStringLiteral("Status: Reconnected to COM1"));
        QVERIFY(session.connectClock().running());
        QVERIFY(!session.awaitingDevice());
        QVERIFY(prompts.asked.isEmpty());

        // Lost again; the operator's Port Open ends the wait (the device is not there: the open fails).
        devices.unplug(QStringLiteral("ttyUSB3"));
        QTRY_VERIFY(session.awaitingDevice());
        QTRY_VERIFY(!session.devices().present(1));
        session.togglePort();
        QVERIFY(!session.awaitingDevice());
        devices.plug(QStringLiteral("ttyUSB0"), id);
        QTest::qWait(300);
        QVERIFY(!session.port().PortOpen());

        // With the option off, a loss is only told, in a box.
        session.setReconnect(false);
        const qsizetype boxesBefore = prompts.asked.size(); // the failed Port Open above
        session.togglePort();
        QVERIFY2(session.port().PortOpen(), qPrintable(prompts.texts().join(" | ")));
        devices.unplug(QStringLiteral("ttyUSB0"));
        QTRY_VERIFY(!session.port().PortOpen());
        QTRY_COMPARE(prompts.asked.size(), boxesBefore + 1);
        QCOMPARE(prompts.asked.last().icon, Prompter::Icon::Exclamation);
        QTest::qWait(50);
        QVERIFY(!session.awaitingDevice());
    }

    // The same through the real window: the lamp, the check mark and the Status panel follow.
    void reconnectThroughTheWindow()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        DeviceFolder devices;
        const QString id = QStringLiteral("usb-Prolific_PL2303-if00-port0");
        devices.plug(QStringLiteral("ttyUSB0"), id);
        frmTerminal w;
        w.show();
        w.findChild<QAction *>(QStringLiteral("mnuOpen"))->trigger();
        QVERIFY(w.findChild<QAction *>(QStringLiteral("mnuOpen"))->isChecked());

        devices.unplug(QStringLiteral("ttyUSB0"));
        QTRY_VERIFY(!w.findChild<QAction *>(QStringLiteral("mnuOpen"))->isChecked());
        QVERIFY(w.findChild<QLabel *>(QStringLiteral("imgNotConnected"))->isVisible());
        devices.plug(QStringLiteral("ttyUSB0"), id);
        QTRY_VERIFY(w.findChild<QAction *>(QStringLiteral("mnuOpen"))->isChecked());
        QVERIFY(w.findChild<QLabel *>(QStringLiteral("imgConnected"))->isVisible());
        QVERIFY(w.findChild<QAction *>(QStringLiteral("mnuHangUp"))->isEnabled());
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("Status"))->text(),
                 QStringLiteral("Status: Reconnected to COM1"));
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("Settings"))->text(),
                 QStringLiteral("Settings: 9600,n,8,1"));
        QVERIFY(prompts.asked.isEmpty()); // the loss was told in the Status panel

        // Closing the window ends the wait: nothing reopens afterwards.
        devices.unplug(QStringLiteral("ttyUSB0"));
        QTRY_VERIFY(w.session().awaitingDevice());
        QVERIFY(w.close());
        QVERIFY(!w.session().awaitingDevice());
        devices.plug(QStringLiteral("ttyUSB0"), id);
        QTest::qWait(300);
        QVERIFY(!w.session().port().PortOpen());
    }

    // The terminal's own options: reconnect on, timestamps and hex off by default; the dialog shows and
    // saves them under their own keys, and the next start restores them.
    void optionsSaved()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        {
            TerminalSession session(new FakeSerialPort);
            session.load();
            QVERIFY(session.reconnect());
            QVERIFY(!session.timestamps());
            QVERIFY(!session.hex());
            frmProperties d(session);
            auto *reconnect = d.findChild<QCheckBox *>(QStringLiteral("chkReconnect"));
            auto *timestamps = d.findChild<QCheckBox *>(QStringLiteral("chkTimestamps"));
            auto *hex = d.findChild<QCheckBox *>(QStringLiteral("chkHex"));
            QVERIFY(reconnect && timestamps && hex);
            QCOMPARE(reconnect->text(), QStringLiteral("Reconnect when the device returns"));
            QVERIFY(reconnect->isChecked() && !timestamps->isChecked() && !hex->isChecked());
            reconnect->setChecked(false);
            timestamps->setChecked(true);
            hex->setChecked(true);
            d.findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
            QCOMPARE(d.result(), int(QDialog::Accepted));
            QVERIFY(!session.reconnect() && session.timestamps() && session.hex());
        }
        QCOMPARE(TermFolder::stored("Reconnect"), QStringLiteral("False"));
        QCOMPARE(TermFolder::stored("Timestamps"), QStringLiteral("True"));
        QCOMPARE(TermFolder::stored("Hex"), QStringLiteral("True"));
        TerminalSession next(new FakeSerialPort);
        next.load();
        QVERIFY(!next.reconnect() && next.timestamps() && next.hex());
        QVERIFY(prompts.asked.isEmpty());
    }
};

QTEST_MAIN(TestTermSession)
#include "tst_termsession.moc"
