// The terminal's log capture, text file transmission, dialing and line property commands.
#include "boxedsession.h"
#include "common/prompter.h"
#include "fakeserialport.h"
#include "ptypeer.h"
#include "scriptedprompter.h"
#include "sim/controllersim.h"
#include "termfolder.h"
#include "terminal/frmCancelSend.h"
#include "terminal/frmTerminal.h"
#include "terminal/terminalsession.h"
#include "termwindow.h"

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <sys/resource.h>

namespace {

// Transmit Text File, waiting for the transmission to end.
void transmit(frmTerminal &w)
{
    // The program's own event loop, without the pauses of a test's wait.
    QEventLoop sending;
    TerminalSession &session = w.session();
    QObject::connect(&session, &TerminalSession::stateChanged, &sending, [&](const TerminalState &state) {
        if (state.transmitting.isEmpty())
            sending.quit();
    });
    w.transmitTextFile();
    if (session.transmitting())
        sending.exec();
}

} // namespace

class TestTermFiles : public QObject {
    Q_OBJECT
private slots:
    // Yes empties an existing file, No appends after its last byte, Cancel shows the dialog again.
    void openLog_data()
    {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<int>("dialogs");
        QTest::addColumn<QByteArray>("content");
        const int yes = int(Prompter::Answer::Yes), no = int(Prompter::Answer::No),
                  cancel = int(Prompter::Answer::Cancel);
        QTest::newRow("Yes") << QList<int> { yes } << 1 << QByteArray("rx\r\n");
        QTest::newRow("No") << QList<int> { no } << 1 << QByteArray("old\r\nrx\r\n");
        QTest::newRow("Cancel, then No") << QList<int> { cancel, no } << 2 << QByteArray("old\r\nrx\r\n");
    }
    void openLog()
    {
        QFETCH(QList<int>, answers);
        QFETCH(int, dialogs);
        QFETCH(QByteArray, content);
        TermFolder folder;
        ScriptedPrompter prompts;
        const QString log = folder.path("session.log");
        writeFile(log, "old\r\n");
        for (int a : answers) {
            prompts.answers.enqueue(Prompter::Answer(a));
            prompts.files.enqueue(log);
        }
        auto *port = new FakeSerialPort;
        frmTerminal w(port);
        w.session().togglePort();
        w.openLogFile();
        QCOMPARE(prompts.dialogs.size(), dialogs);
        QCOMPARE(prompts.dialogs[0].title, QStringLiteral("Open Communications Log File"));
        QCOMPARE(prompts.dialogs[0].filter, QStringLiteral("Log Files (*.LOG)|*.log|All Files (*.*)|*.*"));
        QCOMPARE(prompts.dialogs[0].defaultSuffix, QStringLiteral("LOG"));
        QCOMPARE(prompts.asked[1].text, "Replace existing file - " + log + "?");
        QCOMPARE(prompts.asked[1].buttons, Prompter::Buttons::YesNoCancel);
        QCOMPARE(prompts.asked[1].icon, Prompter::Icon::Question);
        QCOMPARE(w.windowTitle(), QStringLiteral("Duvessa Terminal - session.log"));
        QVERIFY(!action(w, "mnuOpenLog")->isEnabled() && !button(w, "OpenLogFile")->isEnabled());
        QVERIFY(action(w, "mnuCloseLog")->isEnabled() && button(w, "CloseLogFile")->isEnabled());

        port->rThreshold = 1;
        port->arrive("rx\n\r");
        w.session().closeLogFile();
        QCOMPARE(fileBytes(log), content);
        QCOMPARE(w.windowTitle(), QStringLiteral("Duvessa Terminal"));
        QVERIFY(action(w, "mnuOpenLog")->isEnabled() && !action(w, "mnuCloseLog")->isEnabled());
    }

    // Over a real line, the log holds exactly what the text area gained, across notifications.
    void logMatchesText()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        PtyPeer peer(folder.ports(), 1);
        const QString log = folder.path("new.log");
        prompts.files.enqueue(log);
        frmTerminal w;
        w.session().togglePort();
        w.openLogFile();
        QCOMPARE(prompts.asked.size(), 1); // a new file: no question
        peer.write("line one\r\n");
        QTRY_VERIFY(fileBytes(log).size() == 10);
        peer.write("two\bO\xe9\r");
        QTRY_COMPARE(fileBytes(log), QByteArray("line one\r\ntwO\xe9\r\n"));
        w.close();
        QVERIFY(!action(w, "mnuCloseLog")->isEnabled()); // closing closed the log
    }

    // Chunks of OutBufferSize; the last read asks for one byte past the end, which is not sent.
    void transmitChunks_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("chunks");
        QTest::newRow("1000") << 1000 << QList<int> { 512, 488 };
        QTest::newRow("512") << 512 << QList<int> { 512 };
        QTest::newRow("1024") << 1024 << QList<int> { 512, 512 };
        QTest::newRow("0") << 0 << QList<int> {};
    }
    void transmitChunks()
    {
        QFETCH(int, size);
        QFETCH(QList<int>, chunks);
        TermFolder folder;
        ScriptedPrompter prompts;
        const QString file = folder.path("send.txt");
        writeFile(file, pattern(size));
        prompts.files.enqueue(file);
        auto *port = new FakeSerialPort;
        frmTerminal w(port);
        QCOMPARE(port->outBufferSize, qint16(4096));
        port->outBufferSize = 512;
        w.session().togglePort();
        transmit(w);
        QList<int> sizes;
        for (const QByteArray &c : port->writes)
            sizes << int(c.size());
        QCOMPARE(sizes, chunks);
        QCOMPARE(port->sent, pattern(size));
        QCOMPARE(prompts.dialogs[0].title, QStringLiteral("Send Text File"));
        QCOMPARE(prompts.dialogs[0].filter, QStringLiteral("Text Files (*.TXT)|*.txt|All Files (*.*)|*.*"));
        QVERIFY(action(w, "mnuSendText")->isEnabled() && button(w, "TransmitTextFile")->isEnabled());
        QVERIFY(!w.session().transmitting());
        QVERIFY(prompts.asked.size() == 1); // the dialog only
    }

    // A file of several chunks reaches the far end complete and in order; the text area stays as it was.
    void transmitOverPty()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        PtyPeer peer(folder.ports(), 1);
        const QString file = folder.path("big.txt");
        const QByteArray bytes = pattern(300000);
        writeFile(file, bytes);
        prompts.files.enqueue(file);
        frmTerminal w;
        w.session().togglePort();
        QByteArray got;
        QTimer reader;
        connect(&reader, &QTimer::timeout, this, [&] { got += peer.read(); });
        reader.start(1);
        transmit(w);
        QTRY_COMPARE(got.size(), bytes.size());
        QVERIFY(got == bytes);
        QVERIFY(
            w.findChild<QWidget *>(QStringLiteral("txtTerm"))->property("plainText").toString().isEmpty());
    }

    // Cancel while the far end has stopped reading: the transmission ends after the chunk in progress,
    // Transmit Text File comes back and the window hides.
    void transmitCancel()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        PtyPeer peer(folder.ports(), 1);
        const QString file = folder.path("big.txt");
        writeFile(file, pattern(4 * 1024 * 1024));
        prompts.files.enqueue(file);
        frmTerminal w;
        w.show();
        w.session().togglePort();
        frmCancelSend *cancel = nullptr;
        QTimer::singleShot(300, this, [&] {
            cancel = w.findChild<frmCancelSend *>();
            QVERIFY(cancel && cancel->isVisible());
            QCOMPARE(cancel->windowTitle(), QStringLiteral("Duvessa Terminal"));
            QCOMPARE(cancel->findChild<QLabel *>(QStringLiteral("Label1"))->text(),
                     "Transmitting Text File - " + file);
            QVERIFY(!action(w, "mnuSendText")->isEnabled());
            QTest::keyClick(cancel, Qt::Key_Escape);
        });
        transmit(w);
        QVERIFY(cancel && !cancel->isVisible());
        QVERIFY(action(w, "mnuSendText")->isEnabled());
        QVERIFY(!w.session().transmitting());
        const QByteArray got = peer.readAtLeast(1);
        QVERIFY(got.size() > 0 && got.size() < 4 * 1024 * 1024);
        QCOMPARE(got, pattern(got.size()));
    }

    // A missing file: " not found!" and the dialog again. A port closed mid-way: the refusal, the clean-up.
    void transmitFailures()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        const QString file = folder.path("send.txt");
        writeFile(file, pattern(5000));
        prompts.files = QQueue<QString>();
        prompts.files.enqueue(folder.path("missing.txt"));
        prompts.files.enqueue(file);
        auto *port = new FakeSerialPort;
        port->outBufferCount = 5; // the line never drains until the port is gone
        frmTerminal w(port);
        w.session().togglePort();
        QTimer::singleShot(100, this, [&] { port->open = false; });
        transmit(w);
        QCOMPARE(prompts.texts(),
                 QStringList({ "", folder.path("missing.txt") + " not found!", "",
                               "Operation valid only when the port is open" }));
        QCOMPARE(port->writes.size(), 1);
        QVERIFY(action(w, "mnuSendText")->isEnabled());
        QVERIFY(!w.session().transmitting());
    }

    // The device goes away in the middle of a transmission: the operator is told once (in a box, the
    // terminal not waiting for the device), the transmission ends and cleans up, and the window follows
    // the closed port.
    void unpluggedDuringTransmission()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        auto peer = std::make_unique<PtyPeer>(folder.ports(), 1);
        const QString file = folder.path("big.txt");
        writeFile(file, pattern(8 * 1024 * 1024));
        prompts.files.enqueue(file);
        frmTerminal w;
        w.session().setReconnect(false);
        w.session().togglePort();
        QTimer::singleShot(200, this, [&] { peer->hangUp(); }); // the far end stopped reading, then went
        transmit(w);
        QTRY_VERIFY(!w.session().port().PortOpen());
        QTest::qWait(100);
        QCOMPARE(prompts.asked.size(), 2); // the file dialog and the one report of the loss
        QVERIFY(!w.session().transmitting());
        QVERIFY(action(w, "mnuSendText")->isEnabled()); // the clean-up gives the command back, as ever
        QVERIFY(!w.findChild<frmCancelSend *>()->isVisible());
        QVERIFY(!action(w, "mnuOpen")->isChecked());
    }

    // ... and while the closing waits for the output to drain: the closing goes on, told once.
    void unpluggedWhileClosing()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        auto peer = std::make_unique<PtyPeer>(folder.ports(), 1);
        BoxedSession session;
        QSignalSpy ended(&session, &TerminalSession::ended);
        session.togglePort();
        session.port().Output(pattern(2 * 1024 * 1024)); // more than the line takes while nobody reads
        QVERIFY(session.port().OutBufferCount() > 0);
        QTimer::singleShot(100, this, [&] { peer->hangUp(); });
        session.close();
        QVERIFY(ended.isEmpty());
        QTRY_COMPARE(ended.size(), 1);
        QTest::qWait(50);
        QCOMPARE(prompts.asked.size(), 1); // the one report of the loss
        QVERIFY(!session.awaitingDevice()); // a closing terminal waits for no device
    }

    // A flood without line ends, with NUL and 0xFF bytes: the text area stays within its bound and shows
    // the bytes as the code page gives them.
    void floodWithoutLineEnds()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        PtyPeer peer(folder.ports(), 1);
        frmTerminal w;
        auto *txt = w.findChild<QPlainTextEdit *>(QStringLiteral("txtTerm"));
        w.session().togglePort();
        QByteArray chunk(1000, 'x');
        chunk[10] = '\0';
        chunk[20] = '\xff';
        peer.writeAll(chunk.repeated(200));
        QTRY_VERIFY(txt->toPlainText().endsWith(QString::fromLatin1(chunk.right(30))));
        QVERIFY(txt->toPlainText().size() <= 16000 + 4096);
        QVERIFY(txt->toPlainText().contains(QChar(0xFF)));
        QVERIFY(prompts.asked.isEmpty());
    }

    // The log's disk fills: Retry/Cancel is asked; Cancel closes the log, the text area keeps everything.
    void logOnFullDisk()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        auto *port = new FakeSerialPort;
        frmTerminal w(port);
        w.session().togglePort();
        prompts.files.enqueue(folder.path("full.log"));
        w.openLogFile();
        port->rThreshold = 1;
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old {};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = 100;
        setrlimit(RLIMIT_FSIZE, &small);
        prompts.script({ Prompter::Answer::Retry, Prompter::Answer::Cancel });
        port->arrive(QByteArray(80, 'a'));
        port->arrive(QByteArray(80, 'b'));
        setrlimit(RLIMIT_FSIZE, &old);
        QCOMPARE(prompts.asked.size(), 3); // the dialog, then Retry and Cancel for the second text
        QCOMPARE(prompts.asked[1].buttons, Prompter::Buttons::RetryCancel);
        // The system's own words at every Retry, although part of the text went in before the refusal.
        QCOMPARE(prompts.asked[1].text, qt_error_string(EFBIG));
        QCOMPARE(prompts.asked[2].text, qt_error_string(EFBIG));
        QCOMPARE(fileBytes(folder.path("full.log")), QByteArray(80, 'a')); // nothing half-written
        QVERIFY(!action(w, "mnuCloseLog")->isEnabled());
        QTRY_COMPARE(w.findChild<QPlainTextEdit *>(QStringLiteral("txtTerm"))->toPlainText(),
                     QString(80, 'a') + QString(80, 'b'));
    }

    // Dial opens a closed port and sends the number; an empty answer does nothing; Hang Up sends "ATH"
    // alone and leaves the port closed.
    void dialAndHangUp()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        PtyPeer peer(folder.ports(), 1);
        frmTerminal w;

        prompts.inputs.enqueue(std::nullopt);
        w.dial();
        QVERIFY(!w.session().port().PortOpen());
        QCOMPARE(prompts.asked[0].text, QStringLiteral("Enter Phone Number:"));
        QCOMPARE(prompts.asked[0].title, QStringLiteral("Dial Number"));

        prompts.inputs.enqueue(QStringLiteral("5550199"));
        button(w, "DialPhoneNumber")->click();
        QCOMPARE(prompts.inputDefaults[0], prompts.inputDefaults[1]); // the default each time, not the last
        QVERIFY(w.session().port().PortOpen());
        QCOMPARE(peer.readAtLeast(13), QByteArray("ATDT5550199\r\n"));
        QVERIFY(action(w, "mnuHangUp")->isEnabled() && action(w, "mnuOpen")->isChecked());

        w.session().hangUp();
        QCOMPARE(peer.readAtLeast(3), QByteArray("ATH"));
        QTest::qWait(50);
        QCOMPARE(peer.read(), QByteArray());
        QVERIFY(!w.session().port().PortOpen());
        QVERIFY(!action(w, "mnuHangUp")->isEnabled() && !action(w, "mnuSendText")->isEnabled());
        QVERIFY(!action(w, "mnuOpen")->isChecked());
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("Status"))->text(), QStringLiteral("Status: "));
        QCOMPARE(prompts.asked.size(), 2); // the two dial boxes: a line without DTR is no failure
    }

    // The README's demo: the simulated modem answers what the operator types, a dial and a hang-up.
    void demoModem()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        ControllerSim modem;
        modem.open(folder.ports(), 1);
        frmTerminal w;
        auto *txt = w.findChild<QPlainTextEdit *>(QStringLiteral("txtTerm"));
        w.session().togglePort();
        QTest::keyClicks(txt, "AT");
        QTest::keyClick(txt, Qt::Key_Return);
        QTRY_COMPARE(txt->toPlainText(), QStringLiteral("AT\n\nOK\n"));
        prompts.inputs.enqueue(QStringLiteral("5550100"));
        w.dial();
        QTRY_VERIFY(txt->toPlainText().endsWith(QStringLiteral("ATDT5550100\n\nCONNECT\n")));
        w.session().hangUp();
        QTRY_COMPARE(modem.received().last(), QByteArray("ATH"));
        QVERIFY(prompts.asked.size() == 1);
    }

    // Hang Up pulses DTR and leaves it as it was; with the port closed the refused output is told once and
    // the window still ends in the closed state.
    void hangUpPulse()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        auto *port = new FakeSerialPort;
        port->dtr = false;
        frmTerminal w(port);
        w.session().togglePort();
        w.session().hangUp();
        QCOMPARE(port->dtrLevels, QList<bool>({ true, false, false }));
        QCOMPARE(port->sent, QByteArray("ATH"));
        QVERIFY(prompts.asked.isEmpty());

        w.session().hangUp();
        QCOMPARE(prompts.texts(), QStringList { "Operation valid only when the port is open" });
        QVERIFY(!action(w, "mnuOpen")->isChecked());
    }

    // The line property boxes: the default offered, the number read from the answer, the failure's text
    // and the old value when it cannot be set.
    void lineProperties_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("answer"); // "<cancel>" for Cancel
        QTest::addColumn<QString>("offered");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("failure");
        QTest::newRow("2.5 -> 2") << "RThreshold"
                                  << "2.5"
                                  << " 1" << 2 << "";
        QTest::newRow("3.5 -> 4") << "RThreshold"
                                  << "3.5"
                                  << " 1" << 4 << "";
        QTest::newRow("abc -> 0") << "SThreshold"
                                  << "abc"
                                  << " 0" << 0 << "";
        QTest::newRow("70000: overflow") << "InputLen"
                                         << "70000"
                                         << " 0" << 0 << "Overflow";
        QTest::newRow("-3 refused") << "RThreshold"
                                    << " -3"
                                    << " 1" << 1 << "Invalid property value";
        QTest::newRow("empty: no change") << "SThreshold"
                                          << ""
                                          << " 0" << 0 << "";
        QTest::newRow("cancel: no change") << "InputLen"
                                           << "<cancel>"
                                           << " 0" << 0 << "";
    }
    void lineProperties()
    {
        QFETCH(QString, property);
        QFETCH(QString, answer);
        QFETCH(QString, offered);
        QFETCH(int, value);
        QFETCH(QString, failure);
        TermFolder folder;
        ScriptedPrompter prompts;
        auto *port = new FakeSerialPort;
        frmTerminal w(port);
        prompts.inputs.enqueue(answer == "<cancel>" ? std::nullopt : std::optional<QString>(answer));
        action(w, qPrintable("mnu" + property))->trigger();
        QCOMPARE(prompts.asked[0].title, property);
        QCOMPARE(prompts.inputDefaults[0], offered);
        const qint16 now = property == "InputLen" ? port->inputLen
            : property == "RThreshold"            ? port->rThreshold
                                                  : port->sThreshold;
        QCOMPARE(int(now), value);
        QCOMPARE(prompts.asked.size(), failure.isEmpty() ? 1 : 2);
        if (!failure.isEmpty())
            QCOMPARE(prompts.asked[1].text, failure);
    }

    void parityReplace_data()
    {
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<QString>("value");
        QTest::newRow("xyz") << std::optional<QString>("xyz") << "x";
        QTest::newRow("empty") << std::optional<QString>("") << "";
        QTest::newRow("cancel") << std::optional<QString>() << "";
    }
    void parityReplace()
    {
        QFETCH(std::optional<QString>, answer);
        QFETCH(QString, value);
        TermFolder folder;
        ScriptedPrompter prompts;
        auto *port = new FakeSerialPort;
        frmTerminal w(port);
        prompts.inputs.enqueue(answer);
        action(w, "mnuParRep")->trigger();
        QCOMPARE(prompts.asked[0].text, QStringLiteral("Enter Replace Character"));
        QCOMPARE(prompts.inputDefaults[0], QStringLiteral("?"));
        QCOMPARE(port->parityReplace, value);
    }

    // DTR twice returns the line and the mark; line states read "CDHolding = True"; a line that cannot
    // report its state says why.
    void lineStates()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        auto *port = new FakeSerialPort;
        frmTerminal w(port);
        w.session().togglePort();
        const bool dtr = port->dtr;
        action(w, "mnuDTREnable")->trigger();
        QCOMPARE(port->dtr, !dtr);
        QCOMPARE(action(w, "mnuDTREnable")->isChecked(), !dtr);
        action(w, "mnuDTREnable")->trigger();
        QCOMPARE(port->dtr, dtr);
        QCOMPARE(action(w, "mnuDTREnable")->isChecked(), dtr);

        port->cd = true;
        action(w, "mnuHCD")->trigger();
        action(w, "mnuHCTS")->trigger();
        w.session().togglePort();
        action(w, "mnuHDSR")->trigger();
        QCOMPARE(prompts.texts(),
                 QStringList({ "CDHolding = True", "CTSHolding = False",
                               "Operation valid only when the port is open" }));
        QCOMPARE(prompts.asked[0].icon, Prompter::Icon::None);
        QCOMPARE(prompts.asked[2].icon, Prompter::Icon::Exclamation);
    }

    // On a pseudo-terminal (no modem lines) the DTR toggle and the line states show the platform's text.
    void noModemLines()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        PtyPeer peer(folder.ports(), 1);
        frmTerminal w;
        w.session().togglePort();
        action(w, "mnuDTREnable")->trigger();
        action(w, "mnuHCD")->trigger();
        QCOMPARE(prompts.asked.size(), 2);
        QVERIFY(!prompts.asked[0].text.isEmpty());
        QCOMPARE(prompts.asked[1].text, prompts.asked[0].text);
        QVERIFY(action(w, "mnuDTREnable")->isChecked() == w.session().port().DTREnable());
    }
};

QTEST_MAIN(TestTermFiles)
#include "tst_termfiles.moc"
