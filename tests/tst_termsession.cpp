// The terminal's session without its window: what it asks and tells (never in a box of its own), the
// commands it takes with paths and numbers, the closes that wait for the line (Port Open, Hang Up, a port
// moved in Properties, a line error's Cancel) and the commands given meanwhile, the wait before the
// program closes, the
// file transmission's limits, the saved values it refuses, the device that comes back, the display
// options; and the boxes' Esc.
#include "boxedsession.h"
#include "common/prompter.h"
#include "devicefolder.h"
#include "fakeserialport.h"
#include "ptypeer.h"
#include "recordingquestions.h"
#include "scriptedprompter.h"
#include "statelog.h"
#include "termfolder.h"
#include "terminal/closingdrain.h"
#include "terminal/frmProperties.h"
#include "terminal/frmTerminal.h"
#include "terminal/terminalsession.h"
#include "terminal/textarea.h"
#include "termwindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

class TestTermSession : public QObject {
    Q_OBJECT
private slots:
    // The session shows no box of its own: each question and notice goes to the questions it was given, in
    // its case, with its text, and the answer is acted on.
    void sessionQuestions()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        using Run = std::function<void(TerminalSession &, FakeSerialPort &, RecordingQuestions &)>;
        using After = std::function<bool(TerminalSession &, FakeSerialPort &)>;
        struct Case {
            const char *name;
            Run run;
            QStringList asked;
            After after; // the answer acted on
        };
        QDateTime now = QDateTime::currentDateTime();
        const auto open = [](TerminalSession &s, FakeSerialPort &) { s.togglePort(); };
        const Case cases[] = {
            { "open refused",
              [](TerminalSession &s, FakeSerialPort &p, RecordingQuestions &) {
                  p.openFailure = QStringLiteral("Port already open");
                  s.togglePort();
              },
              { "failed: Port already open" },
              [](TerminalSession &s, FakeSerialPort &p) { return !p.open && !s.state().open; } },
            { "line error, OK keeps the port",
              [&](TerminalSession &s, FakeSerialPort &p, RecordingQuestions &) {
                  open(s, p);
                  p.fire(SerialPort::ErFrame);
              },
              { "keepPortAfter: Framing Error" },
              [](TerminalSession &s, FakeSerialPort &p) { return p.open && s.state().open; } },
            { "line error, Cancel closes the port",
              [&](TerminalSession &s, FakeSerialPort &p, RecordingQuestions &q) {
                  q.keepPort = false;
                  open(s, p);
                  p.fire(SerialPort::ErOverrun);
              },
              { "keepPortAfter: Overrun Error" },
              [](TerminalSession &s, FakeSerialPort &p) { return !p.open && !s.state().open; } },
            { "a line event asks nothing",
              [&](TerminalSession &s, FakeSerialPort &p, RecordingQuestions &) {
                  open(s, p);
                  p.fire(SerialPort::EvCD);
              },
              {},
              [](TerminalSession &s, FakeSerialPort &) {
                  return s.state().status == QStringLiteral("Status: Change in CD Detected");
              } },
            { "a receipt that cannot be read",
              [](TerminalSession &, FakeSerialPort &p, RecordingQuestions &) {
                  p.fire(SerialPort::EvReceive);
              },
              { "unreadable: Operation valid only when the port is open" },
              [](TerminalSession &, FakeSerialPort &) { return true; } },
            { "log write: Retry, then Cancel closes the log",
              [&](TerminalSession &s, FakeSerialPort &p, RecordingQuestions &q) {
                  q.retries = 1;
                  QVERIFY(s.openLog(folder.path("full.log"), TerminalSession::LogMode::Append));
                  open(s, p);
                  // A file-size limit of nothing: every write is refused.
                  std::signal(SIGXFSZ, SIG_IGN);
                  rlimit old {};
                  getrlimit(RLIMIT_FSIZE, &old);
                  rlimit none = old;
                  none.rlim_cur = 0;
                  setrlimit(RLIMIT_FSIZE, &none);
                  p.arrive("x\r");
                  setrlimit(RLIMIT_FSIZE, &old);
              },
              { "retryLogWrite: " + qt_error_string(EFBIG), "retryLogWrite: " + qt_error_string(EFBIG) },
              [](TerminalSession &s, FakeSerialPort &) {
                  return s.state().log.isEmpty() && s.textArea().text() == QStringLiteral("x\r\n");
              } },
            { "output stuck at closing: Ignore closes",
              [&](TerminalSession &s, FakeSerialPort &p, RecordingQuestions &) {
                  open(s, p);
                  p.outBufferCount = 10;
                  s.close();
                  now = now.addSecs(CloseGate::kDeadlineSecs + 1);
                  QTRY_VERIFY(s.hasEnded());
              },
              { "outputStuck" },
              [](TerminalSession &, FakeSerialPort &p) { return !p.open && p.discarded == 10; } },
            { "output stuck at closing: Abort keeps the terminal",
              [&](TerminalSession &s, FakeSerialPort &p, RecordingQuestions &q) {
                  q.stuck = SessionQuestions::Stuck::Abort;
                  open(s, p);
                  p.outBufferCount = 10;
                  s.close();
                  now = now.addSecs(CloseGate::kDeadlineSecs + 1);
                  QTRY_COMPARE(q.asked.size(), 1);
                  QTest::qWait(3 * CloseGate::kTickMs); // nothing more is asked
              },
              { "outputStuck" },
              [](TerminalSession &s, FakeSerialPort &p) { return p.open && !s.hasEnded(); } },
            { "port lost, reconnect off",
              [&](TerminalSession &s, FakeSerialPort &p, RecordingQuestions &) {
                  s.setReconnect(false);
                  open(s, p);
                  p.lose(QStringLiteral("No such device"));
              },
              { "portLost: No such device" },
              [](TerminalSession &s, FakeSerialPort &) { return !s.state().open && !s.awaitingDevice(); } },
            { "port lost, reconnect on: told in the Status panel only",
              [&](TerminalSession &s, FakeSerialPort &p, RecordingQuestions &) {
                  open(s, p);
                  p.lose(QStringLiteral("No such device"));
              },
              {},
              [](TerminalSession &s, FakeSerialPort &) {
                  return s.awaitingDevice()
                      && s.state().status.startsWith(QStringLiteral("Status: Waiting for COM1 to return"));
              } },
            { "a file that cannot be transmitted",
              [&](TerminalSession &s, FakeSerialPort &p, RecordingQuestions &) {
                  open(s, p);
                  QVERIFY(!s.transmit(folder.path("missing.txt")));
              },
              { "failed: " + folder.path("missing.txt") + " is not a regular file" },
              [](TerminalSession &s, FakeSerialPort &) { return s.state().sendTextAllowed; } },
            { "a line sent with the port closed",
              [](TerminalSession &s, FakeSerialPort &, RecordingQuestions &) { QVERIFY(!s.sendLine("AT")); },
              { "failed: The port is not open" },
              [](TerminalSession &, FakeSerialPort &p) { return p.sent.isEmpty(); } },
        };
        for (const Case &c : cases) {
            auto *port = new FakeSerialPort;
            TerminalSession session(port);
            session.setClock([&] { return now; });
            RecordingQuestions questions;
            session.setQuestions(&questions);
            c.run(session, *port, questions);
            QVERIFY2(
                questions.asked == c.asked,
                qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.name), questions.asked.join(" | "))));
            QVERIFY2(c.after(session, *port), c.name);
        }
        QVERIFY2(prompts.asked.isEmpty(), qPrintable(prompts.texts().join(" | ")));
    }

    // The session's commands take paths and numbers and ask nothing: the log replaced or appended to, a
    // file transmitted, a number dialed.
    void sessionAsksNothing()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        auto *port = new FakeSerialPort;
        BoxedSession session(port);
        StateLog told(session);
        const QString log = folder.path("capture.log");
        writeFile(log, "old");

        QVERIFY(session.openLog(log, TerminalSession::LogMode::Append));
        session.dial(QStringLiteral("0123"));
        QVERIFY(port->open);
        QCOMPARE(port->sent, QByteArray("ATDT0123\r\n"));
        port->arrive("A\r");
        session.closeLogFile();
        QCOMPARE(fileBytes(log), QByteArray("oldA\r\n"));
        QVERIFY(session.openLog(log, TerminalSession::LogMode::Replace));
        port->arrive("B");
        session.closeLogFile();
        QCOMPARE(fileBytes(log), QByteArray("B"));
        QStringList logs;
        for (const TerminalState &s : told.states)
            if (logs.isEmpty() ? !s.log.isEmpty() : s.log != logs.last())
                logs << s.log;
        QCOMPARE(logs, (QStringList { "capture.log", "", "capture.log", "" }));

        const QString file = folder.path("send.txt");
        writeFile(file, "line one\r\nline two\r\n");
        QVERIFY(session.transmit(file));
        QTRY_VERIFY(!session.transmitting());
        QVERIFY(port->sent.endsWith("line one\r\nline two\r\n"));
        session.dial(QString()); // no number: nothing
        QVERIFY(port->sent.endsWith("line two\r\n"));
        QVERIFY2(prompts.asked.isEmpty(), qPrintable(prompts.texts().join(" | ")));

        // What cannot be done is told, and nothing is left half open.
        QVERIFY(!session.openLog(folder.path("no/such/folder/x.log"), TerminalSession::LogMode::Append));
        QVERIFY(session.state().log.isEmpty());
        QVERIFY(!session.transmit(folder.path("missing.txt")));
        QCOMPARE(prompts.asked.size(), 2);
    }

    // Port Open's close lets the line take what the port holds before the port closes, without holding the
    // window: until the output has left, has stopped moving, or the limit has passed, whichever comes
    // first; what the line has not taken by then is dropped. The line takes `perStep` bytes per 50 ms (-1:
    // ten steps of one byte, then none; -2: a second of output leaving while the port's count stays at its
    // ceiling, then all of it).
    void portOpenCloseWaits_data()
    {
        QTest::addColumn<int>("held");
        QTest::addColumn<int>("perStep");
        QTest::addColumn<int>("closedFromMs"); // the clock at the close, from ... to
        QTest::addColumn<int>("closedByMs");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("nothing held: at once") << 0 << 0 << 0 << 0 << false;
        QTest::newRow("drained before the limit") << 30 << 1 << 1500 << 1500 << false;
        QTest::newRow("still moving at the limit")
            << 100 << 1 << ClosingDrain::kLimitMs << ClosingDrain::kLimitMs + 50 << true;
        QTest::newRow("stopped moving")
            << 100 << 0 << ClosingDrain::kStallMs << ClosingDrain::kStallMs + 50 << true;
        QTest::newRow("stopped after moving")
            << 100 << -1 << 500 + ClosingDrain::kStallMs << 550 + ClosingDrain::kStallMs << true;
        QTest::newRow("moving above what the count shows")
            << int(ClosingDrain::kCountCeiling) << -2 << 1050 << 1050 << false;
    }
    void portOpenCloseWaits()
    {
        QFETCH(int, held);
        QFETCH(int, perStep);
        QFETCH(int, closedFromMs);
        QFETCH(int, closedByMs);
        QFETCH(bool, dropped);
        TermFolder folder;
        ScriptedPrompter prompts;
        const QDateTime start = QDateTime::currentDateTime();
        QDateTime now = start;
        auto *port = new FakeSerialPort;
        BoxedSession session(port);
        session.setClock([&] { return now; });
        session.togglePort();
        QVERIFY(port->open);
        port->outBufferCount = qint16(held);
        StateLog told(session);
        session.togglePort();
        QCOMPARE(port->open, held > 0); // the window is given back at once
        QCOMPARE(session.closingPort(), held > 0);
        if (held > 0) {
            session.togglePort(); // Port Open again while the close waits: nothing more
            QVERIFY(port->open && session.closingPort());
        }
        for (int step = 1; port->open && step <= 100; ++step) {
            QVERIFY(session.state().open); // shown open until it has closed
            const int take = perStep >= 0 ? perStep
                : perStep == -1           ? (step <= 10 ? 1 : 0)
                                          : (step <= 20 ? 0 : port->outBufferCount);
            port->outBufferCount = qint16(qMax(0, port->outBufferCount - take));
            now = now.addMSecs(50);
            emit port->outputProgress();
            QCoreApplication::processEvents();
        }
        QVERIFY(!port->open);
        const qint64 closedAt = start.msecsTo(now);
        QVERIFY2(closedAt >= closedFromMs && closedAt <= closedByMs, qPrintable(QString::number(closedAt)));
        QCOMPARE(port->discarded > 0, dropped);
        QCOMPARE(told.ports.size(), 1);
        QVERIFY(!told.ports.last().open);
        QVERIFY(!session.connectClock().running());
        QVERIFY(prompts.asked.isEmpty());
    }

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
        BoxedSession session(port);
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

    // Closing waits for the output; past the deadline it asks. Abort keeps everything; Retry waits again;
    // Ignore closes.
    void closingDrain()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        QDateTime now = QDateTime::currentDateTime();
        QTimer clockDriver; // ten seconds pass every 30 ms
        connect(&clockDriver, &QTimer::timeout, this, [&] { now = now.addSecs(11); });
        clockDriver.start(30);

        auto *port = new FakeSerialPort;
        BoxedSession session(port);
        session.setClock([&] { return now; });
        QSignalSpy ended(&session, &TerminalSession::ended);
        session.togglePort();
        port->outBufferCount = 10;

        prompts.script({ Prompter::Answer::Abort });
        session.close();
        QTRY_COMPARE(prompts.asked.size(), 1);
        QTest::qWait(100); // Abort ends the wait: nothing more is asked
        QCOMPARE(prompts.texts(), QStringList { "Data cannot be sent" });
        QCOMPARE(prompts.asked[0].buttons, Prompter::Buttons::AbortRetryIgnore);
        QCOMPARE(prompts.asked[0].icon, Prompter::Icon::Question);
        QVERIFY(port->open);
        QVERIFY(ended.isEmpty());

        prompts.asked.clear();
        prompts.script({ Prompter::Answer::Retry, Prompter::Answer::Ignore });
        session.close();
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(prompts.asked.size(), 2);
        QVERIFY(!port->open);
    }

    void closingAtOnce()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        PtyPeer peer(folder.ports(), 1);
        frmTerminal w;
        bool ended = false;
        connect(&w, &frmTerminal::programEnded, this, [&] { ended = true; });
        w.session().togglePort();
        w.session().port().Output("bye");
        w.close();
        QTRY_VERIFY(ended);
        QVERIFY(prompts.asked.isEmpty());
        QCOMPARE(peer.readAtLeast(3), QByteArray("bye")); // drained before the port closed
    }

    // Port Open's close on a line that flow control holds back: the window goes on turning while the close
    // waits, the port closes once the output stops moving, and what the line took before it was held back
    // reaches the device whole; only what it held back is dropped.
    void portOpenCloseOnAHeldLine()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        PtyPeer peer(folder.ports(), 1);
        TermFolder::store(QStringLiteral("Handshaking"), QStringLiteral("1")); // Xon/Xoff
        frmTerminal w;
        TerminalSession &session = w.session();
        QAction *portOpen = action(w, "mnuOpen");
        portOpen->trigger();
        QVERIFY(session.port().PortOpen());
        const QByteArray taken("taken by the line\r\n");
        QVERIFY(session.sendBytes(taken));
        QTRY_COMPARE(session.port().OutBufferCount(), 0);
        peer.write("\x13"); // XOFF: the line holds what comes next
        QTRY_VERIFY(!peer.takesOutput());
        QVERIFY(session.sendBytes("held back"));

        int turns = 0;
        QTimer turning;
        connect(&turning, &QTimer::timeout, this, [&] { ++turns; });
        turning.start(1);
        int turnsAtClose = -1;
        connect(&session, &TerminalSession::stateChanged, this, [&](const TerminalState &s) {
            if (!s.open && turnsAtClose < 0)
                turnsAtClose = turns;
        });
        portOpen->trigger();
        QVERIFY(session.port().PortOpen()); // the close waits, the window does not
        QVERIFY(session.closingPort());
        QVERIFY(portOpen->isChecked());
        portOpen->trigger(); // Port Open again while the close waits: nothing more
        QTRY_VERIFY(!session.port().PortOpen());
        QVERIFY2(turnsAtClose > 0, "the event loop stood still while the close waited");
        QVERIFY(!portOpen->isChecked());
        QVERIFY(!session.closingPort());
        QCOMPARE(peer.read(), taken);
        QVERIFY2(prompts.asked.isEmpty(), qPrintable(prompts.texts().join(" | ")));
    }

    // Hang Up and a port moved in Properties close the port as Port Open does: the command returns at once
    // and the window goes on turning while the line takes what it will, with Hang Up and Transmit Text
    // File off and Port Open doing nothing more; the rest of the command follows the close. A line that
    // flow control holds back, or that is full because its far end reads nothing, ends the wait at the
    // stall and what it never took is dropped; a line whose far end reads gets everything queued before
    // the command, whole, before the port closes.
    void closingCommands_data()
    {
        QTest::addColumn<QString>("command"); // "hang up" or "move"
        QTest::addColumn<QString>("line"); // "held", "full" or "read"
        for (const char *command : { "hang up", "move" })
            for (const char *line : { "held", "full", "read" })
                QTest::addRow("%s, line %s", command, line) << QString(command) << QString(line);
    }
    void closingCommands()
    {
        QFETCH(QString, command);
        QFETCH(QString, line);
        TermFolder folder;
        ScriptedPrompter prompts;
        PtyPeer one(folder.ports(), 1), two(folder.ports(), 2);
        if (line == QLatin1String("held"))
            TermFolder::store(QStringLiteral("Handshaking"), QStringLiteral("1")); // Xon/Xoff
        frmTerminal w;
        TerminalSession &session = w.session();
        action(w, "mnuOpen")->trigger();
        QVERIFY(session.port().PortOpen());
        if (line == QLatin1String("held")) {
            one.write("\x13"); // XOFF: the line takes nothing more
            QTRY_VERIFY(!one.takesOutput());
        }
        const QByteArray block = pattern(256 * 1024); // more than a pseudo-terminal holds for its reader
        QVERIFY(session.sendBytes(block));
        QVERIFY(session.port().OutBufferCount() > 0);

        QByteArray got; // what the far end read
        QTimer reader;
        connect(&reader, &QTimer::timeout, this, [&] { got += one.read(); });
        int turns = 0;
        QTimer turning;
        connect(&turning, &QTimer::timeout, this, [&] { ++turns; });
        int turnsAtChange = -1; // when the window was first told of another port state
        const TerminalState before = session.state();
        connect(&session, &TerminalSession::stateChanged, this, [&](const TerminalState &s) {
            if (!s.samePort(before) && turnsAtChange < 0)
                turnsAtChange = turns;
        });
        turning.start(1);
        if (line == QLatin1String("read"))
            reader.start(1);

        std::unique_ptr<frmProperties> dialog;
        if (command == QLatin1String("hang up")) {
            action(w, "mnuHangUp")->trigger();
        } else {
            dialog = std::make_unique<frmProperties>(session, &w);
            child<QComboBox>(*dialog, "cboPort")->setCurrentIndex(1);
            child<QPushButton>(*dialog, "cmdOK")->click();
        }
        QVERIFY(session.closingPort()); // the command has returned, the close waits
        QVERIFY(session.port().PortOpen() && action(w, "mnuOpen")->isChecked());
        QVERIFY(!action(w, "mnuHangUp")->isEnabled() && !action(w, "mnuSendText")->isEnabled());
        action(w, "mnuOpen")->trigger(); // Port Open meanwhile: nothing more
        QVERIFY(session.closingPort() && action(w, "mnuOpen")->isChecked());
        if (dialog) {
            QVERIFY(dialog->applying() && !child<QPushButton>(*dialog, "cmdOK")->isEnabled());
            dialog->reject(); // Esc waits for OK's end too
            QVERIFY(dialog->applying());
        }

        QTRY_VERIFY_WITH_TIMEOUT(!session.closingPort(), 10000);
        QVERIFY2(turnsAtChange > 0, "the event loop stood still while the close waited");
        if (command == QLatin1String("hang up")) {
            QVERIFY(!session.port().PortOpen());
            QVERIFY(!action(w, "mnuOpen")->isChecked());
            QVERIFY(!action(w, "mnuHangUp")->isEnabled() && !action(w, "mnuSendText")->isEnabled());
            QCOMPARE(panel(w, "Status"), QStringLiteral("Status: "));
            QVERIFY(!session.connectClock().running());
        } else {
            QVERIFY(session.port().PortOpen());
            QCOMPARE(session.port().CommPort(), qint16(2));
            QCOMPARE(dialog->result(), int(QDialog::Accepted));
            QCOMPARE(TermFolder::stored("CommPort"), QStringLiteral("2"));
            QVERIFY(action(w, "mnuOpen")->isChecked());
            QVERIFY(action(w, "mnuHangUp")->isEnabled() && action(w, "mnuSendText")->isEnabled());
            QVERIFY(session.connectClock().running());
            QVERIFY(session.sendBytes("2"));
            QCOMPARE(two.readAtLeast(1), QByteArray("2"));
        }

        const QByteArray sent = command == QLatin1String("hang up") ? block + "ATH" : block;
        if (line == QLatin1String("read")) {
            QTRY_COMPARE_WITH_TIMEOUT(got.size(), sent.size(), 10000);
            QCOMPARE(got, sent);
        } else {
            got += one.read(); // what the line took before it stopped
            QVERIFY2(got.size() < block.size(), qPrintable(QString::number(got.size())));
            QCOMPARE(got, block.left(got.size()));
        }
        QVERIFY2(prompts.asked.isEmpty(), qPrintable(prompts.texts().join(" | ")));
    }

    // A command given while a close waits for the line: Port Open does nothing more, a line error's Cancel
    // joins the close, and Hang Up, Dial and Properties' OK run once it is over, as they would after a
    // close that held the window. A loss during the wait ends it and the command goes on; neither that
    // loss nor one told after the close is told or waited for: the operator closed the port. Meanwhile
    // the port shows open, with Hang Up and Transmit Text File off; it is closed once.
    void commandsWhileACloseWaits()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        using Step = std::function<void(TerminalSession &, FakeSerialPort &, RecordingQuestions &)>;
        using Check = std::function<bool(TerminalSession &, FakeSerialPort &, const QList<bool> &applied)>;
        struct Case {
            const char *name;
            Step first; // the command whose close waits
            Step second; // given while it waits
            Step afterwards; // once it is over, or nothing
            int closes;
            QStringList asked;
            Check after;
        };
        const Step portOpen
            = [](TerminalSession &s, FakeSerialPort &, RecordingQuestions &) { s.togglePort(); };
        const Step hangUp = [](TerminalSession &s, FakeSerialPort &, RecordingQuestions &) { s.hangUp(); };
        const Step moveToCom2 = [](TerminalSession &s, FakeSerialPort &, RecordingQuestions &) {
            TerminalSession::Properties p;
            p.commPort = 2;
            p.settings = QStringLiteral("9600,N,8,1");
            QVERIFY(s.applyProperties(p));
        };
        const Step lose = [](TerminalSession &, FakeSerialPort &p, RecordingQuestions &) {
            p.lose(QStringLiteral("No such device"));
        };
        const auto closedState = [](TerminalSession &s) {
            const TerminalState &t = s.state();
            return !t.open && !t.hangUpAllowed && !t.sendTextAllowed && t.status == QStringLiteral("Status: ")
                && !s.connectClock().running() && !s.awaitingDevice();
        };
        const Case cases[] = {
            { "Hang Up, then Port Open: nothing more",
              hangUp,
              portOpen,
              nullptr,
              1,
              {},
              [&](TerminalSession &s, FakeSerialPort &p, const QList<bool> &) {
                  return !p.open && closedState(s) && p.sent == QByteArray("ATH");
              } },
            { "Port Open, then Hang Up: after the close, as on a closed port",
              portOpen,
              hangUp,
              nullptr,
              1,
              { "failed: Operation valid only when the port is open" },
              [&](TerminalSession &s, FakeSerialPort &p, const QList<bool> &) {
                  return !p.open && closedState(s) && p.sent.isEmpty();
              } },
            { "Port Open, then a port move: moved after the close, and left closed",
              portOpen,
              moveToCom2,
              nullptr,
              1,
              {},
              [](TerminalSession &s, FakeSerialPort &p, const QList<bool> &applied) {
                  return !p.open && p.commPort == 2 && applied == QList<bool> { true } && !s.state().open
                      && TermFolder::stored("CommPort") == QStringLiteral("2");
              } },
            { "Hang Up, then Dial: the port opened again and dialed",
              hangUp,
              [](TerminalSession &s, FakeSerialPort &, RecordingQuestions &) {
                  s.dial(QStringLiteral("555"));
              },
              nullptr,
              1,
              {},
              [](TerminalSession &s, FakeSerialPort &p, const QList<bool> &) {
                  return p.open && p.sent == QByteArray("ATHATDT555\r\n") && s.state().open
                      && s.state().hangUpAllowed && s.connectClock().running();
              } },
            { "Hang Up, then Cancel on a line error: the one close",
              hangUp,
              [](TerminalSession &, FakeSerialPort &p, RecordingQuestions &q) {
                  q.keepPort = false;
                  p.fire(SerialPort::ErFrame);
              },
              nullptr,
              1,
              { "keepPortAfter: Framing Error" },
              [&](TerminalSession &s, FakeSerialPort &p, const QList<bool> &) {
                  return !p.open && closedState(s);
              } },
            { "a port move, then Hang Up: hung up on the new port",
              moveToCom2,
              hangUp,
              nullptr,
              2,
              {},
              [&](TerminalSession &s, FakeSerialPort &p, const QList<bool> &applied) {
                  return !p.open && p.commPort == 2 && applied == QList<bool> { true }
                  && p.sent == QByteArray("ATH") && closedState(s);
              } },
            { "a port move, then the old port lost: the move goes on",
              moveToCom2,
              lose,
              nullptr,
              0,
              {},
              [](TerminalSession &s, FakeSerialPort &p, const QList<bool> &applied) {
                  return p.open && p.commPort == 2 && applied == QList<bool> { true } && s.state().open
                      && s.state().commPort == 2 && s.state().hangUpAllowed && s.connectClock().running()
                      && !s.awaitingDevice();
              } },
            { "Hang Up, then the port lost",
              hangUp,
              lose,
              nullptr,
              0,
              {},
              [&](TerminalSession &s, FakeSerialPort &p, const QList<bool> &) {
                  return !p.open && closedState(s);
              } },
            { "Hang Up, its port's loss told after the close",
              hangUp,
              nullptr,
              [](TerminalSession &, FakeSerialPort &p, RecordingQuestions &) {
                  emit p.portLost(QStringLiteral("No such device"));
              },
              1,
              {},
              [&](TerminalSession &s, FakeSerialPort &p, const QList<bool> &) {
                  return !p.open && closedState(s);
              } },
        };
        for (const Case &c : cases) {
            auto *port = new FakeSerialPort;
            TerminalSession session(port);
            RecordingQuestions questions;
            session.setQuestions(&questions);
            QList<bool> applied;
            connect(&session, &TerminalSession::propertiesApplied, this, [&](bool ok) { applied << ok; });
            session.togglePort();
            port->outBufferCount = 10; // the line takes nothing for now
            c.first(session, *port, questions);
            const TerminalState &s = session.state();
            QVERIFY2(session.closingPort() && port->open, c.name);
            QVERIFY2(s.open && !s.hangUpAllowed && !s.sendTextAllowed, c.name);
            QVERIFY2(applied.isEmpty(), c.name);
            if (c.second)
                c.second(session, *port, questions);
            port->outBufferCount = 0; // the line takes it all
            emit port->outputProgress();
            QTRY_VERIFY2(!session.closingPort(), c.name);
            if (c.afterwards)
                c.afterwards(session, *port, questions);
            QVERIFY2(
                questions.asked == c.asked,
                qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.name), questions.asked.join(" | "))));
            QVERIFY2(port->closes == c.closes,
                     qPrintable(
                         QStringLiteral("%1: closed %2 times").arg(QLatin1String(c.name)).arg(port->closes)));
            QVERIFY2(c.after(session, *port, applied), c.name);
        }
        QVERIFY2(prompts.asked.isEmpty(), qPrintable(prompts.texts().join(" | ")));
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
        BoxedSession session(port);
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
        // The old line gets its time for the chunk it holds; what it never takes is dropped, not sent on.
        QTRY_VERIFY(!session.closingPort());
        QCOMPARE(port->discarded, 5);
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
        BoxedSession session(port);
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
        BoxedSession session(port);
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
        BoxedSession session(port);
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
        BoxedSession session;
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
            BoxedSession session(new FakeSerialPort);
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
        BoxedSession next(new FakeSerialPort);
        next.load();
        QVERIFY(!next.reconnect() && next.timestamps() && next.hex());
        QVERIFY(prompts.asked.isEmpty());
    }
};

QTEST_MAIN(TestTermSession)
#include "tst_termsession.moc"
