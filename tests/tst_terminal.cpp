// The serial terminal: received text, line events, typed keys, the connect clock, the saved settings and
// the properties dialog.
#include "boxedsession.h"
#include "common/prompter.h"
#include "fakeserialport.h"
#include "ports/portholder.h"
#include "ptypeer.h"
#include "scriptedprompter.h"
#include "serial/qtserialport.h"
#include "statelog.h"
#include "termfolder.h"
#include "terminal/bufferedtextarea.h"
#include "terminal/connectclock.h"
#include "terminal/frmProperties.h"
#include "terminal/frmTerminal.h"
#include "terminal/propertysettings.h"
#include "terminal/showreceivedtext.h"
#include "terminal/terminalquestions.h"
#include "terminal/terminalsession.h"
#include "terminal/textarea.h"
#include "termwindow.h"
#include "textfixtures.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>
#include <stdexcept>
#include <unistd.h>

namespace {

// A log that records what it is given, and can fail a number of writes first.
class RecordingLog : public LogSink {
public:
    // Reports the flag that closeLog clears, so a test can see whether a failed write ended with
    // the log closed.
    bool isOpen() const override { return open; }
    void write(const QByteArray &bytes) override
    {
        // Each write made while failures is above zero counts it down and throws, and its bytes
        // are not kept; once the count reaches zero, writes append. With failures = 2, the first
        // two writes throw and the third records.
        if (failures > 0) {
            --failures;
            // The exception's message is what the retry question shows, as logWriteFailure checks
            // against the prompter's text.
            throw std::runtime_error("No space left on device");
        }
        bytes_ += bytes;
    }
    // Asked in the terminal window's box.
    bool retryWrite(const QString &failure) override
    {
        // The answer comes from the same question boxes the terminal window uses, so in these
        // tests the answers scripted into ScriptedPrompter decide whether the write is tried
        // again.
        return terminalquestions::Boxes().retryLogWrite(failure);
    }
    void closeLog() override { open = false; }
    // Starts open; only closeLog turns it off.
    bool open = true;
    // Number of writes still to fail; zero means every write is recorded.
    int failures = 0;
    // Everything successfully written, in order, for comparison against the expected log bytes.
    QByteArray bytes_;
};

} // namespace

// Each private slot is one Qt Test case, and a slot ending in _data supplies the rows for the slot
// of the same name without that suffix. Q_OBJECT is needed for the slots to be found, which is why
// the moc output is included at the end.
class TestTerminal : public QObject {
    Q_OBJECT
private slots:
    // The received-text procedure, on a text area without a window and on the window's text box: both
    // must hold the same text, and the log what was added.
    void showReceivedText_data()
    {
        // before is the area's text beforehand, received is one incoming chunk, after is the
        // expected area text and logged is exactly what the log should gain.
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("received");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QByteArray>("logged");
        // Trace: the leading backspace removes the area's last character, so "abc" becomes "ab",
        // then X, CR LF and Y are added; the log gets only the added text, never the backspace.
        QTest::newRow("backspace, CR LF") << "abc"
                                          << "\bX\r\nY"
                                          << "abX\r\nY" << QByteArray("X\r\nY");
        QTest::newRow("a b BS c") << ""
                                  << "ab\bc"
                                  << "ac" << QByteArray("ac");
        // A CR not followed by LF is widened to CR LF, while an existing CR LF stays as it is:
        // "a\r\r\n" becomes "a", CR LF, CR LF.
        QTest::newRow("a CR CR LF") << ""
                                    << "a\r\r\n"
                                    << "a\r\n\r\n"
                                    << QByteArray("a\r\n\r\n");
        QTest::newRow("plain text appended") << "xy"
                                             << "hello"
                                             << "xyhello" << QByteArray("hello");
        // A LF without a preceding CR is dropped, from both the text and the log.
        QTest::newRow("LF alone") << "x"
                                  << "\n"
                                  << "x" << QByteArray();
        QTest::newRow("CR alone") << "x"
                                  << "\r"
                                  << "x\r\n"
                                  << QByteArray("\r\n");
        // Only one of several leading backspaces reaches into the existing text: against "abc",
        // three of them leave "ab", and Z follows.
        QTest::newRow("backspaces at the head take one") << "abc"
                                                         << "\b\b\bZ"
                                                         << "abZ" << QByteArray("Z");
        // Backspaces inside the chunk remove the chunk's own preceding characters: "abc" less two
        // gives "a", then d.
        QTest::newRow("backspaces in the middle") << ""
                                                  << "abc\b\bd"
                                                  << "ad" << QByteArray("ad");
        QTest::newRow("backspace into an empty area") << ""
                                                      << "\bq"
                                                      << "q" << QByteArray("q");
        // The chunk cancels itself out, so the area keeps its text and the log gains nothing.
        QTest::newRow("text becomes empty") << "abc"
                                            << "x\b"
                                            << "abc" << QByteArray();
        // A head backspace alone still shortens the area, but it adds nothing, so nothing is
        // logged.
        QTest::newRow("head backspace alone") << "abc"
                                              << "\b"
                                              << "ab" << QByteArray();
        // A backspace against a trailing CR LF removes the pair as one unit, leaving "ab" before c
        // is added.
        QTest::newRow("backspace over a line end") << "ab\r\n"
                                                   << "\bc"
                                                   << "abc" << QByteArray("c");
        // The display holds the Unicode text, while the log gets one byte per character, so the
        // accented letter is logged as the single byte 0xE9 rather than its two-byte UTF-8 form.
        QTest::newRow("code page") << "" << QString::fromUtf8("caf\u00e9") << QString::fromUtf8("caf\u00e9")
                                   << QByteArray("caf\xe9");
        // A text of exactly 16000 characters is at the bound and is kept whole when one more
        // character arrives.
        const QString full = filler(16000);
        QTest::newRow("exactly 16000: no cut") << full << "Z" << full + "Z" << QByteArray("Z");
        const QString over = filler(16001);
        // One over the bound drops the first 4096 characters: 16001 - 4096 + 1 leaves 11906
        // characters ending in Z.
        QTest::newRow("16001: first 4096 go") << over << "Z" << over.mid(4096) + "Z" << QByteArray("Z");
        // 4095 + 2 + 11904 = 16001 characters, so a cut is due; a 4096-character cut would split
        // the CR LF, so the LF is taken as well and 4097 characters go.
        const QString split = filler(4095) + "\r\n" + filler(11904);
        QTest::newRow("cut through CR LF takes the LF")
            << split << "Z" << split.mid(4097) + "Z" << QByteArray("Z");
    }
    void showReceivedText()
    {
        QFETCH(QString, before);
        QFETCH(QString, received);
        QFETCH(QString, after);
        QFETCH(QByteArray, logged);

        // First pass: an area held only as a string, with a recording log, so both the text and
        // the logged bytes can be compared.
        StringTextArea plain(before);
        RecordingLog log;
        ShowReceivedText(plain, received, &log);
        QCOMPARE(plain.text(), after);
        QCOMPARE(log.bytes_, logged);

        // Second pass: a real text widget, where line ends are stored differently, so crlfPlain
        // converts the expected text; the area's length must still count a CR LF as two, matching
        // the string.
        QPlainTextEdit edit;
        edit.setPlainText(crlfPlain(before));
        PlainTextArea box(&edit);
        QCOMPARE(box.length(), before.size());
        ShowReceivedText(box, received, nullptr);
        QCOMPARE(box.text(), after);
        QCOMPARE(edit.toPlainText(), crlfPlain(after));
        QCOMPARE(box.length(), after.size());
        // characterCount includes the document's final paragraph separator, so subtracting one
        // gives the position after the last visible character.
        QCOMPARE(edit.textCursor().position(), edit.document()->characterCount() - 1); // caret at the end

        // The window's area: the text at once, the box once the frame ends.
        QPlainTextEdit windowBox;
        windowBox.setPlainText(crlfPlain(before));
        BufferedTextArea buffered(&windowBox);
        // The empty call touches a quiet area so the real chunk below goes into the buffered path;
        // the area's text is current at once, while the widget only catches up when the frame
        // ends, hence the waiting QTRY_COMPARE.
        ShowReceivedText(buffered, "", nullptr); // a quiet box shows the first change at once
        ShowReceivedText(buffered, received, nullptr);
        QCOMPARE(buffered.text(), after);
        QTRY_COMPARE(windowBox.toPlainText(), crlfPlain(after));
        QCOMPARE(windowBox.textCursor().position(), windowBox.document()->characterCount() - 1);
    }

    // Many notifications within frames, cutting more than the box showed: the box ends equal to the text.
    void bufferedFlood()
    {
        // 400 chunks, each its index followed by 1 to 13 lines of 80 characters, so the bound is
        // crossed many times between frames.
        QPlainTextEdit box;
        BufferedTextArea area(&box);
        const QString line = QString(78, QLatin1Char('x')) + QStringLiteral("\r\n");
        for (int i = 0; i < 400; ++i)
            ShowReceivedText(area, QString::number(i) + line.repeated(1 + i % 13), nullptr);
        // After the last cut the text can exceed the bound by at most one chunk: 13 lines plus a
        // three-digit index such as "399".
        QVERIFY(area.length() <= receivedtext::kBound + 13 * line.size() + 3);
        QTRY_COMPARE(box.toPlainText(), crlfPlain(area.text()));
    }

    // A failing log write: Retry writes the text again, once; Cancel closes the log and drops the text.
    void logWriteFailure()
    {
        // Two failing writes and two Retry answers: the first write throws, each Retry makes one
        // more attempt, and the second retry succeeds, so two questions are asked.
        ScriptedPrompter prompts;
        StringTextArea area;
        RecordingLog log;
        log.failures = 2;
        prompts.script({ Prompter::Answer::Retry, Prompter::Answer::Retry });
        ShowReceivedText(area, "ok\r", &log);
        // The lone CR was widened to CR LF before logging.
        QCOMPARE(log.bytes_, QByteArray("ok\r\n"));
        QCOMPARE(prompts.asked.size(), 2);
        // The question shows the exception's message with a critical icon and Retry and Cancel
        // buttons.
        QCOMPARE(prompts.asked[0].text, QStringLiteral("No space left on device"));
        QCOMPARE(prompts.asked[0].icon, Prompter::Icon::Critical);
        QCOMPARE(prompts.asked[0].buttons, Prompter::Buttons::RetryCancel);

        // One failure answered with Cancel closes the log, which keeps only the earlier bytes,
        // while the area still shows the text.
        log.failures = 1;
        prompts.script({ Prompter::Answer::Cancel });
        ShowReceivedText(area, "lost", &log);
        QVERIFY(!log.open);
        QCOMPARE(log.bytes_, QByteArray("ok\r\n"));
        QCOMPARE(area.text(), QStringLiteral("ok\r\nlost")); // the display keeps it
    }

    // Every notification code: the Status panel, the question about errors and what its Cancel does.
    void lineEvents_data()
    {
        // code is the notification number, status the expected Status panel text, asked whether a
        // question is shown, answer the scripted reply and openAfter whether the port stays open.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("openAfter");
        // Answers are stored as int because that is the column type; the test casts them back to
        // Prompter::Answer.
        const int ok = int(Prompter::Answer::Ok), cancel = int(Prompter::Answer::Cancel);
        // Code 1 changes nothing on the panel; codes 3 to 7 are shown without a question; codes
        // from 1001 are errors, each asked about.
        QTest::newRow("1 send") << 1 << "Status:" << false << ok << true;
        QTest::newRow("3 CTS") << 3 << "Status: Change in CTS Detected" << false << ok << true;
        QTest::newRow("4 DSR") << 4 << "Status: Change in DSR Detected" << false << ok << true;
        QTest::newRow("5 CD") << 5 << "Status: Change in CD Detected" << false << ok << true;
        QTest::newRow("6 ring") << 6 << "Status: The Phone is Ringing" << false << ok << true;
        QTest::newRow("7 EOF") << 7 << "Status: End of File Detected" << false << ok << true;
        QTest::newRow("1001 OK") << 1001 << "Status: Break Received" << true << ok << true;
        QTest::newRow("1002") << 1002 << "Status: CTS Timeout" << true << ok << true;
        QTest::newRow("1003") << 1003 << "Status: DSR Timeout" << true << ok << true;
        QTest::newRow("1004") << 1004 << "Status: Framing Error" << true << ok << true;
        QTest::newRow("1006") << 1006 << "Status: Overrun Error" << true << ok << true;
        QTest::newRow("1007") << 1007 << "Status: Carrier Detect Timeout" << true << ok << true;
        QTest::newRow("1008") << 1008 << "Status: Receive Buffer Overflow" << true << ok << true;
        // The only row answered with Cancel, and so the only one where the port ends closed.
        QTest::newRow("1009 Cancel") << 1009 << "Status: Parity Error" << true << cancel << false;
        QTest::newRow("1010") << 1010 << "Status: Transmit Buffer Full" << true << ok << true;
        QTest::newRow("1011") << 1011 << "Status: Error retrieving DCB" << true << ok << true;
        // 1005 has no text of its own and, like any code outside the known ones such as 42, falls
        // to the unknown text.
        QTest::newRow("1005 unknown") << 1005 << "Status: Unknown error or event" << true << ok << true;
        QTest::newRow("42 unknown") << 42 << "Status: Unknown error or event" << true << ok << true;
    }
    void lineEvents()
    {
        QFETCH(int, code);
        QFETCH(QString, status);
        QFETCH(bool, asked);
        QFETCH(int, answer);
        QFETCH(bool, openAfter);
        TermFolder folder;
        ScriptedPrompter prompts;
        auto *port = new FakeSerialPort;
        BoxedSession session(port);
        // The session's timer is found by object name, and its interval is shortened so
        // QTRY_COMPARE need not wait out the real delay.
        auto *timer2 = session.findChild<QTimer *>(QStringLiteral("Timer2"));
        timer2->setInterval(1); // the wait itself is not under test here
        session.togglePort();
        // StateLog starts recording what the session tells the window after the port is opened, so
        // the opening itself is not counted.
        StateLog told(session);
        QSignalSpy errors(&session, &TerminalSession::lineError);
        prompts.script({ Prompter::Answer(answer) });
        port->fire(qint16(code));
        // When nothing was reported, the expected value is "Status:", which is the code 1 row.
        QCOMPARE(told.statuses.isEmpty() ? QStringLiteral("Status:") : told.statuses.first(), status);
        QCOMPARE(errors.size(), asked ? 1 : 0);
        QCOMPARE(prompts.asked.size(), asked ? 1 : 0);
        if (asked) {
            // mid(8) drops the 8-character "Status: " prefix, so the question shows the event text
            // alone.
            QCOMPARE(prompts.asked[0].text, status.mid(8));
            QCOMPARE(prompts.asked[0].title, QStringLiteral("Click Cancel to quit, OK to ignore."));
            QCOMPARE(prompts.asked[0].icon, Prompter::Icon::None);
            QCOMPARE(prompts.asked[0].buttons, Prompter::Buttons::OkCancel);
        }
        QCOMPARE(port->open, openAfter);
        // Cancel closed the port: the window is told to show it.
        QCOMPARE(told.ports.size(), openAfter ? 0 : 1);
        if (!openAfter)
            QVERIFY(!told.ports.first().open);
        // Every code except 1 starts Timer2; when it fires, the panel returns to "Status: " with a
        // trailing space, unlike the "Status:" left for code 1.
        QCOMPARE(timer2->isActive(), code != 1);
        if (code != 1) {
            QTRY_COMPARE(told.lastStatus(), QStringLiteral("Status: "));
            QVERIFY(!timer2->isActive());
        }
        // A later receipt shows only its data: no held text comes back.
        prompts.asked.clear();
        // Only when the port is still open: with a receive threshold of 1, an arrival of "x" is
        // reported, and it must bring no question, no status and no earlier text into the area.
        if (openAfter) {
            told.statuses.clear();
            port->rThreshold = 1;
            port->arrive("x");
            QVERIFY(prompts.asked.isEmpty());
            QVERIFY(told.statuses.isEmpty());
            QCOMPARE(session.textArea().text(), QStringLiteral("x"));
        }
    }

    // A handler with its box open is not re-entered; the same error raised while the box is open is asked
    // about once more afterwards, not once per poll.
    void eventsWhileBoxOpen()
    {
        // The first question's hook fires five more frame errors while it is marked as open, the
        // way a line keeps reporting during a box.
        TermFolder folder;
        ScriptedPrompter prompts;
        auto *port = new FakeSerialPort;
        BoxedSession session(port);
        session.togglePort();
        bool boxOpen = false, reentered = false;
        // reentered becomes true if an OnComm delivery reaches this handler while boxOpen is set;
        // it must stay false.
        connect(port, &SerialPort::OnComm, this, [&] { reentered = reentered || boxOpen; });
        bool first = true;
        prompts.onMessage = [&](const ScriptedPrompter::Asked &) {
            if (first) {
                first = false;
                boxOpen = true;
                for (int i = 0; i < 5; ++i)
                    port->fire(SerialPort::ErFrame); // the line keeps reporting while the box is open
                boxOpen = false;
            }
        };
        port->fire(SerialPort::ErFrame);
        // Two questions in all: the first, and one more for the errors raised while it was open,
        // not one per error.
        QCOMPARE(prompts.asked.size(), 2);
        QVERIFY(!reentered);
    }

    // Typed keys, bytes checked at the far end of a pseudo-terminal.
    void typedKeys()
    {
        // A pseudo-terminal stands behind COM1 in the test folder, so the bytes the window sends
        // can be read at the far end.
        TermFolder folder;
        ScriptedPrompter prompts;
        PtyPeer peer(folder.ports(), 1);
        frmTerminal w;
        auto *txt = child<QPlainTextEdit>(w, "txtTerm");

        // While the port is closed, keys edit the text box like any other.
        QTest::keyClicks(txt, "ab"); // closed: an ordinary text box
        QCOMPARE(txt->toPlainText(), QStringLiteral("ab"));

        w.session().togglePort();
        QVERIFY(w.session().port().PortOpen());
        w.session().setEcho(false);
        // With echo off, keys go to the line only: Return is sent as CR and Backspace as the BS
        // byte, and the box keeps "ab".
        QTest::keyClicks(txt, "AT");
        QTest::keyClick(txt, Qt::Key_Return);
        QTest::keyClick(txt, Qt::Key_Backspace);
        QCOMPARE(peer.readAtLeast(4), QByteArray("AT\r\b"));
        QCOMPARE(txt->toPlainText(), QStringLiteral("ab"));

        w.session().setEcho(true);
        // With echo on, the same keys go out and are also applied to the box, where the backspace
        // removes the y just shown, leaving "abx".
        QTest::keyClicks(txt, "xy");
        QTest::keyClick(txt, Qt::Key_Backspace);
        QCOMPARE(peer.readAtLeast(3), QByteArray("xy\b"));
        QCOMPARE(txt->toPlainText(), QStringLiteral("abx"));
        QVERIFY(prompts.asked.isEmpty());
    }

    // Received bytes reach the text box through the port's notification, decoded in the code page.
    void receivedOverPty()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        PtyPeer peer(folder.ports(), 1);
        frmTerminal w;
        w.session().togglePort();
        // The data comes in two writes. In the second, two backspaces remove "ld" before "LD" is
        // added, and the last byte is decoded through the code page as an accented e. The received
        // CR LF appears as a single newline in the compared text.
        peer.write("hello\r\nwor");
        peer.write("ld\b\bLD\xe9");
        QTRY_COMPARE(termText(w), QString::fromUtf8("hello\nworLD\u00e9"));
        w.show();
        saveScreenshot(&w, QStringLiteral("terminal-received"));
    }

    // Beside the port list and in the Settings panel's tooltip: the device that a COM number stands for.
    void whichDeviceIsBehindAPort()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        // The peer stands behind COM3, and COM4 is a link to a device path that does not exist.
        PtyPeer peer(folder.ports(), 3);
        // canonicalFilePath resolves COM3's link to the device that the label should name.
        const QString device = QFileInfo(folder.ports() + "/COM3").canonicalFilePath();
        QFile::link("/dev/serial/by-id/usb-away-if00", folder.ports() + "/COM4");
        frmTerminal w;
        frmProperties d(w.session());
        auto *list = child<QComboBox>(d, "cboPort");
        auto *beside = child<QLabel>(d, "lblDevice");
        // Rows are numbered from zero, so port n is row n - 1: row 2 is Com3.
        QCOMPARE(list->itemText(2), QStringLiteral("Com3"));
        // An existing device is named by its resolved path, a link to a missing device is marked
        // as not plugged in, and COM5, with no entry, shows "no device".
        const QList<std::pair<int, QString>> rows { { 2, device },
                                                    { 3, "/dev/serial/by-id/usb-away-if00 (not plugged in)" },
                                                    { 4, "no device" } };
        for (const auto &[row, shown] : rows) {
            list->setCurrentIndex(row);
            QCOMPARE(beside->toolTip(), shown);
            QVERIFY(!beside->text().isEmpty());
        }

        // While the port is open, the Settings panel's tooltip gains a line naming the port and
        // its device; closing removes that line.
        w.session().port().setCommPort(3);
        w.session().togglePort();
        QCOMPARE(child<QLabel>(w, "Settings")->toolTip(), "Communications Port Settings\nCOM3: " + device);
        w.session().togglePort();
        QCOMPARE(child<QLabel>(w, "Settings")->toolTip(), QStringLiteral("Communications Port Settings"));
    }

    // Data that InputLen leaves unread is reported again without a new arrival.
    void inputLenLeftover()
    {
        TermFolder folder;
        PtyPeer peer(folder.ports(), 2);
        // A real serial port class on the pseudo-terminal, without a window, so only the port's
        // own reporting is exercised.
        QtSerialPort port;
        port.setCommPort(2);
        port.setRThreshold(1);
        // Each Input() returns at most 2 bytes, so the seven bytes need four reads (2, 2, 2, 1)
        // but arrive in a single write; all of them are read only if the leftover is reported
        // again.
        port.setInputLen(2);
        QByteArray got;
        connect(&port, &SerialPort::OnComm, this, [&] {
            if (port.CommEvent() == SerialPort::EvReceive)
                got += port.Input();
        });
        port.setPortOpen(true);
        // DTR is on after opening when nothing has turned it off.
        QVERIFY(port.DTREnable()); // asserted unless the owner says otherwise
        peer.write("abcdefg");
        QTRY_COMPARE(got, QByteArray("abcdefg"));
    }

    // The device goes away while open: the operator is told once (in a box when the terminal does not
    // wait for the device to return) and the window follows the closed port; nothing spins afterwards.
    void portUnplugged()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        // Held by pointer so the test can hang up its far end while the window still has the port
        // open.
        auto peer = std::make_unique<PtyPeer>(folder.ports(), 1);
        frmTerminal w;
        // With reconnect off, the loss is reported in a box instead of waiting for the device to
        // come back.
        w.session().setReconnect(false);
        w.session().togglePort();
        QVERIFY(w.session().port().PortOpen());
        peer->hangUp();
        QTRY_VERIFY(!w.session().port().PortOpen());
        QTRY_COMPARE(prompts.asked.size(), 1);
        // The wait gives time for any repeated report, and there must still be only one question.
        QTest::qWait(100);
        QCOMPARE(prompts.asked.size(), 1);
        QCOMPARE(prompts.asked[0].icon, Prompter::Icon::Exclamation);
        QVERIFY(!action(w, "mnuOpen")->isChecked());
        QVERIFY(!action(w, "mnuHangUp")->isEnabled());
        // After a close the panel reads "Settings: " with a trailing space, unlike the "Settings:"
        // shown before any opening.
        QCOMPARE(panel(w, "Settings"), QStringLiteral("Settings: "));
    }

    // Port Open and the four places that show the port's state; a port that cannot open.
    void portOpenCommand()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        auto *port = new FakeSerialPort;
        // The window is given the fake port as a new object, and the test keeps the pointer to
        // inspect it.
        frmTerminal w(port);
        w.show();
        QCOMPARE(panel(w, "Settings"), QStringLiteral("Settings:"));
        QVERIFY(child<QLabel>(w, "imgNotConnected")->isVisible());
        QVERIFY(!action(w, "mnuSendText")->isEnabled());
        QVERIFY(!button(w, "TransmitTextFile")->isEnabled());
        QVERIFY(!button(w, "HangUpPhone")->isEnabled());
        QVERIFY(!button(w, "CloseLogFile")->isEnabled());

        // Clicking the lamp toggles the port just as the menu command does.
        QTest::mouseClick(child<QLabel>(w, "imgNotConnected"), Qt::LeftButton); // the lamp is Port Open too
        QVERIFY(port->open);
        QVERIFY(action(w, "mnuOpen")->isChecked());
        QVERIFY(action(w, "mnuSendText")->isEnabled() && button(w, "TransmitTextFile")->isEnabled());
        QVERIFY(action(w, "mnuHangUp")->isEnabled() && button(w, "HangUpPhone")->isEnabled());
        QVERIFY(child<QLabel>(w, "imgConnected")->isVisible());
        QVERIFY(!child<QLabel>(w, "imgNotConnected")->isVisible());
        // The Settings panel shows the port's settings text while the port is open.
        QCOMPARE(panel(w, "Settings"), QStringLiteral("Settings: 9600,n,8,1"));

        action(w, "mnuOpen")->trigger();
        QVERIFY(!port->open);
        QVERIFY(!action(w, "mnuOpen")->isChecked());
        QCOMPARE(panel(w, "Settings"), QStringLiteral("Settings: "));

        // The fake refuses the next opening with this text, which is shown as-is under the
        // application's title, while the window keeps showing the port closed.
        port->openFailure = QStringLiteral("No such file or directory");
        w.session().togglePort();
        QCOMPARE(prompts.texts(), QStringList { "No such file or directory" });
        QCOMPARE(prompts.asked[0].title, QStringLiteral("Kelvarn Terminal"));
        QVERIFY(!action(w, "mnuOpen")->isChecked());
        QVERIFY(child<QLabel>(w, "imgNotConnected")->isVisible());
    }

    // Port Open on a port that picocom holds: the operator is told who holds it, and the line is left
    // alone (nothing written, the port not opened).
    void portOpenNamesTheHolder()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        PtyPeer peer(folder.ports(), 1);
        QProcess picocom;
        // setsid makes picocom lead its own process group, so terminating it ends everything it
        // started.
        picocom.setChildProcessModifier([] { ::setsid(); }); // told to end, it ends its process group
        picocom.start(QStringLiteral("picocom"), { QStringLiteral("-q"), peer.device() });
        QVERIFY2(picocom.waitForStarted(10000), "picocom is needed");
        // The guard ends picocom however the test exits, including on a failed check that returns
        // early.
        const auto stop = qScopeGuard([&] {
            picocom.terminate();
            picocom.waitForFinished(10000);
        });
        // Waits until the lock picocom takes is visible, so the opening below meets a held port.
        QTRY_VERIFY(portholder::lockHolderOf(peer.device()).has_value());
        frmTerminal w;
        w.session().togglePort();
        // The message names the port, the holder's program and its process ID, and the port stays
        // closed with nothing written to the line.
        QCOMPARE(prompts.texts(),
                 QStringList { QStringLiteral("COM1 in use by picocom (PID %1)").arg(picocom.processId()) });
        QVERIFY(!w.session().port().PortOpen());
        QVERIFY(!action(w, "mnuOpen")->isChecked());
        QCOMPARE(peer.read(), QByteArray());
    }

    // The connect clock with a clock the test moves.
    void connectClock()
    {
        // The clock reads the time through this function, so moving now moves the clock without
        // waiting. It starts one minute before midnight so the last step crosses into the next
        // day.
        QDateTime now(QDate(2026, 3, 1), QTime(23, 59, 0));
        ConnectClock clock([&] { return now; });
        QSignalSpy texts(&clock, &ConnectClock::text);
        clock.start();
        QVERIFY(clock.running());
        // start emits nothing; the first text comes from the next tick.
        QVERIFY(texts.isEmpty()); // first written at the next tick
        const QList<QPair<int, QString>> steps
            = { { 1, "00:00:01 " }, { 5 * 60 + 12, "00:05:13 " }, { 24 * 3600 - 313, "00:00:00 " } };
        for (const auto &[seconds, shown] : steps) {
            now = now.addSecs(seconds);
            clock.tick();
            QCOMPARE(texts.last().at(0).toString(), shown);
        }
        clock.stop();
        QVERIFY(!clock.running());
        // stop emits an empty text, which clears the panel.
        QCOMPARE(texts.last().at(0).toString(), QString());
    }

    // The window's connect clock runs while the port is open, from the session's.
    void connectClockInTheWindow()
    {
        TermFolder folder;
        frmTerminal w(new FakeSerialPort);
        // Timer1 is the window's clock timer, found by object name; it runs only while the port is
        // open.
        auto *timer1 = w.findChild<QTimer *>(QStringLiteral("Timer1"));
        w.session().togglePort();
        QVERIFY(timer1->isActive());
        // Calling tick directly with no time passed writes "00:00:00 " at once, instead of waiting
        // for the timer.
        w.session().connectClock().tick();
        QCOMPARE(panel(w, "ConnectTime"), QStringLiteral("00:00:00 "));
        w.session().togglePort();
        QVERIFY(!timer1->isActive());
        QCOMPARE(panel(w, "ConnectTime"), QString());
    }

    // The load restores the saved values; a refused one is shown at its check and ends the load there.
    void load_data()
    {
        // A "-" means that key is not stored at all, so the default is kept.
        QTest::addColumn<QStringList>("stored"); // Settings, CommPort, Handshaking, Echo ("-" = missing)
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("commPort");
        QTest::addColumn<int>("handshaking");
        QTest::addColumn<bool>("echo");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing saved")
            << QStringList { "-", "-", "-", "-" } << "9600,n,8,1" << 1 << 0 << false << "";
        QTest::newRow("all four") << QStringList { "19200,e,7,1", "3", "2", "True" } << "19200,e,7,1" << 3
                                  << 2 << true << "";
        // The refused settings text is reported, and nothing after it is loaded: port 1,
        // handshaking 0 and echo off stay at their defaults.
        QTest::newRow("bad settings ends the load")
            << QStringList { "9600,x,8,1", "3", "2", "True" } << "9600,n,8,1" << 1 << 0 << false
            << "Invalid port settings: \"9600,x,8,1\"";
        // Port 0 is refused, but the message appears only at the handshaking step, after which
        // handshaking 1 is applied and the load ends, so the stored True echo is not read.
        QTest::newRow("bad port shown at handshaking")
            << QStringList { "-", "0", "1", "True" } << "9600,n,8,1" << 1 << 1 << false
            << "Invalid port number";
        // Without a stored handshaking value, the refused port is never reported and the load goes
        // on to read the echo.
        QTest::newRow("bad port, no handshaking: silent")
            << QStringList { "-", "0", "-", "True" } << "9600,n,8,1" << 1 << 0 << true << "";
        // An echo value that is not a truth value leaves echo off, without a message.
        QTest::newRow("echo not a truth value")
            << QStringList { "-", "-", "-", "maybe" } << "9600,n,8,1" << 1 << 0 << false << "";
    }
    void load()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, settings);
        QFETCH(int, commPort);
        QFETCH(int, handshaking);
        QFETCH(bool, echo);
        QFETCH(QString, shown);
        TermFolder folder;
        ScriptedPrompter prompts;
        const QStringList keys = { "Settings", "CommPort", "Handshaking", "Echo" };
        // Values are stored before the window is built, because the window's construction does the
        // load.
        for (int i = 0; i < 4; ++i)
            if (stored[i] != QLatin1String("-"))
                TermFolder::store(keys[i], stored[i]);
        auto *port = new FakeSerialPort;
        frmTerminal w(port);
        QCOMPARE(port->Settings(), settings);
        QCOMPARE(int(port->commPort), commPort);
        QCOMPARE(port->handshaking, handshaking);
        QCOMPARE(w.session().echo(), echo);
        QCOMPARE(prompts.texts(), shown.isEmpty() ? QStringList {} : QStringList { shown });
        // The boxes use the application title, which differs from the window's own title.
        QCOMPARE(applicationTitle(), QStringLiteral("Kelvarn Terminal"));
        QCOMPARE(w.windowTitle(), QStringLiteral("Duvessa Terminal"));
        QVERIFY(!port->open);
        // The load sets the receive threshold to 1, so every arrival is reported.
        QCOMPARE(port->rThreshold, qint16(1)); // every arrival reported
    }

    // The dialog's selections, read from the end of the port's settings text.
    void loadPropertySettings_data()
    {
        // Each settings text and the four combo texts expected from it. Parity letters map to
        // names: n None, e Even, o Odd, m Mark, s Space.
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QStringList>("shown"); // speed, parity, data bits, stop bits
        QTest::newRow("9600,n,8,1") << "9600,n,8,1" << QStringList { "9600", "None", "8", "1" };
        QTest::newRow("19200,e,7,1.5") << "19200,e,7,1.5" << QStringList { "19200", "Even", "7", "1.5" };
        QTest::newRow("38400,n,8,2") << "38400,n,8,2" << QStringList { "38400", "None", "8", "2" };
        QTest::newRow("9600,o,8,1") << "9600,o,8,1" << QStringList { "9600", "Odd", "8", "1" };
        QTest::newRow("9600,m,8,1") << "9600,m,8,1" << QStringList { "9600", "Mark", "8", "1" };
        // 1234 has no row in the speed list, so the speed combo shows empty while the other three
        // fields are still read.
        QTest::newRow("speed with no row") << "1234,s,5,1" << QStringList { "", "Space", "5", "1" };
    }
    void loadPropertySettings()
    {
        QFETCH(QString, settings);
        QFETCH(QStringList, shown);
        TermFolder folder;
        auto *owned = new FakeSerialPort;
        FakeSerialPort &port = *owned;
        BoxedSession session(owned);
        port.setSettings(settings);
        // Port 4 should show as Com4, handshaking 2 should select optFlow_2, and echo on should
        // select optEcho_1; FlowChoice and EchoChoice must agree.
        port.commPort = 4;
        port.handshaking = 2;
        session.setEcho(true);
        frmProperties d(session);
        QCOMPARE(d.windowTitle(), QStringLiteral("CommPort Properties"));
        QCOMPARE(child<QComboBox>(d, "cboSpeed")->currentText(), shown[0]);
        QCOMPARE(child<QComboBox>(d, "cboParity")->currentText(), shown[1]);
        QCOMPARE(child<QComboBox>(d, "cboDataBits")->currentText(), shown[2]);
        QCOMPARE(child<QComboBox>(d, "cboStopBits")->currentText(), shown[3]);
        QCOMPARE(child<QComboBox>(d, "cboPort")->currentText(), QStringLiteral("Com4"));
        QVERIFY(child<QRadioButton>(d, "optFlow_2")->isChecked());
        QVERIFY(child<QRadioButton>(d, "optEcho_1")->isChecked());
        QCOMPARE(d.FlowChoice, qint16(2));
        QVERIFY(d.EchoChoice);
        // OK writes the same framing back, the parity as an upper-case letter.
        if (!shown[0].isEmpty()) {
            d.cmdOK_Click();
            QCOMPARE(port.Settings(), settings);
            QCOMPARE(TermFolder::stored("Settings"), settings);
        }
    }

    // OK applies and saves the four values, and the next start restores them; Cancel changes nothing.
    void propertiesSaved()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        BoxedSession session(new FakeSerialPort);
        {
            // The dialog is scoped so it is gone before the checks; reject is Cancel, so the echo
            // click is neither applied nor stored.
            frmProperties d(session);
            child<QRadioButton>(d, "optEcho_1")->click();
            d.reject();
        }
        QVERIFY(!session.echo());
        QVERIFY(TermFolder::stored("Echo").isEmpty());

        frmProperties d(session);
        // Row 6 is port 7, and parity and data bits keep n and 8, so OK stores "38400,n,8,2".
        child<QComboBox>(d, "cboPort")->setCurrentIndex(6);
        child<QComboBox>(d, "cboSpeed")->setCurrentText("38400");
        child<QComboBox>(d, "cboStopBits")->setCurrentText("2");
        child<QRadioButton>(d, "optFlow_1")->click();
        child<QRadioButton>(d, "optEcho_1")->click();
        child<QPushButton>(d, "cmdOK")->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(TermFolder::stored("Settings"), QStringLiteral("38400,n,8,2"));
        QCOMPARE(TermFolder::stored("CommPort"), QStringLiteral("7"));
        QCOMPARE(TermFolder::stored("Handshaking"), QStringLiteral("1"));
        QCOMPARE(TermFolder::stored("Echo"), QStringLiteral("True"));

        // A new window on a fresh port reloads what OK stored, with no messages.
        auto *next = new FakeSerialPort;
        frmTerminal w(next);
        QCOMPARE(next->Settings(), QStringLiteral("38400,n,8,2"));
        QCOMPARE(next->commPort, qint16(7));
        QCOMPARE(next->handshaking, 1);
        QVERIFY(w.session().echo());
        QVERIFY(prompts.asked.isEmpty());
    }

    // The Properties command on an open port: the Settings panel shows what OK applied.
    void propertiesFromTheMenu()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        auto *port = new FakeSerialPort;
        frmTerminal w(port);
        w.session().togglePort();
        // trigger opens the dialog modally, so this runs inside its event loop: it finds the
        // dialog as the active modal widget, changes the speed and presses OK. A failed QVERIFY
        // here only returns from the lambda.
        QTimer::singleShot(0, this, [] {
            auto *d = qobject_cast<frmProperties *>(QApplication::activeModalWidget());
            QVERIFY(d);
            child<QComboBox>(*d, "cboSpeed")->setCurrentText("19200");
            child<QPushButton>(*d, "cmdOK")->click();
        });
        action(w, "mnuProperties")->trigger();
        // The port stays open, and the panel shows the settings OK applied.
        QCOMPARE(port->Settings(), QStringLiteral("19200,n,8,1"));
        QCOMPARE(panel(w, "Settings"), QStringLiteral("Settings: 19200,n,8,1"));
        QVERIFY(port->open);
    }

    // A settings text the port refuses saves nothing and keeps the dialog open; echo stays applied.
    void propertiesRefused()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        auto *port = new FakeSerialPort;
        BoxedSession session(port);
        // With no speed row, the dialog builds ",N,8,1", which starts with an empty speed and has
        // an upper-case parity letter, and that text is refused.
        port->setSettings("1234,n,8,1"); // a speed the list has no row for
        frmProperties d(session);
        child<QRadioButton>(d, "optEcho_1")->click();
        d.cmdOK_Click();
        QCOMPARE(prompts.texts(), QStringList { "Invalid port settings: \",N,8,1\"" });
        // The dialog stays unaccepted and nothing is stored, but the echo choice was already
        // applied to the session.
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QVERIFY(session.echo());
        QVERIFY(TermFolder::stored("Settings").isEmpty());
        QVERIFY(TermFolder::stored("Echo").isEmpty());
    }

    // Moving an open port: it opens on the new number; a failed reopening leaves the old number, the
    // port closed and the window showing it.
    void propertiesMovePort()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        // Pseudo-terminals behind COM1 and COM2, so the move between them can be checked at the
        // far end.
        PtyPeer one(folder.ports(), 1), two(folder.ports(), 2);
        frmTerminal w;
        w.session().togglePort();
        QVERIFY(w.session().port().PortOpen());
        {
            frmProperties d(w.session(), &w);
            // Row 1 is COM2; the open port closes and reopens there.
            child<QComboBox>(d, "cboPort")->setCurrentIndex(1);
            d.cmdOK_Click();
        }
        QVERIFY(w.session().port().PortOpen());
        QCOMPARE(w.session().port().CommPort(), qint16(2));
        QCOMPARE(panel(w, "Settings"), QStringLiteral("Settings: 9600,n,8,1"));
        // Output reaches the second peer, proving the port really moved.
        w.session().port().Output("2");
        QCOMPARE(two.readAtLeast(1), QByteArray("2"));
        QVERIFY(prompts.asked.isEmpty());

        {
            frmProperties d(w.session(), &w);
            // COM5 has no device, so the reopening fails with one message; the old number stays,
            // the port ends closed and the window shows it closed.
            child<QComboBox>(d, "cboPort")->setCurrentIndex(4); // no device on COM5
            d.cmdOK_Click();
            QCOMPARE(d.result(), int(QDialog::Rejected));
        }
        QCOMPARE(prompts.asked.size(), 1);
        QCOMPARE(w.session().port().CommPort(), qint16(2));
        QVERIFY(!w.session().port().PortOpen());
        QVERIFY(!action(w, "mnuOpen")->isChecked());
        QVERIFY(!action(w, "mnuSendText")->isEnabled());
        // The stored number is still the 2 saved by the first, successful move.
        QCOMPARE(TermFolder::stored("CommPort"), QStringLiteral("2")); // the failed move saved nothing
    }

    // The names, captions and places the operator relies on.
    void controls()
    {
        TermFolder folder;
        frmTerminal w(new FakeSerialPort);
        w.show();
        // Fixed sizes and placements are checked exactly, so layout changes that alter them will
        // fail here.
        QCOMPARE(w.size(), QSize(477, 329));
        const QList<QPair<const char *, const char *>> menus = { { "mnuFile", "&File" },
                                                                 { "mnuPort", "&CommPort" },
                                                                 { "mnuMSComm", "&MSComm" },
                                                                 { "mnuCall", "C&all" } };
        for (const auto &m : menus)
            QCOMPARE(child<QMenu>(w, m.first)->title(), QLatin1String(m.second));
        const QList<QPair<const char *, const char *>> items = { { "mnuOpenLog", "&Open Log File..." },
                                                                 { "mnuCloseLog", "&Close Log File" },
                                                                 { "mnuSendText", "&Transmit Text File..." },
                                                                 { "mnuFileExit", "E&xit" },
                                                                 { "mnuOpen", "Port &Open" },
                                                                 { "mnuProperties", "Properties..." },
                                                                 { "mnuInputLen", "&InputLen..." },
                                                                 { "mnuRThreshold", "&RThreshold..." },
                                                                 { "mnuSThreshold", "&SThreshold..." },
                                                                 { "mnuParRep", "P&arityReplace..." },
                                                                 { "mnuDTREnable", "&DTREnable" },
                                                                 { "mnuHCD", "&CDHolding..." },
                                                                 { "mnuHCTS", "CTSH&olding..." },
                                                                 { "mnuHDSR", "DSRHo&lding..." },
                                                                 { "mnuDial", "&Dial Phone Number..." },
                                                                 { "mnuHangUp", "&Hang Up Phone" } };
        for (const auto &i : items)
            QCOMPARE(action(w, i.first)->text(), QLatin1String(i.second));
        const QStringList keys = { "OpenLogFile", "CloseLogFile", "DialPhoneNumber",
                                   "HangUpPhone", "Properties",   "TransmitTextFile" };
        const QStringList tips = { "Open Log File...", "Close Log File", "Dial Phone Number...",
                                   "Hang Up Phone",    "Properties...",  "Transmit Text File..." };
        auto *bar = child<QToolBar>(w, "tbrToolBar");
        QStringList order;
        // Toolbar entries are read in order, with separators as "-" and buttons by object name.
        for (QAction *a : bar->actions())
            order << (a->isSeparator() ? QStringLiteral("-") : bar->widgetForAction(a)->objectName());
        QCOMPARE(order,
                 QStringList({ "-", "OpenLogFile", "CloseLogFile", "-", "DialPhoneNumber", "HangUpPhone", "-",
                               "Properties", "-", "TransmitTextFile" }));
        const QStringList commands
            = { "mnuOpenLog", "mnuCloseLog", "mnuDial", "mnuHangUp", "mnuProperties", "mnuSendText" };
        for (int i = 0; i < keys.size(); ++i) {
            QCOMPARE(button(w, qPrintable(keys[i]))->toolTip(), tips[i]);
            QVERIFY(!button(w, qPrintable(keys[i]))->icon().isNull());
            // One action for the menu item and its button.
            QCOMPARE(button(w, qPrintable(keys[i]))->defaultAction(), action(w, qPrintable(commands[i])));
        }
        QCOMPARE(bar->height(), 26);
        QCOMPARE(child<QStatusBar>(w, "sbrStatus")->height(), 21);
        QCOMPARE(child<QLabel>(w, "Status")->toolTip(), QStringLiteral("Communications Port Status"));
        QCOMPARE(child<QLabel>(w, "Settings")->toolTip(), QStringLiteral("Communications Port Settings"));
        QCOMPARE(child<QLabel>(w, "ConnectTime")->toolTip(), QStringLiteral("Connect Time"));
        QCOMPARE(child<QLabel>(w, "imgConnected")->toolTip(), QStringLiteral("Toggles Port"));
        auto *frame = child<QWidget>(w, "Frame1");
        QCOMPARE(frame->size(), QSize(16, 16));
        // Frame1 sits 24 pixels in from the toolbar's right edge.
        QCOMPARE(frame->x(), bar->width() - 24);
        auto *txt = child<QPlainTextEdit>(w, "txtTerm");
        // Text is blue, both scroll bars are always shown, and the text box spans the window's
        // full width from x = 0.
        QCOMPARE(txt->palette().color(QPalette::Text), QColor(0, 0, 255));
        QCOMPARE(txt->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(txt->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(txt->x(), 0);
        QCOMPARE(txt->width(), w.width());
        saveScreenshot(&w, QStringLiteral("terminal"));
        frmProperties d(w.session());
        d.show();
        saveScreenshot(&d, QStringLiteral("properties"));
    }
};

// Builds the application object that the widgets need and runs every private slot in order.
QTEST_MAIN(TestTerminal)
#include "tst_terminal.moc"
