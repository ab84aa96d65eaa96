// The terminal's text area: the bound of the received text under any notification, on every kind of text
// area the terminal uses; what the operator types, composes or pastes into it, checked at the far end of
// a pseudo-terminal.
#include "ptypeer.h"
#include "scriptedprompter.h"
#include "serial/qtserialport.h"
#include "serial/serialport.h"
#include "termfolder.h"
#include "terminal/bufferedtextarea.h"
#include "terminal/frmTerminal.h"
#include "terminal/lineends.h"
#include "terminal/receiveddisplay.h"
#include "terminal/showreceivedtext.h"
#include "terminal/terminalsession.h"
#include "terminal/textarea.h"
#include "textfixtures.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// One of the terminal's text areas over its own text box, started with `text`.
struct AreaUnderTest {
    QPlainTextEdit edit;
    std::unique_ptr<TextArea> area;
    std::function<void()> settle = [] {};
};

std::unique_ptr<AreaUnderTest> makeArea(int kind, const QString &text)
{
    auto a = std::make_unique<AreaUnderTest>();
    a->edit.setPlainText(crlfPlain(text));
    if (kind == 0) {
        a->area = std::make_unique<StringTextArea>(text);
    } else if (kind == 1) {
        a->area = std::make_unique<PlainTextArea>(&a->edit);
    } else {
        auto *buffered = new BufferedTextArea(&a->edit);
        a->area.reset(buffered);
        a->settle = [buffered] { buffered->flush(); };
    }
    return a;
}

const char *const kAreaKinds[] = { "string", "box", "buffered" };

// A clock that says what the test tells it.
struct TestClock {
    QTime now { 9, 5, 7, 42 };
    ReceivedDisplay::Clock clock()
    {
        return [this] { return now; };
    }
};

QPlainTextEdit *txtTerm(QWidget &w)
{
    auto *edit = w.findChild<QPlainTextEdit *>(QStringLiteral("txtTerm"));
    if (!edit)
        qFatal("no txtTerm");
    return edit;
}

// A terminal window on COM1, a pseudo-terminal, with local echo as saved and the port open or not.
struct TypingTerminal {
    TypingTerminal(bool echo, bool open, const QList<std::pair<QString, QString>> &saved = {})
        : peer(folder.ports(), 1)
    {
        TermFolder::store(QStringLiteral("Echo"), echo ? QStringLiteral("True") : QStringLiteral("False"));
        for (const auto &[key, value] : saved)
            TermFolder::store(key, value);
        window = std::make_unique<frmTerminal>();
        if (open)
            window->session().togglePort();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        txt = txtTerm(*window);
        txt->setPlainText(QStringLiteral("seen"));
        txt->moveCursor(QTextCursor::End);
        txt->setFocus();
    }
    // What the far end got once the window has had its chance to send: a marker typed last closes it.
    QByteArray sent()
    {
        if (!window->session().port().PortOpen())
            return peer.read();
        QKeyEvent end(QEvent::KeyPress, Qt::Key_At, Qt::NoModifier, QStringLiteral("@"));
        QCoreApplication::sendEvent(txt, &end);
        QByteArray got;
        QDeadlineTimer deadline(5000);
        while (!got.endsWith('@') && !deadline.hasExpired())
            got += peer.readAtLeast(1, 100);
        if (!got.endsWith('@'))
            qWarning("the marker typed last never came");
        return got.endsWith('@') ? got.chopped(1) : got;
    }
    QString shown() { return txt->toPlainText().remove(QLatin1Char('@')); }

    TermFolder folder;
    ScriptedPrompter prompts;
    PtyPeer peer;
    std::unique_ptr<frmTerminal> window;
    QPlainTextEdit *txt = nullptr;
};

void pressKey(QWidget *w, Qt::Key key, Qt::KeyboardModifiers mods, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(w, &release);
}

// Opens the text box's context menu as a right click does and picks its Paste, if it can be picked.
// Returns whether Paste was enabled.
bool pasteFromContextMenu(QPlainTextEdit *txt)
{
    const QPoint at(10, 10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, txt->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(txt->viewport(), &event);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu) {
        qWarning("no context menu");
        return false;
    }
    bool enabled = false;
    for (QAction *a : menu->actions()) {
        if (a->objectName() == QLatin1String("edit-paste")) {
            enabled = a->isEnabled();
            if (enabled)
                a->trigger();
        }
    }
    menu->close();
    return enabled;
}

} // namespace

class TestTermView : public QObject {
    Q_OBJECT
private slots:
    // The cut before new text goes in: the first 4096 characters, or as many more as bring the area back
    // within 16000, and never half of a CR LF.
    void boundCut_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("before");
        QTest::addColumn<qsizetype>("cut");
        for (int kind = 0; kind < 3; ++kind) {
            auto row = [&](const char *name, const QString &before, qsizetype cut) {
                QTest::addRow("%s: %s", kAreaKinds[kind], name) << kind << before << cut;
            };
            row("16000 stays", filler(16000), 0);
            row("16001 loses 4096", filler(16001), 4096);
            row("20096 loses 4096", filler(20096), 4096);
            row("20097 loses 4097", filler(20097), 4097);
            row("30000 comes back to 16000", filler(30000), 14000);
            row("CR LF at the 4096 cut", filler(4095) + "\r\n" + filler(11904), 4097);
            row("CR LF at a larger cut", filler(13999) + "\r\n" + filler(15999), 14001);
            row("CR LF just before a larger cut", filler(13998) + "\r\n" + filler(16000), 14000);
            row("lines of CR LF only", QString("\r\n").repeated(12000), 8000);
        }
    }
    void boundCut()
    {
        QFETCH(int, kind);
        QFETCH(QString, before);
        QFETCH(qsizetype, cut);
        auto a = makeArea(kind, before);
        ShowReceivedText(*a->area, QStringLiteral("Z"), nullptr);
        a->settle();
        const QString expected = before.mid(cut) + QLatin1Char('Z');
        QCOMPARE(a->area->length(), expected.size());
        QCOMPARE(a->area->text(), expected);
        if (kind > 0)
            QCOMPARE(a->edit.toPlainText(), crlfPlain(expected));
    }

    // A device that ends its lines with CR alone: each notification of "a" CR pairs grows by half on the
    // way in. The area holds at most 16000 characters plus one notification, however long it goes on.
    void boundHoldsUnderCrFlood_data()
    {
        QTest::addColumn<int>("kind");
        for (int kind = 0; kind < 3; ++kind)
            QTest::newRow(kAreaKinds[kind]) << kind;
    }
    void boundHoldsUnderCrFlood()
    {
        QFETCH(int, kind);
        auto a = makeArea(kind, QString());
        const QString notification = QStringLiteral("a\r").repeated(2048); // 4096 bytes, 6144 characters
        for (int i = 0; i < 60; ++i) {
            ShowReceivedText(*a->area, notification, nullptr);
            QVERIFY2(a->area->length() <= receivedtext::kBound + 6144,
                     qPrintable(QStringLiteral("%1 characters after %2 notifications")
                                    .arg(a->area->length())
                                    .arg(i + 1)));
        }
        a->settle();
        const QString text = a->area->text();
        QVERIFY(text.startsWith(QStringLiteral("a\r\n")));
        QVERIFY(text.endsWith(QStringLiteral("a\r\n")));
        if (kind > 0)
            QCOMPARE(a->edit.toPlainText(), crlfPlain(text));
    }

    // The display options: each notification's bytes as the area shows them, one after another, and the
    // log, which keeps the text (not hex), each line stamped when timestamps are on.
    void displayOptions_data()
    {
        QTest::addColumn<bool>("timestamps");
        QTest::addColumn<bool>("hex");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QByteArrayList>("notifications");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QByteArray>("logged");
        const QByteArrayList lines { "ab\r\ncd", "ef\r", "\n\r", "g\bh" };
        const QByteArray logged("ab\r\ncdef\r\n\r\nh");
        QTest::newRow("off: the received-text procedure")
            << false << false << "xy" << QByteArrayList { "\bab\r\ncd", "ef\r", "\n\r", "g\bh" }
            << "xab\r\ncdef\r\n\r\nh" << logged;
        // The time of the notification that brings a line's first character; an empty line has its own.
        QTest::newRow("timestamps")
            << true << false << "" << lines
            << "[09:05:07.042] ab\r\n[09:05:07.042] cdef\r\n[09:05:09.042] \r\n[09:05:10.042] h"
            << QByteArray("[09:05:07.042] ab\r\n[09:05:07.042] cdef\r\n[09:05:09.042] \r\n[09:05:10.042] h");
        QTest::newRow("timestamps after a line of the operator's")
            << true << false << "typed" << QByteArrayList { "\bok\r" } << "typed\r\n[09:05:07.042] ok\r\n"
            << QByteArray("[09:05:07.042] ok\r\n");
        QTest::newRow("timestamps on a line the area ended")
            << true << false << "old\r\n"
            << QByteArrayList { "new" } << "old\r\n[09:05:07.042] new" << QByteArray("[09:05:07.042] new");
        QTest::newRow("hex, 16 to a line across notifications")
            << false << true << "" << QByteArrayList { "0123456789", "ABCDEF\r\n\b", "\xe9" }
            << "30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46 \r\n0D 0A 08 E9 "
            << QByteArray("0123456789ABCDEF\r\n\xe9");
        QTest::newRow("hex with timestamps")
            << true << true << "" << QByteArrayList { QByteArray(17, 'a'), "b" }
            << "[09:05:07.042] " + QString("61 ").repeated(16) + "\r\n[09:05:07.042] 61 62 "
            << "[09:05:07.042] " + QByteArray(17, 'a') + "b";
        QTest::newRow("hex after text starts a line")
            << false << true << "text" << QByteArrayList { "A" } << "text\r\n41 " << QByteArray("A");
    }
    void displayOptions()
    {
        QFETCH(bool, timestamps);
        QFETCH(bool, hex);
        QFETCH(QString, before);
        QFETCH(QByteArrayList, notifications);
        QFETCH(QString, after);
        QFETCH(QByteArray, logged);
        TestClock time;
        ReceivedDisplay display(time.clock());
        display.setOptions({ timestamps, hex });
        StringTextArea area(before);
        KeptLog log;
        for (const QByteArray &bytes : notifications) {
            display.show(area, bytes, &log);
            if (!hex)
                time.now = time.now.addSecs(1);
        }
        QCOMPARE(area.text(), after);
        QCOMPARE(log.kept, logged);
    }

    // Received line ends under each choice, through the display as the session uses it: the area and the
    // log (which follows the screen) from the same bytes. The default keeps the terminal's rule (a lone LF
    // adds nothing); the others never lose a lone LF, and a CR LF split over two arrivals is one line end.
    void lineEnds_data()
    {
        using lineends::NewLineOn;
        QTest::addColumn<int>("rule");
        QTest::addColumn<bool>("timestamps");
        QTest::addColumn<QByteArrayList>("notifications");
        QTest::addColumn<QString>("area");
        QTest::addColumn<QByteArray>("logged");
        const auto row = [](const char *name, NewLineOn rule, bool stamps, QByteArrayList in,
                            const char *out) {
            QTest::newRow(name) << int(rule) << stamps << in << QString::fromLatin1(out) << QByteArray(out);
        };
        row("CR: LF alone adds nothing", NewLineOn::Cr, false, { "one\ntwo\r\n" }, "onetwo\r\n");
        row("CR: CR alone is a line", NewLineOn::Cr, false, { "a\rb\n" }, "a\r\nb");
        row("LF: LF alone is a line", NewLineOn::Lf, false, { "one\ntwo\r\n" }, "one\r\ntwo\r\n");
        row("LF: CR alone adds nothing", NewLineOn::Lf, false, { "a\rb\n" }, "ab\r\n");
        row("any: LF, CR LF", NewLineOn::Any, false, { "one\ntwo\r\n" }, "one\r\ntwo\r\n");
        row("any: CR LF split over two arrivals", NewLineOn::Any, false, { "a\r", "\nb" }, "a\r\nb");
        row("any: LF CR is two", NewLineOn::Any, false, { "a\n\rb" }, "a\r\n\r\nb");
        row("any: CR CR LF is two", NewLineOn::Any, false, { "a\r\r\nb" }, "a\r\n\r\nb");
        row("any: LF LF is two", NewLineOn::Any, false, { "a\n", "\nb" }, "a\r\n\r\nb");
        row("any: lone CR at the end, then text", NewLineOn::Any, false, { "a\r", "b" }, "a\r\nb");
        row("LF with timestamps: each line stamped", NewLineOn::Lf, true, { "x\ny", "\n" },
            "[09:05:07.042] x\r\n[09:05:07.042] y\r\n");
        row("any with timestamps: the split CR LF makes no empty line", NewLineOn::Any, true,
            { "x\r", "\ny" }, "[09:05:07.042] x\r\n[09:05:07.042] y");
    }
    void lineEnds()
    {
        QFETCH(int, rule);
        QFETCH(bool, timestamps);
        QFETCH(QByteArrayList, notifications);
        QFETCH(QString, area);
        QFETCH(QByteArray, logged);
        TestClock time;
        ReceivedDisplay display(time.clock());
        DisplayOptions options;
        options.timestamps = timestamps;
        options.newLine = lineends::NewLineOn(rule);
        display.setOptions(options);
        for (int kind = 0; kind < 3; ++kind) {
            auto a = makeArea(kind, QString());
            KeptLog log;
            ReceivedDisplay fresh(time.clock());
            fresh.setOptions(options);
            for (const QByteArray &bytes : notifications)
                fresh.show(*a->area, bytes, &log);
            a->settle();
            QCOMPARE(a->area->text(), area);
            QCOMPARE(log.kept, logged);
            if (kind > 0)
                QCOMPARE(a->edit.toPlainText(), crlfPlain(area));
        }
    }

    // What Enter sends under each choice, and the line breaks of pasted text with it; the choice comes
    // from the saved properties.
    void enterSends_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("default") << QString() << QByteArray("AT\ra\rb");
        QTest::newRow("CR") << "CR" << QByteArray("AT\ra\rb");
        QTest::newRow("LF") << "LF" << QByteArray("AT\na\nb");
        QTest::newRow("CR LF") << "CR LF" << QByteArray("AT\r\na\r\nb");
    }
    void enterSends()
    {
        QFETCH(QString, saved);
        QFETCH(QByteArray, sent);
        TypingTerminal t(false, true, { { QStringLiteral("EnterSends"), saved } });
        QTest::keyClicks(t.txt, "AT");
        QTest::keyClick(t.txt, Qt::Key_Return);
        QGuiApplication::clipboard()->setText(QStringLiteral("a\r\nb"));
        pressKey(t.txt, Qt::Key_Insert, Qt::ShiftModifier, QString());
        QCOMPARE(t.sent(), sent);
        QCOMPARE(t.shown(), QStringLiteral("seen"));
    }

    // Options switched while data flows: each change starts the next data on a line of its own, and the
    // options read back as set.
    void displayOptionsSwitched()
    {
        TestClock time;
        ReceivedDisplay display(time.clock());
        StringTextArea area;
        display.show(area, "plain", nullptr);
        display.setOptions({ false, true });
        QCOMPARE(display.options().hex, true);
        display.show(area, "AB", nullptr);
        display.setOptions({ true, false });
        display.show(area, "t", nullptr);
        display.setOptions({});
        display.show(area, "x", nullptr);
        display.setOptions({});
        display.show(area, "y", nullptr);
        QCOMPARE(area.text(), QStringLiteral("plain\r\n41 42 \r\n[09:05:07.042] t\r\nxy"));
    }

    // The bound holds in every mode, on every kind of area, under notifications of 4096 bytes that grow
    // on the way in: never more than 16000 characters plus what one notification shows.
    void boundHoldsInEveryMode_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("timestamps");
        QTest::addColumn<bool>("hex");
        for (int kind = 0; kind < 3; ++kind) {
            QTest::addRow("%s, off", kAreaKinds[kind]) << kind << false << false;
            QTest::addRow("%s, timestamps", kAreaKinds[kind]) << kind << true << false;
            QTest::addRow("%s, hex", kAreaKinds[kind]) << kind << false << true;
            QTest::addRow("%s, both", kAreaKinds[kind]) << kind << true << true;
        }
    }
    void boundHoldsInEveryMode()
    {
        QFETCH(int, kind);
        QFETCH(bool, timestamps);
        QFETCH(bool, hex);
        auto a = makeArea(kind, QString());
        TestClock time;
        ReceivedDisplay display(time.clock());
        display.setOptions({ timestamps, hex });
        const QByteArray shortLines = QByteArray("a\r").repeated(2048);
        const QByteArray longLines = QByteArray(100, 'x').append("\r\n").repeated(39);
        // What one notification shows, measured alone; a line break and a time more where it falls.
        qsizetype shown = 0;
        for (const QByteArray &bytes : { shortLines, longLines }) {
            ReceivedDisplay alone(time.clock());
            alone.setOptions({ timestamps, hex });
            StringTextArea empty;
            alone.show(empty, bytes, nullptr);
            shown = qMax(shown, empty.length() + 2 + 15);
        }
        for (int i = 0; i < 40; ++i) {
            display.show(*a->area, i % 3 ? shortLines : longLines, nullptr);
            QVERIFY2(a->area->length() <= receivedtext::kBound + shown,
                     qPrintable(QStringLiteral("%1 characters after %2").arg(a->area->length()).arg(i + 1)));
        }
        a->settle();
        QVERIFY(a->area->length() > receivedtext::kBound / 2);
        QVERIFY(linesEndInCrLf(a->area->text()));
        if (kind > 0)
            QCOMPARE(a->edit.toPlainText(), crlfPlain(a->area->text()));
    }

    // A port with receipts paced: a flood of small arrivals is handed over a pause apart, every byte in
    // order; the first arrival after a quiet spell comes by itself, not held for a pause.
    void receiptsPaced()
    {
        TermFolder folder;
        PtyPeer peer(folder.ports(), 1);
        QtSerialPort port;
        port.setCommPort(1);
        port.setRThreshold(1);
        constexpr int pacingMs = 20;
        port.setReceivePacing(pacingMs);
        QByteArray got;
        int receipts = 0;
        QElapsedTimer sinceFirst;
        qint64 lastAt = 0;
        connect(&port, &SerialPort::OnComm, this, [&] {
            if (port.CommEvent() != SerialPort::EvReceive)
                return;
            if (receipts++ == 0)
                sinceFirst.start();
            lastAt = sinceFirst.elapsed();
            got += port.Input();
        });
        port.setPortOpen(true);

        peer.write("a");
        QTRY_COMPARE(got, QByteArray("a"));
        QTest::qWait(2 * pacingMs);

        QByteArray sent;
        for (int i = 0; i < 300; ++i)
            sent += char('0' + i % 64);
        receipts = 0;
        got.clear();
        // The device writes a byte a millisecond, on the same event loop as the port reads.
        QTimer device;
        device.setTimerType(Qt::PreciseTimer);
        qsizetype written = 0;
        connect(&device, &QTimer::timeout, this, [&] {
            peer.write(sent.mid(written++, 1));
            if (written == sent.size())
                device.stop();
        });
        device.start(1);
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), sent.size(), 20000);
        QCOMPARE(got, sent);
        // Each receipt after the first waited for its pause.
        QVERIFY2(receipts <= lastAt / pacingMs + 1,
                 qPrintable(QStringLiteral("%1 receipts in %2 ms").arg(receipts).arg(lastAt)));
    }

    // Text committed by an input method (a dead key, compose, an IME) goes out in the code page as typed
    // keys do, and shows in the box only with local echo or while the port is closed.
    void composedText_data()
    {
        QTest::addColumn<bool>("echo");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("shown");
        const QString composed = QString::fromUtf8("\u00e9\u00f1\u00f4");
        QTest::newRow("echo off") << false << true << QByteArray("\xe9\xf1\xf4") << QStringLiteral("seen");
        QTest::newRow("echo on") << true << true << QByteArray("\xe9\xf1\xf4") << "seen" + composed;
        QTest::newRow("port closed") << false << false << QByteArray() << "seen" + composed;
    }
    void composedText()
    {
        QFETCH(bool, echo);
        QFETCH(bool, open);
        QFETCH(QByteArray, sent);
        QFETCH(QString, shown);
        TypingTerminal t(echo, open);
        // A dead key shows its accent while it waits, then commits the letter it makes.
        QInputMethodEvent waiting(QStringLiteral("\u00b4"), {});
        QCoreApplication::sendEvent(t.txt, &waiting);
        QInputMethodEvent commit;
        commit.setCommitString(QString::fromUtf8("\u00e9"));
        QCoreApplication::sendEvent(t.txt, &commit);
        QInputMethodEvent more;
        more.setCommitString(QString::fromUtf8("\u00f1\u00f4"));
        QCoreApplication::sendEvent(t.txt, &more);
        QCOMPARE(t.sent(), sent);
        QCOMPARE(t.shown(), shown);
        QVERIFY(t.prompts.asked.isEmpty());
    }

    // Shift+Insert and the context menu's Paste send the clipboard's text as typed text, its line breaks
    // as the Enter key sends them; the box shows it only with local echo or while the port is closed.
    void pasteSendsClipboard_data()
    {
        QTest::addColumn<bool>("menu");
        QTest::addColumn<bool>("echo");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("shown");
        const QByteArray typed("AT\rATI1\rX\xe9");
        const QString pasted = QString::fromUtf8("seenAT\nATI1\nX\u00e9");
        for (bool menu : { false, true }) {
            const char *how = menu ? "menu" : "Shift+Insert";
            QTest::addRow("%s, echo off", how) << menu << false << true << typed << QStringLiteral("seen");
            QTest::addRow("%s, echo on", how) << menu << true << true << typed << pasted;
            QTest::addRow("%s, port closed", how) << menu << false << false << QByteArray() << pasted;
        }
    }
    void pasteSendsClipboard()
    {
        QFETCH(bool, menu);
        QFETCH(bool, echo);
        QFETCH(bool, open);
        QFETCH(QByteArray, sent);
        QFETCH(QString, shown);
        TypingTerminal t(echo, open);
        QGuiApplication::clipboard()->setText(QString::fromUtf8("AT\r\nATI1\nX\u00e9"));
        if (menu)
            QVERIFY(pasteFromContextMenu(t.txt));
        else
            pressKey(t.txt, Qt::Key_Insert, Qt::ShiftModifier, QString());
        QCOMPARE(t.sent(), sent);
        QCOMPARE(t.shown(), shown);
        QVERIFY(t.prompts.asked.isEmpty());
    }

    // Ctrl+V is the control character it is on a terminal, whatever the clipboard holds; with the port
    // closed the box pastes as any text box does.
    void ctrlVIsAControlCharacter_data()
    {
        QTest::addColumn<bool>("echo");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("shown");
        QTest::newRow("echo off") << false << true << QByteArray("\x16") << QStringLiteral("seen");
        QTest::newRow("echo on") << true << true << QByteArray("\x16") << QStringLiteral("seen");
        QTest::newRow("port closed") << false << false << QByteArray() << QStringLiteral("seenclip");
    }
    void ctrlVIsAControlCharacter()
    {
        QFETCH(bool, echo);
        QFETCH(bool, open);
        QFETCH(QByteArray, sent);
        QFETCH(QString, shown);
        TypingTerminal t(echo, open);
        QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
        pressKey(t.txt, Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
        QCOMPARE(t.sent(), sent);
        QCOMPARE(t.shown(), shown);
    }

    // An empty clipboard: every way of pasting does nothing, and nothing crashes.
    void pasteEmptyClipboard_data()
    {
        QTest::addColumn<bool>("echo");
        QTest::addColumn<bool>("open");
        QTest::newRow("echo off") << false << true;
        QTest::newRow("echo on") << true << true;
        QTest::newRow("port closed") << false << false;
    }
    void pasteEmptyClipboard()
    {
        QFETCH(bool, echo);
        QFETCH(bool, open);
        TypingTerminal t(echo, open);
        QGuiApplication::clipboard()->clear();
        pressKey(t.txt, Qt::Key_Insert, Qt::ShiftModifier, QString());
        QVERIFY(!pasteFromContextMenu(t.txt));
        if (!open)
            pressKey(t.txt, Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
        QCOMPARE(t.sent(), QByteArray());
        QCOMPARE(t.shown(), QStringLiteral("seen"));
        QVERIFY(t.prompts.asked.isEmpty());
    }
};

QTEST_MAIN(TestTermView)
#include "tst_termview.moc"
