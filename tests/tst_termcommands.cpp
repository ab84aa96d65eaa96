// The terminal for command-line users and today's devices: the command line, the speeds beyond the classic
// rows and a speed the adapter refuses, Send Break, the send line and its history, Find and Clear, typing
// that never looks through the machine's devices, and a device that keeps dropping.
#include "boxedsession.h"
#include "common/prompter.h"
#include "devicefolder.h"
#include "fakeserialport.h"
#include "ports/serialdevices.h"
#include "ptypeer.h"
#include "scriptedprompter.h"
#include "statelog.h"
#include "termfolder.h"
#include "terminal/commandline.h"
#include "terminal/frmProperties.h"
#include "terminal/frmTerminal.h"
#include "terminal/lineends.h"
#include "terminal/propertysettings.h"
#include "terminal/sendline.h"
#include "terminal/terminalsession.h"
#include "termwindow.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

QString terminalProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/kelvarn-terminal");
}

// The window's send line: `text` in the chosen mode, then Send.
void sendFromLine(frmTerminal &w, const QString &mode, const QString &text)
{
    auto *modes = child<QComboBox>(w, "cboSendMode");
    modes->setCurrentIndex(modes->findText(mode));
    child<QComboBox>(w, "cboSend")->setEditText(text);
    child<QPushButton>(w, "cmdSend")->click();
}

QStringList rows(QComboBox *box)
{
    QStringList r;
    for (int i = 0; i < box->count(); ++i)
        r << box->itemText(i);
    return r;
}

} // namespace

class TestTermCommands : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("kelvarn-terminal"));
        QCoreApplication::setApplicationVersion(QStringLiteral(KELVARN_VERSION));
    }

    // The line-end choices are saved with the other properties and read back at the next start; a value
    // edited by hand reads whatever its blanks and case, and one that names no choice is the default.
    void lineEndsSaved_data()
    {
        QTest::addColumn<QString>("newLine");
        QTest::addColumn<QString>("enter");
        QTest::addColumn<int>("readNewLine");
        QTest::addColumn<int>("readEnter");
        using lineends::EnterSends;
        using lineends::NewLineOn;
        QTest::newRow("nothing saved") << ""
                                       << "" << int(NewLineOn::Cr) << int(EnterSends::Cr);
        QTest::newRow("as the dialog saves them") << "CR, LF or CR LF"
                                                  << "CR LF" << int(NewLineOn::Any) << int(EnterSends::CrLf);
        QTest::newRow("by hand") << "cr,lf or crlf"
                                 << " lf " << int(NewLineOn::Any) << int(EnterSends::Lf);
        QTest::newRow("LF") << "LF"
                            << "CR" << int(NewLineOn::Lf) << int(EnterSends::Cr);
        QTest::newRow("no such choice") << "NL"
                                        << "LF CR" << int(NewLineOn::Cr) << int(EnterSends::Cr);
    }
    void lineEndsSaved()
    {
        QFETCH(QString, newLine);
        QFETCH(QString, enter);
        QFETCH(int, readNewLine);
        QFETCH(int, readEnter);
        TermFolder folder;
        ScriptedPrompter prompts;
        TermFolder::store(QStringLiteral("NewLineOn"), newLine);
        TermFolder::store(QStringLiteral("EnterSends"), enter);
        BoxedSession loaded(new FakeSerialPort);
        loaded.load();
        QCOMPARE(int(loaded.newLine()), readNewLine);
        QCOMPARE(int(loaded.enter()), readEnter);

        // OK in Properties saves them as the next start reads them.
        TerminalSession::Properties p;
        p.settings = QStringLiteral("9600,N,8,1");
        p.newLine = lineends::NewLineOn(readNewLine);
        p.enter = lineends::EnterSends(readEnter);
        QVERIFY(loaded.applyProperties(p));
        BoxedSession next(new FakeSerialPort);
        next.load();
        QCOMPARE(int(next.newLine()), readNewLine);
        QCOMPARE(int(next.enter()), readEnter);
        QVERIFY(prompts.asked.isEmpty());
    }

    // The properties dialog lists the choices, shows the session's, and OK applies and saves the chosen.
    void lineEndsInTheDialog()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        TermFolder::store(QStringLiteral("EnterSends"), QStringLiteral("LF"));
        frmTerminal w(new FakeSerialPort);
        frmProperties d(w.session());
        auto *newLine = child<QComboBox>(d, "cboNewLine");
        auto *enter = child<QComboBox>(d, "cboEnter");
        QCOMPARE(rows(newLine), (QStringList { "CR", "LF", "CR, LF or CR LF" }));
        QCOMPARE(rows(enter), (QStringList { "CR", "LF", "CR LF" }));
        QCOMPARE(newLine->currentText(), QStringLiteral("CR"));
        QCOMPARE(enter->currentText(), QStringLiteral("LF"));
        newLine->setCurrentIndex(2);
        enter->setCurrentIndex(2);
        child<QPushButton>(d, "cmdOK")->click();
        QCOMPARE(w.session().newLine(), lineends::NewLineOn::Any);
        QCOMPARE(w.session().enter(), lineends::EnterSends::CrLf);
        QCOMPARE(TermFolder::stored(QStringLiteral("NewLineOn")), QStringLiteral("CR, LF or CR LF"));
        QCOMPARE(TermFolder::stored(QStringLiteral("EnterSends")), QStringLiteral("CR LF"));
        QVERIFY(prompts.asked.isEmpty());
    }

    // The command line as parsed: what each option gives for this run, and a bad one refused in one line
    // with status 2.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("settings"); // this run's, over "9600,n,8,1"
        QTest::addColumn<int>("flow"); // -1: not given
        QTest::addColumn<QString>("said"); // a part of the one line of a refusal
        const auto ok = [](const char *name, QStringList args, QString port, QString settings, int flow) {
            QTest::newRow(name) << args << 0 << port << settings << flow << QString();
        };
        const auto refused = [](const char *name, QStringList args, QString said) {
            QTest::newRow(name) << args << 2 << QString() << QString() << -1 << said;
        };
        ok("nothing: the saved port", {}, QString(), "9600,n,8,1", -1);
        ok("a device and a speed", { "/dev/ttyUSB0", "-b", "921600" }, "/dev/ttyUSB0", "921600,n,8,1", -1);
        ok("a COM number, speed joined", { "COM3", "-b115200" }, "COM3", "115200,n,8,1", -1);
        ok("settings", { "--settings", "19200,E,7,2" }, QString(), "19200,e,7,2", -1);
        ok("-b over --settings", { "--settings", "19200,E,7,2", "-b", "4000000" }, QString(), "4000000,e,7,2",
           -1);
        ok("flow xon", { "--flow", "xon" }, QString(), "9600,n,8,1", 1);
        ok("flow RTS in capitals", { "--flow", "RTS" }, QString(), "9600,n,8,1", 2);
        ok("flow none", { "--flow", "none" }, QString(), "9600,n,8,1", 0);
        refused("an unknown option", { "--parity", "e" }, "parity");
        refused("a speed that is no number", { "-b", "fast" }, "not a speed: fast");
        refused("a speed of zero", { "-b", "0" }, "not a speed: 0");
        refused("a framing that is none", { "--settings", "9600,X,8,1" }, "bad settings 9600,X,8,1");
        refused("a flow control that is none", { "--flow", "dtr" }, "none, xon or rts, not dtr");
        refused("two ports", { "COM1", "COM2" }, "one port at a time");
        refused("a speed missing", { "COM1", "-b" }, "b");
        refused("a log without a name", { "--log", "" }, "--log needs a file name");
        // The line stays one line, and a terminal's escape shows as text instead of acting.
        refused("a line end and an escape in a value", { "--flow", "x\n\x1b[2J" }, "not x\\n\\e[2J (see ");
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, port);
        QFETCH(QString, settings);
        QFETCH(int, flow);
        QFETCH(QString, said);
        const commandline::Parsed parsed = commandline::parse(QStringList { "kelvarn-terminal" } + arguments);
        QCOMPARE(parsed.status, status);
        if (status != 0) {
            QVERIFY(!parsed.options);
            QVERIFY(parsed.toStderr);
            QVERIFY2(parsed.text.contains(said), qPrintable(parsed.text));
            QVERIFY(parsed.text.startsWith(QStringLiteral("kelvarn-terminal: ")));
            QCOMPARE(parsed.text.count(QLatin1Char('\n')), 1);
            QVERIFY(parsed.text.endsWith(QLatin1Char('\n')));
            return;
        }
        QVERIFY(parsed.options);
        QCOMPARE(parsed.options->port, port);
        QCOMPARE(commandline::settingsFor(*parsed.options, QStringLiteral("9600,n,8,1")), settings);
        QCOMPARE(parsed.options->handshaking.value_or(-1), flow);
    }

    // The switches, together, and --help and --version, which end the program with their text on stdout.
    void commandLineSwitches()
    {
        const auto all = commandline::parse(
            { "kelvarn-terminal", "--echo", "--log", "run.log", "--timestamps", "--hex" });
        QVERIFY(all.options);
        QVERIFY(all.options->echo && all.options->timestamps && all.options->hex);
        QCOMPARE(all.options->log, QStringLiteral("run.log"));
        const auto none = commandline::parse({ "kelvarn-terminal" });
        QVERIFY(!none.options->echo && !none.options->timestamps && !none.options->hex);
        QVERIFY(none.options->log.isEmpty());

        const auto help = commandline::parse({ "kelvarn-terminal", "--help", "--flow", "dtr" });
        QCOMPARE(help.status, 0);
        QVERIFY(!help.options && !help.toStderr);
        for (const char *part :
             { "DEVICE|COMn", "--settings", "--flow", "--echo", "--log", "--timestamps", "--hex", "-b" })
            QVERIFY2(help.text.contains(QLatin1String(part)), part);
        const auto version = commandline::parse({ "kelvarn-terminal", "--version" });
        QCOMPARE(version.text, QStringLiteral("kelvarn-terminal " KELVARN_VERSION "\n"));
    }

    // The program itself with no display at all: --help and --version work, a bad option is one line on
    // stderr and status 2, and none of them opens a window (which would abort without a display).
    void programWithoutDisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("--help") << QStringList { "--help" } << 0 << "Usage: " << QString();
        QTest::newRow("--version") << QStringList { "--version" } << 0
                                   << "kelvarn-terminal " KELVARN_VERSION "\n"
                                   << QString();
        QTest::newRow("bad option") << QStringList { "--baud-rate", "9600" } << 2 << QString()
                                    << "kelvarn-terminal: Unknown option 'baud-rate'.";
        QTest::newRow("device not there") << QStringList { "/nonexistent/ttyUSB7" } << 2 << QString()
                                          << "kelvarn-terminal: /nonexistent/ttyUSB7: no such device";
    }
    void programWithoutDisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        TermFolder folder;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
            env.remove(QLatin1String(name));
        p.setProcessEnvironment(env);
        p.start(terminalProgram(), arguments);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), status);
        const QString stdOut = QString::fromLocal8Bit(p.readAllStandardOutput());
        const QString stdErr = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(stdOut.startsWith(out), qPrintable(stdOut));
        if (err.isEmpty()) {
            QCOMPARE(stdErr, QString());
        } else {
            QVERIFY2(stdErr.startsWith(err), qPrintable(stdErr));
            QCOMPARE(stdErr.count(QLatin1Char('\n')), 1);
        }
    }

    // The port named on the command line: a COM number as it stands, a device by the number the port
    // directory gives it (numbered now when it is new), and a device that cannot be numbered refused.
    void portOfTheCommandLine()
    {
        DeviceFolder devices;
        QString failure;
        QCOMPARE(commandline::comPortOf(QStringLiteral("COM3"), &failure), 3);
        QCOMPARE(commandline::comPortOf(QStringLiteral("com12"), &failure), 12);
        QCOMPARE(commandline::comPortOf(QStringLiteral("COM0"), &failure), 0);

        const QString first = devices.plug(QStringLiteral("ttyUSB0"), QStringLiteral("usb-FTDI_A1-if00"));
        const QString second = devices.plug(QStringLiteral("ttyUSB1"), QStringLiteral("usb-FTDI_B2-if00"));
        QCOMPARE(commandline::comPortOf(devices.devices() + QStringLiteral("/ttyUSB1"), &failure), 2);
        QVERIFY(QFileInfo(devices.entry(2)).isSymLink());
        QCOMPARE(commandline::comPortOf(first, &failure),
                 1); // numbered on the way, and found by its other name

        failure.clear();
        QTemporaryFile notADevice;
        QVERIFY(notADevice.open());
        QCOMPARE(commandline::comPortOf(notADevice.fileName(), &failure), 0);
        QVERIFY2(failure.contains(QStringLiteral("has no number in the port directory")),
                 qPrintable(failure));
        Q_UNUSED(second);
    }

    // Speeds past the classic rows follow them in the dialog's list, and a device named with one on the
    // command line opens at it: the line holds the speed asked for, the Settings panel shows it, and the
    // saved properties are left as they were.
    void fastSpeedsOnTheLine_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<uint>("line");
        QTest::newRow("230400") << 230400 << uint(B230400);
        QTest::newRow("921600") << 921600 << uint(B921600);
        QTest::newRow("1500000") << 1500000 << uint(B1500000);
        QTest::newRow("4000000") << 4000000 << uint(B4000000);
    }
    void fastSpeedsOnTheLine()
    {
        QFETCH(int, baud);
        QFETCH(uint, line);
        const QStringList speeds = propertysettings::speedRows();
        QCOMPARE(speeds.indexOf(QStringLiteral("256000")), 15);
        QVERIFY(speeds.indexOf(QString::number(baud)) > 15);

        TermFolder folder;
        ScriptedPrompter prompts;
        PtyPeer peer(folder.ports(), 3);
        TermFolder::store(QStringLiteral("Settings"), QStringLiteral("9600,n,8,1"));
        frmTerminal w;
        commandline::Options options;
        options.port = peer.device();
        options.baud = baud;
        QString failure;
        const int com = commandline::comPortOf(options.port, &failure);
        QCOMPARE(com, 3);
        commandline::apply(options, com, w.session());
        QVERIFY2(w.session().port().PortOpen(), qPrintable(prompts.texts().join(" | ")));
        QCOMPARE(w.session().port().Settings(), QStringLiteral("%1,n,8,1").arg(baud));
        QCOMPARE(uint(peer.lineSpeed()), line);
        QCOMPARE(child<QLabel>(w, "Settings")->text(), QStringLiteral("Settings: %1,n,8,1").arg(baud));
        QCOMPARE(TermFolder::stored(QStringLiteral("Settings")), QStringLiteral("9600,n,8,1"));
        QVERIFY(prompts.asked.isEmpty());
    }

    // An adapter that refuses a speed is told so, naming the speed, in the failure's box, whichever way the
    // speed came: the saved settings at Port Open, the command line, or the properties' OK on an open
    // port. The port is left as it was and nothing is saved.
    void refusedSpeed_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("saved, then Port Open") << "saved";
        QTest::newRow("command line") << "command line";
        QTest::newRow("properties on an open port") << "properties";
    }
    void refusedSpeed()
    {
        QFETCH(QString, way);
        TermFolder folder;
        ScriptedPrompter prompts;
        auto *port = new FakeSerialPort;
        port->refusedSpeeds = { 921600 };
        const QString saved = way == QLatin1String("saved") ? "921600,n,8,1" : "9600,n,8,1";
        TermFolder::store(QStringLiteral("Settings"), saved);
        frmTerminal w(port);
        const bool wasOpen = way == QLatin1String("properties");
        if (way == QLatin1String("saved")) {
            child<QAction>(w, "mnuOpen")->trigger();
        } else if (way == QLatin1String("command line")) {
            commandline::Options options;
            options.port = QStringLiteral("COM1");
            options.baud = 921600;
            commandline::apply(options, 1, w.session());
        } else {
            w.session().togglePort();
            QVERIFY(port->open);
            frmProperties d(w.session(), &w);
            child<QComboBox>(d, "cboSpeed")->setCurrentText(QStringLiteral("921600"));
            d.cmdOK_Click();
            QCOMPARE(d.result(), int(QDialog::Rejected)); // the dialog stays for another choice
        }
        QCOMPARE(prompts.texts(), QStringList { "The port refused the speed 921600: Invalid argument" });
        QCOMPARE(prompts.asked[0].icon, Prompter::Icon::Exclamation);
        QCOMPARE(prompts.asked[0].buttons, Prompter::Buttons::Ok);
        QCOMPARE(port->open, wasOpen);
        QCOMPARE(child<QAction>(w, "mnuOpen")->isChecked(), wasOpen);
        if (wasOpen) {
            QCOMPARE(port->Settings(), QStringLiteral("9600,n,8,1"));
            QCOMPARE(child<QLabel>(w, "Settings")->text(), QStringLiteral("Settings: 9600,n,8,1"));
        }
        QCOMPARE(TermFolder::stored(QStringLiteral("Settings")), saved);
    }

    // The other options of the command line reach the session for this run only: echo, flow control,
    // timestamps, and the log, appended to.
    void commandLineOptionsApplied()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        auto *port = new FakeSerialPort;
        frmTerminal w(port);
        const QString log = folder.path("run.log");
        writeFile(log, "before\r\n");
        const auto parsed = commandline::parse({ "kelvarn-terminal", "--echo", "--flow", "rts",
                                                 "--timestamps", "--log", log, "--settings", "38400,N,8,1" });
        QVERIFY(parsed.options);
        commandline::apply(*parsed.options, 0, w.session());
        QVERIFY(w.session().echo());
        QVERIFY(w.session().timestamps());
        QVERIFY(!w.session().hex());
        QCOMPARE(port->handshaking, 2);
        QCOMPARE(port->Settings(), QStringLiteral("38400,n,8,1"));
        QVERIFY(!port->open); // no port named: the saved one stays closed
        QVERIFY(!w.session().state().log.isEmpty());
        QCOMPARE(w.windowTitle(), QStringLiteral("Duvessa Terminal - run.log"));
        w.session().togglePort();
        port->arrive("ok\r");
        QTRY_VERIFY(fileBytes(log).size() > 8);
        QVERIFY2(fileBytes(log).startsWith("before\r\n["), fileBytes(log).constData());
        QVERIFY(fileBytes(log).endsWith("] ok\r\n"));
        for (const char *key : { "Echo", "Handshaking", "Timestamps", "Settings" })
            QCOMPARE(TermFolder::stored(QLatin1String(key)), QString());
        QVERIFY(prompts.asked.isEmpty());
    }

    // Send Break from the menu (and its key): the line is held in break for a moment and let go, the
    // window never waiting for it; only while the port is open. Over a pseudo-terminal too.
    void sendBreak()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        auto *port = new FakeSerialPort;
        frmTerminal w(port);
        QAction *item = child<QAction>(w, "mnuSendBreak");
        QCOMPARE(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+B")));
        QVERIFY(!item->isEnabled());
        w.session().togglePort();
        QVERIFY(item->isEnabled());
        QElapsedTimer held;
        held.start();
        item->trigger();
        QCOMPARE(port->breakLevels, QList<bool> { true });
        QVERIFY(w.session().breaking());
        w.session().sendBreak(); // a second while one lasts is the same break
        QTRY_COMPARE(port->breakLevels, (QList<bool> { true, false }));
        QVERIFY(held.elapsed() >= TerminalSession::kBreakMs - 5);
        QVERIFY(prompts.asked.isEmpty());

        PtyPeer peer(folder.ports(), 2);
        BoxedSession session;
        session.port().setCommPort(2);
        session.togglePort();
        session.sendBreak();
        QTRY_VERIFY(!session.breaking());
        QVERIFY(session.sendLine(QStringLiteral("after")));
        QCOMPARE(peer.readAtLeast(6), QByteArray("after\r"));
        QVERIFY2(prompts.asked.isEmpty(), qPrintable(prompts.texts().join(" | ")));
    }

    // Hex bytes as the send line takes them.
    void hexBytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes"); // empty: refused
        QTest::addColumn<QString>("why");
        QTest::newRow("pairs") << "41 54 0D" << QByteArray("AT\r") << QString();
        QTest::newRow("joined") << "41540d" << QByteArray("AT\r") << QString();
        QTest::newRow("lone digits and tabs") << " 4\t54  0 " << QByteArray("\x04T\x00", 3) << QString();
        QTest::newRow("high bytes") << "FF 80" << QByteArray("\xff\x80") << QString();
        QTest::newRow("not hex") << "41 4G" << QByteArray() << "Not a hex byte: 4G";
        QTest::newRow("a sign") << "+1" << QByteArray() << "Not a hex byte: +1";
        QTest::newRow("odd run") << "415" << QByteArray() << "Hex bytes are pairs of digits: 415";
        QTest::newRow("nothing") << "   " << QByteArray() << "No hex bytes to send";
    }
    void hexBytes()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, why);
        QString failure;
        const auto got = sendline::parseHex(text, &failure);
        QCOMPARE(got.value_or(QByteArray()), bytes);
        QCOMPARE(failure, why);
    }

    // The send line in the window: text with Enter's line end, hex as it is, a refusal that sends nothing
    // and keeps what was typed, and the history, newest first, each once.
    void sendLineAndHistory()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        TermFolder::store(QStringLiteral("EnterSends"), QStringLiteral("CR LF"));
        auto *port = new FakeSerialPort;
        frmTerminal w(port);
        auto *line = child<QComboBox>(w, "cboSend");

        sendFromLine(w, "Text", "ATI1"); // closed: told, nothing sent, nothing kept
        QCOMPARE(prompts.texts(), QStringList { "The port is not open" });
        QVERIFY(rows(line).isEmpty());

        w.session().togglePort();
        sendFromLine(w, "Text", "ATI1");
        sendFromLine(w, "Hex", "41 54 0D");
        sendFromLine(w, "Hex", "41 5");
        sendFromLine(w, "Hex", "41 4G");
        QCOMPARE(prompts.texts().last(), QStringLiteral("Not a hex byte: 4G"));
        QCOMPARE(line->currentText(), QStringLiteral("41 4G"));
        sendFromLine(w, "Text", "ATI1");
        QCOMPARE(port->writes,
                 (QList<QByteArray> { "ATI1\r\n", "AT\r", QByteArray("\x41\x05"), "ATI1\r\n" }));
        QCOMPARE(rows(line), (QStringList { "ATI1", "41 5", "41 54 0D" }));
        QCOMPARE(line->currentText(), QString());

        // Down in the line brings back the last one sent; Enter sends it.
        line->lineEdit()->setFocus();
        QTest::keyClick(line, Qt::Key_Down);
        QCOMPARE(line->currentText(), QStringLiteral("ATI1"));
        QTest::keyClick(line->lineEdit(), Qt::Key_Return);
        QCOMPARE(port->writes.last(), QByteArray("ATI1\r\n"));

        sendline::History history;
        for (int i = 0; i < sendline::History::kSize + 5; ++i)
            history.add(QString::number(i));
        history.add(QString());
        QCOMPARE(history.entries().size(), sendline::History::kSize);
        QCOMPARE(history.entries().first(), QString::number(sendline::History::kSize + 4));
    }

    // Find looks from the caret on and round to the top, Find Next again; a text not there is told.
    // Clear empties the screen, not the log, and what arrives next shows from the top.
    void findAndClear()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        auto *port = new FakeSerialPort;
        frmTerminal w(port);
        auto *txt = child<QPlainTextEdit>(w, "txtTerm");
        const QString log = folder.path("find.log");
        QVERIFY(w.session().openLog(log, TerminalSession::LogMode::Replace));
        w.session().togglePort();
        port->arrive("alpha beta\rgamma\rbeta end\r");
        QTRY_COMPARE(txt->toPlainText(), QStringLiteral("alpha beta\ngamma\nbeta end\n"));

        txt->moveCursor(QTextCursor::Start);
        prompts.inputs.enqueue(QStringLiteral("beta"));
        child<QAction>(w, "mnuFind")->trigger();
        QCOMPARE(txt->textCursor().selectedText(), QStringLiteral("beta"));
        QCOMPARE(txt->textCursor().selectionStart(), 6);
        child<QAction>(w, "mnuFindNext")->trigger();
        QCOMPARE(txt->textCursor().selectionStart(), 17);
        child<QAction>(w, "mnuFindNext")->trigger(); // round to the top
        QCOMPARE(txt->textCursor().selectionStart(), 6);
        QCOMPARE(prompts.asked.size(), 1);
        QCOMPARE(prompts.asked[0].text, QStringLiteral("Find what:"));

        prompts.inputs.enqueue(QStringLiteral("delta"));
        child<QAction>(w, "mnuFind")->trigger();
        QCOMPARE(prompts.texts().last(), QStringLiteral("Cannot find \"delta\""));
        QCOMPARE(prompts.asked.last().icon, Prompter::Icon::Information);
        QCOMPARE(txt->textCursor().selectionStart(), 6); // where it was

        child<QAction>(w, "mnuClear")->trigger();
        QCOMPARE(txt->toPlainText(), QString());
        port->arrive("next\r");
        QTRY_COMPARE(txt->toPlainText(), QStringLiteral("next\n"));
        QCOMPARE(fileBytes(log), QByteArray("alpha beta\r\ngamma\r\nbeta end\r\nnext\r\n"));
    }

    // Typing with the port open never looks through the machine's devices: the device behind the port is
    // described when the port's state changes, not at each key.
    void typingLooksAtNoDevice()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        PtyPeer peer(folder.ports(), 1);
        frmTerminal w;
        auto *txt = child<QPlainTextEdit>(w, "txtTerm");
        const int beforeOpen = serialdevices::looks();
        w.session().togglePort();
        QVERIFY(w.session().port().PortOpen());
        QVERIFY(serialdevices::looks() > beforeOpen); // the open described its device
        const int afterOpen = serialdevices::looks();
        QByteArray typed;
        for (int i = 0; i < 1000; ++i) {
            const char c = char('a' + i % 26);
            typed += c;
            QTest::keyClick(txt, c);
        }
        QCOMPARE(serialdevices::looks(), afterOpen);
        QCOMPARE(peer.readAtLeast(1000), typed);
    }

    // A device that keeps dropping out while the terminal waits to reconnect: each loss is told in the
    // Status panel, no box at all, and each return reopens the port.
    void flappingDeviceToldInTheStatusPanel()
    {
        TermFolder folder;
        ScriptedPrompter prompts;
        DeviceFolder devices;
        const QString id = QStringLiteral("usb-Loose_Cable-if00");
        devices.plug(QStringLiteral("ttyUSB0"), id);
        frmTerminal w;
        w.session().togglePort();
        QVERIFY(w.session().port().PortOpen());
        auto *status = child<QLabel>(w, "Status");
        for (int drop = 0; drop < 8; ++drop) {
            devices.unplug(QStringLiteral("ttyUSB0"));
            QTRY_VERIFY(w.session().awaitingDevice());
            QVERIFY2(status->text().startsWith(QStringLiteral("Status: Waiting for COM1 to return (")),
                     qPrintable(status->text()));
            devices.plug(QStringLiteral("ttyUSB0"), id);
            QTRY_VERIFY(w.session().port().PortOpen());
            QCOMPARE(status->text(), QStringLiteral("Status: Reconnected to COM1"));
        }
        QVERIFY2(prompts.asked.isEmpty(), qPrintable(prompts.texts().join(" | ")));
    }
};

QTEST_MAIN(TestTermCommands)
#include "tst_termcommands.moc"
