/*
 * Qt Test suite for the serial link to the controllers. It checks the port's settings string, the
 * parsing of scan entries, the map from COM numbers to devices, the controller scan, and single
 * command exchanges run by both the console's CommandExchange and the poller's ControllerExchange.
 * Most tests make a TestFolder and fill its ports directory with simulated controllers from a
 * SimHarness, or with a PtyPeer. They then drive a QtSerialPort against these and compare the
 * replies, write counts, timer state and whether the port ended closed. init shortens both
 * time-outs before every test, so a test that needs the full waits restores them itself.
 */
#include "common/timeouts.h"
#include "controller/commandexchange.h"
#include "controller/controllerport.h"
#include "controller/controllerscan.h"
#include "controller/exchangewait.h"
#include "controller/replymarkers.h"
#include "controller/waitwaker.h"
#include "ports/portdirectory.h"
#include "ptypeer.h"
#include "serial/qtserialport.h"
#include "simharness.h"
#include "testfolder.h"

#include <QtTest>
#include <memory>
#include <optional>

namespace {

// Runs a fresh ControllerScan over the port and gathers the entries it reports, in the order
// reported. Only ScanTimedOut is copied into scanOut, so a caller can read the flag of a scan
// object that no longer exists.
QStringList scan(QtSerialPort &port, ControllerScan *scanOut = nullptr)
{
    ControllerScan scan(port);
    QStringList found;
    scan.run([&](const QString &entry) { found << entry; });
    if (scanOut)
        scanOut->ScanTimedOut = scan.ScanTimedOut;
    return found;
}

// A device that answers the three scan commands with the given replies (echo included).
std::function<std::optional<QByteArray>(const QByteArray &)> replies(QByteArray at, QByteArray ati1,
                                                                     QByteArray ats104)
{
    // Captures the three replies by value so the responder outlives this call; any command other
    // than the three scan commands gets nullopt.
    return [=](const QByteArray &cmd) -> std::optional<QByteArray> {
        if (cmd == "AT")
            return at;
        if (cmd == "ATI1")
            return ati1;
        if (cmd == "ATS104?")
            return ats104;
        return std::nullopt;
    };
}

} // namespace

class TestLink : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function. Judging by missingPortsCostNoWait, which passes (kScanMs,
    // kReplyMs), the first argument is the scan time-out and the second the reply time-out: here
    // 300 ms and 400 ms.
    void init() { timeouts::shortenForTests(300, 400); }

    // Text is "speed,parity,data bits,stop bits". readBack is the form Settings() is expected to
    // return, with parity in lower case and blanks trimmed from every field. Rows accept parity N,
    // E, O, M, S in either case; data bits 4 to 8 (3 and 9 are refused); stop bits 1, 1.5 or 2 (3
    // is refused). Speed must be present and not 0, and there must be exactly four fields.
    void settings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("readBack"); // empty = refused
        QTest::newRow("console's") << "9600,N,8,1"
                                   << "9600,n,8,1";
        QTest::newRow("even, 7, 2") << "19200,E,7,2"
                                    << "19200,e,7,2";
        QTest::newRow("mark, 4 bits, 1.5") << "300,m,4,1.5"
                                           << "300,m,4,1.5";
        QTest::newRow("space, odd") << "1200,S,5,1"
                                    << "1200,s,5,1";
        QTest::newRow("blanks") << " 9600 , o , 8 , 1 "
                                << "9600,o,8,1";
        QTest::newRow("bad parity") << "9600,X,8,1"
                                    << "";
        QTest::newRow("9 data bits") << "9600,N,9,1"
                                     << "";
        QTest::newRow("3 data bits") << "9600,N,3,1"
                                     << "";
        QTest::newRow("stop 3") << "9600,N,8,3"
                                << "";
        QTest::newRow("no speed") << ",N,8,1"
                                  << "";
        QTest::newRow("speed 0") << "0,N,8,1"
                                 << "";
        QTest::newRow("three fields") << "9600,N,8"
                                      << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void settings()
    {
        QFETCH(QString, text);
        QFETCH(QString, readBack);
        QtSerialPort port;
        // A known starting value, so a refused string can be shown to leave the earlier settings
        // in force.
        port.setSettings("2400,e,7,1");
        if (readBack.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(SerialError, port.setSettings(text));
            QCOMPARE(port.Settings(), QStringLiteral("2400,e,7,1")); // unchanged
        } else {
            port.setSettings(text);
            QCOMPARE(port.Settings(), readBack);
        }
    }

    // Expected values of 0 mark a part that could not be read. The rows show these cases: a
    // missing ")" loses the port but keeps the ID; a missing "(Com" loses both; an ID made of
    // letters gives 0 while the port still reads. Also, "9e9" yields 9, and a port of 99999,
    // beyond 16 bits, yields 0.
    void parseEntry_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("nid");
        QTest::addColumn<int>("port");
        QTest::newRow("COM12") << "Network ID: 017 (Com12)" << 17 << 12;
        QTest::newRow("COM3") << "Network ID: 005 (Com3)" << 5 << 3;
        QTest::newRow("125") << "Network ID: 125 (Com16)" << 125 << 16;
        QTest::newRow("no )") << "Network ID: 017 (Com12" << 17 << 0;
        QTest::newRow("no (Com") << "Network ID: 017 12)" << 0 << 0;
        QTest::newRow("letters as ID") << "Network ID: abc (Com4)" << 0 << 4;
        QTest::newRow(") inside the ID") << "Network ID: 0)7 (Com4)" << 0 << 0;
        QTest::newRow("ID beyond 16 bits") << "Network ID: 9e9 (Com4)" << 9 << 4;
        QTest::newRow("port beyond 16 bits") << "Network ID: 001 (Com99999)" << 1 << 0;
        QTest::newRow("empty") << "" << 0 << 0;
    }
    void parseEntry()
    {
        QFETCH(QString, entry);
        QFETCH(int, nid);
        QFETCH(int, port);
        // Both fields are converted to int so that QCOMPARE sees the same type as the int columns.
        const ControllerAddress a = ParseControllerEntry(entry);
        QCOMPARE(int(a.nid), nid);
        QCOMPARE(int(a.port), port);
    }

    // The harness places COM7 in the map. COM8 is absent, yet it still maps to a path under the
    // ports folder; no device is there, so opening it throws SerialError.
    void portMap()
    {
        TestFolder folder;
        SimHarness sims(folder.ports());
        const ControllerSim &sim = sims.add(7);
        QCOMPARE(PortDirectory().deviceFor(7), sim.devicePath());
        QCOMPARE(PortDirectory().deviceFor(8),
                 folder.ports() + "/COM8"); // missing in the map: a missing device
        QtSerialPort port;
        port.setCommPort(8);
        QVERIFY_THROWS_EXCEPTION(SerialError, port.setPortOpen(true));
        // With KELVARN_PORTS unset, the directory falls back to the system devices: COM1 maps to
        // /dev/ttyS0.
        qunsetenv("KELVARN_PORTS");
        QCOMPARE(PortDirectory().deviceFor(1), QStringLiteral("/dev/ttyS0"));
    }

    // Controllers on COM3 and COM12: the higher port first; other devices passed over; every port closed.
    void scanFindsControllers()
    {
        TestFolder folder;
        SimHarness sims(folder.ports());
        // com3's options carry "005", the ID its entry is expected to list. The sim added on COM12
        // without options is expected to list 017.
        ControllerSim &com3 = sims.add(3, SimHarness::withSensor(7, "0", "1500", "005"));
        sims.add(12);
        ControllerSim &modem = sims.add(5);
        // A device whose ATI1 name is not the controller's: it is asked AT and ATI1 but never
        // ATS104?, and it is not listed.
        modem.options().modemName = "Hayes Smartmodem";
        QtSerialPort port;
        // The order asserted is the higher port first: COM12 before COM3.
        QCOMPARE(scan(port), (QStringList { "Network ID: 017 (Com12)", "Network ID: 005 (Com3)" }));
        QCOMPARE(modem.received(), (QByteArrayList { "AT", "ATI1" }));
        QCOMPARE(com3.received(), (QByteArrayList { "AT", "ATI1", "ATS104?" }));
        QVERIFY(!port.PortOpen());
        // Each port is free again: the next scan opens them all.
        QCOMPARE(scan(port).size(), 2);
    }

    // The ATI1 name is matched without regard to case, anywhere in the text: "XECOM XE900",
    // "Xecom" and "byXeCoMradio" are listed, and "Acme radio" is not.
    void modemNameCase_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("listed");
        QTest::newRow("capitals") << QByteArray("XECOM XE900") << true;
        QTest::newRow("capital first") << QByteArray("Xecom") << true;
        QTest::newRow("inside a word") << QByteArray("byXeCoMradio") << true;
        QTest::newRow("other maker") << QByteArray("Acme radio") << false;
    }
    void modemNameCase()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, listed);
        TestFolder folder;
        SimHarness sims(folder.ports());
        sims.add(9).options().modemName = name;
        QtSerialPort port;
        QCOMPARE(scan(port).size(), listed ? 1 : 0);
    }

    // The reply shapes a controller gives, and what each lists.
    void replyShapes_data()
    {
        QTest::addColumn<QByteArray>("at");
        QTest::addColumn<QByteArray>("ats104");
        QTest::addColumn<QString>("listed"); // empty = nothing
        // The AT reply with its echo, CR, CR LF and OK, shared by most rows.
        const QByteArray ok = "AT\r\r\nOK\r\n";
        QTest::newRow("echo, CR, CR LF, ID, blank line, OK")
            << ok << QByteArray("ATS104?\r\r\n017\r\n\r\nOK\r\n") << "Network ID: 017 (Com6)";
        QTest::newRow("no echo") << ok << QByteArray("\r\n017\r\n\r\nOK\r\n") << "Network ID: 017 (Com6)";
        // With no CR LF in the ATS104? reply, the ID is read from the second to fourth characters:
        // "x123yOK" gives 123. The next two rows show that "AT\r\n0172" and the five-character
        // "12345" list nothing.
        QTest::newRow("no CR LF: second to fourth characters")
            << ok << QByteArray("x123yOK") << "Network ID: 123 (Com6)";
        QTest::newRow("only four after the CR LF") << ok << QByteArray("AT\r\n0172") << "";
        QTest::newRow("five characters") << ok << QByteArray("12345") << "";
        // AT counts as answered on "OK" even without CR LF. An "ERROR" reply stops the device from
        // being listed, whatever ATS104? would say.
        QTest::newRow("AT answered OK without CR LF")
            << QByteArray("OK") << QByteArray("\r\n044\r\n\r\nOK\r\n") << "Network ID: 044 (Com6)";
        QTest::newRow("AT unanswered") << QByteArray("ERROR\r\n") << QByteArray("\r\n017\r\nOK\r\n") << "";
    }
    void replyShapes()
    {
        QFETCH(QByteArray, at);
        QFETCH(QByteArray, ats104);
        QFETCH(QString, listed);
        TestFolder folder;
        SimHarness sims(folder.ports());
        // The ATI1 reply names the controller's maker, so only the AT and ATS104? replies vary
        // between rows.
        sims.add(6).setResponder(replies(at, "\r\nXecom\r\nOK\r\n", ats104));
        QtSerialPort port;
        QCOMPARE(scan(port), listed.isEmpty() ? QStringList {} : QStringList { listed });
    }

    // With no port in the map there is nothing to wait for: the scan's timer never runs out.
    void missingPortsCostNoWait()
    {
        // Restores the full time-outs. The preset true flag must come back false, which shows that
        // the scan finished without its timer running out.
        timeouts::shortenForTests(timeouts::kScanMs, timeouts::kReplyMs);
        TestFolder folder;
        QtSerialPort port;
        // Never run: this object only receives the flag that scan() copies into it.
        ControllerScan result(port);
        result.ScanTimedOut = true;
        QCOMPARE(scan(port, &result), QStringList {});
        QVERIFY(!result.ScanTimedOut);
    }

    // One exchange's outcomes, on a controller at COM4 (the entries marked cancel press Cancel when the
    // command arrives).
    void exchange_data()
    {
        // The result is the string send returns. "OK\t" plus the value means success; "XX" covers
        // refusal, cancel and an unusable port; "NR" means no reply before the time-out. writes
        // counts how often the command reached the sim. SORRY makes the exchange resend the
        // command, up to 8 writes in all. Cancel stops those resends, but an OK already on its way
        // is still taken. An OK lacking CR LF is not seen, and the value runs from the echo's CR
        // LF to the next CR LF, so "5\rOK" stays whole.
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QString>("script"); // how the controller answers
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("writes");
        QTest::newRow("value behind the echo")
            << QByteArray("AT#I007D0?") << "sensor" << false << "OK\t1" << 1;
        QTest::newRow("SORRY eight times") << QByteArray("AT#I099D0?") << "sensor" << false << "XX" << 8;
        QTest::newRow("SORRY twice, then OK")
            << QByteArray("AT#I007A0?") << "sorry2" << false << "OK\t2231" << 3;
        QTest::newRow("Cancel during a SORRY") << QByteArray("AT#I099D0?") << "sensor" << true << "XX" << 1;
        QTest::newRow("Cancel during an OK") << QByteArray("AT#I007D0?") << "sensor" << true << "OK\t1" << 1;
        QTest::newRow("OK and SORRY in one reply")
            << QByteArray("AT#I007D0?") << "both" << false << "OK\tSORRY" << 1;
        QTest::newRow("OK without CR LF") << QByteArray("AT#I007D0?") << "nocrlf" << false << "NR" << 1;
        QTest::newRow("no answer") << QByteArray("AT#I007D0?") << "silent" << false << "NR" << 1;
        QTest::newRow("echo missing") << QByteArray("AT#I007D0?") << "noecho" << false << "OK\t" << 1;
        QTest::newRow("value line without CR LF")
            << QByteArray("AT#I007D0?") << "tail" << false << "OK\t5\rOK" << 1;
    }
    void exchange()
    {
        QFETCH(QByteArray, command);
        QFETCH(QString, script);
        QFETCH(bool, cancel);
        QFETCH(QString, result);
        QFETCH(int, writes);
        TestFolder folder;
        SimHarness sims(folder.ports());
        // The rows show this sim answering ID 7: AT#I007D0? gives 1 and AT#I007A0? gives 2231,
        // while rows addressing 099 get SORRY.
        SimOptions o = SimHarness::withSensor(7, "1", "2231");
        o.sorryBeforeSuccess = script == "sorry2" ? 2 : 0;
        o.noCrLf = script == "nocrlf";
        o.silent = script == "silent";
        o.echo = script != "noecho";
        // The 50 ms delay lets the cancel flag, set when the command arrives, be seen before the
        // reply does.
        o.delayMs = cancel ? 50 : 0;
        ControllerSim &sim = sims.add(4, o);
        if (script == "both")
            sim.setResponder(
                [](const QByteArray &c) { return std::optional<QByteArray>(c + "\r\nSORRY\r\nOK\r\n"); });
        if (script == "tail")
            sim.setResponder(
                [](const QByteArray &c) { return std::optional<QByteArray>(c + "\r\n5\rOK\r\n"); });

        bool cancelled = false;
        QtSerialPort port;
        // The first predicate is the cancel check; the second returns false here.
        CommandExchange exchange(
            port, [&] { return cancelled; }, [] { return false; });
        QObject::connect(&sim, &ControllerSim::commandReceived, [&] { cancelled = cancel; });
        QCOMPARE(exchange.send(4, command), result);
        // writes copies of the same command: each retry resends it unchanged.
        QCOMPARE(sim.received(), QByteArrayList(writes, command));
        QVERIFY(!port.PortOpen());
        // After send returns, no timer is left running that could fire later.
        QVERIFY(!exchange.timerMain.isActive());
    }

    // One table of exchanges through the one protocol, each run by both programs' drivers: the console's
    // (opens COM4, waits inside the click, gives its text) and the poller's (on a port it holds open, the
    // result handed back later from the event loop). Where the two rules differ, the rows say how.
    void oneProtocol_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QString>("console");
        QTest::addColumn<int>("consoleWrites");
        QTest::addColumn<int>("poller"); // ExchangeResult::Outcome
        QTest::addColumn<QByteArray>("pollerValue");
        QTest::addColumn<int>("pollerWrites");
        // The outcomes are stored as int so they fit the int data column.
        const int accepted = int(ExchangeResult::Outcome::Accepted),
                  noReply = int(ExchangeResult::Outcome::NoReply),
                  refused = int(ExchangeResult::Outcome::Refused);
        const QByteArray battery = "AT#I007D0?";
        QTest::newRow("echo") << "echo" << battery << "OK\t1" << 1 << accepted << QByteArray("1") << 1;
        // The console takes "OK" without the echo, value empty; the poller takes nothing it cannot place.
        QTest::newRow("no echo") << "noecho" << battery << "OK\t" << 1 << noReply << QByteArray() << 1;
        QTest::newRow("SORRY x8") << "echo" << QByteArray("AT#I099D0?") << "XX" << 8 << refused
                                  << QByteArray() << 8;
        QTest::newRow("SORRY twice, then OK")
            << "sorry2" << QByteArray("AT#I007A0?") << "OK\t2231" << 3 << accepted << QByteArray("2231") << 3;
        QTest::newRow("silence to the time-out")
            << "silent" << battery << "NR" << 1 << noReply << QByteArray() << 1;
        // An earlier command's answer arriving first: the console's rule takes it (no echo: value empty), the
        // poller's waits for its own.
        QTest::newRow("late answer") << "late" << battery << "OK\t" << 1 << accepted << QByteArray("1") << 1;
        QTest::newRow("OK without CR LF") << "nocrlf" << battery << "NR" << 1 << noReply << QByteArray() << 1;
        // The console waits out its time-out as for any failing read; the poller ends at the loss.
        QTest::newRow("port lost") << "lost" << battery << "NR" << 1 << noReply << QByteArray() << 1;
    }
    void oneProtocol()
    {
        QFETCH(QString, script);
        QFETCH(QByteArray, command);
        QFETCH(QString, console);
        QFETCH(int, consoleWrites);
        QFETCH(int, poller);
        QFETCH(QByteArray, pollerValue);
        QFETCH(int, pollerWrites);
        // A 1500 ms reply time-out, so the "late" sim's 500 ms delay stays within it.
        timeouts::shortenForTests(300, 1500);
        TestFolder folder;
        std::unique_ptr<ControllerSim> sim;
        int writes = 0;
        // Builds a fresh sim on COM4 for each driver and resets the write count. The lambdas
        // capture locals by reference; those locals outlive both runs.
        const auto plugIn = [&] {
            SimOptions o = SimHarness::withSensor(7, "1", "2231");
            o.echo = script != "noecho";
            o.sorryBeforeSuccess = script == "sorry2" ? 2 : 0;
            o.silent = script == "silent" || script == "lost";
            o.noCrLf = script == "nocrlf";
            o.delayMs = script == "late" ? 500 : 0;
            // The assignment destroys the console run's sim before the new one opens COM4.
            sim = std::make_unique<ControllerSim>(o);
            sim->open(folder.ports(), 4);
            writes = 0;
            QObject::connect(sim.get(), &ControllerSim::commandReceived, this, [&] {
                ++writes;
                if (script == "late")
                    sim->write("AT#I005D0?\r\n0\r\nOK\r\n");
                if (script == "lost")
                    QTimer::singleShot(50, this, [&] { sim.reset(); });
            });
        };

        plugIn();
        QtSerialPort consolePort;
        CommandExchange exchange(
            consolePort, [] { return false; }, [] { return false; });
        QCOMPARE(exchange.send(4, command), console);
        QCOMPARE(writes, consoleWrites);
        // ReplyTimedOut holds exactly when the result is "NR", including "port lost", where the
        // console waits out its time-out.
        QCOMPARE(exchange.ReplyTimedOut, console == QLatin1String("NR"));
        QVERIFY(!consolePort.PortOpen());

        plugIn();
        if (script == "lost")
            timeouts::shortenForTests(300, 60000); // the loss ends the wait, long before this
        QtSerialPort pollerPort;
        // The poller opens the port and holds it; ControllerExchange only uses it, and the test
        // closes it at the end.
        QVERIFY(openControllerPort(pollerPort, 4));
        ControllerExchange reader(pollerPort, ExchangePolicy::poller());
        std::optional<ExchangeResult> got;
        reader.send(command, [&](const ExchangeResult &r) { got = r; });
        // The callback is never run synchronously; QTRY spins the event loop for up to 20 s until
        // it is.
        QVERIFY(!got); // never from within the call
        QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 20000);
        QCOMPARE(int(got->outcome), poller);
        QCOMPARE(got->value, pollerValue);
        QCOMPARE(got->attempts, pollerWrites);
        QCOMPARE(writes, pollerWrites);
        QCOMPARE(!got->lost.isEmpty(), script == "lost");
        // timedOut is true only for a NoReply that came from the time-out, not from losing the
        // line.
        QCOMPARE(reader.timedOut(), poller == int(ExchangeResult::Outcome::NoReply) && script != "lost");
        QVERIFY(!reader.timer().isActive());
        closeQuietly(pollerPort);
    }

    void exchangePortUnusable()
    {
        TestFolder folder;
        QtSerialPort port;
        CommandExchange exchange(
            port, [] { return false; }, [] { return false; });
        // Full time-outs: both sends must fail at once, because the port cannot be opened, not
        // after a wait.
        timeouts::shortenForTests(timeouts::kScanMs, timeouts::kReplyMs);
        QCOMPARE(exchange.send(4, "AT#I007D0?"), QStringLiteral("XX")); // nothing at COM4
        QCOMPARE(exchange.send(0, "AT#I007D0?"), QStringLiteral("XX")); // no such port number
        // A port that fails to open is not counted as a reply time-out.
        QVERIFY(!exchange.ReplyTimedOut);
    }

    // The controller's line disappears mid-dialogue (the peer closes its pseudo-terminal): the outcome of a
    // controller that does not answer, within the time-out, and the wait sleeps meanwhile.
    void lineDisappears()
    {
        TestFolder folder;
        {
            PtyPeer peer(folder.ports(), 4);
            // The hang-up fires from the event loop that the exchange runs while it waits. Each
            // block destroys its peer and port before the next block begins.
            QTimer::singleShot(50, this, [&] { peer.hangUp(); });
            QtSerialPort port;
            CommandExchange exchange(
                port, [] { return false; }, [] { return false; });
            QCOMPARE(exchange.send(4, "AT#I007D0?"), QStringLiteral("NR"));
        }
        {
            PtyPeer peer(folder.ports(), 5);
            QTimer::singleShot(50, this, [&] { peer.hangUp(); });
            QtSerialPort port;
            // A line that vanishes mid-scan lists nothing.
            QCOMPARE(scan(port), QStringList {});
        }
    }

    // An exchange whose window goes away ends its wait at once, as cancelled.
    void exchangeAbandoned()
    {
        // Full time-outs, so an "XX" here cannot come from a timer running out.
        timeouts::shortenForTests(timeouts::kScanMs, timeouts::kReplyMs);
        TestFolder folder;
        SimHarness sims(folder.ports());
        ControllerSim &sim = sims.add(4);
        sim.options().silent = true;
        bool gone = false;
        QtSerialPort port;
        CommandExchange exchange(
            port, [&] { return gone; }, [&] { return gone; });
        QObject::connect(&sim, &ControllerSim::commandReceived, [&] {
            gone = true;
            // Wakes the waiting exchange so it checks its predicates at once, rather than on its
            // next timer tick.
            emit WaitWaker::instance().wake();
        });
        // Abandonment returns "XX", as a cancel does, after a single write and without setting
        // ReplyTimedOut.
        QCOMPARE(exchange.send(4, "AT#I007D0?"), QStringLiteral("XX"));
        QVERIFY(!exchange.ReplyTimedOut);
        QCOMPARE(sim.received().size(), 1);
    }

    // Events a pseudo-terminal can give: data received (at RThreshold), output drained to SThreshold, and
    // the end-of-file character. It has no modem lines and no error counters.
    void onCommEvents()
    {
        TestFolder folder;
        SimHarness sims(folder.ports());
        ControllerSim &peer = sims.add(2);
        peer.options().silent = true;
        QtSerialPort port;
        QList<int> events;
        connect(&port, &SerialPort::OnComm, this, [&] { events << port.CommEvent(); });
        port.setCommPort(2);
        // A threshold of 1 raises EvReceive on each arrival and EvSend once output drains.
        port.setRThreshold(1);
        port.setSThreshold(1);
        port.setPortOpen(true);
        port.Output("hello\r");
        peer.write("ab\x1a");
        QTRY_VERIFY(events.contains(SerialPort::EvReceive) && events.contains(SerialPort::EvEOF));
        QVERIFY(events.contains(SerialPort::EvSend));
        QCOMPARE(port.Input(), QByteArray("ab\x1a"));
        QCOMPARE(port.OutBufferCount(), qint16(0));
        // A pseudo-terminal has no carrier-detect line, so asking for it throws.
        QVERIFY_THROWS_EXCEPTION(SerialError, port.CDHolding());
        QVERIFY_THROWS_EXCEPTION(SerialError, port.setCommPort(3)); // only while closed
        port.setPortOpen(false);
        QVERIFY_THROWS_EXCEPTION(SerialError, port.Output("x"));
        QVERIFY_THROWS_EXCEPTION(SerialError, port.Input());

        // With RThreshold 0 arrivals raise no event.
        events.clear();
        // The port was just closed; the threshold is changed and the port reopened.
        port.setRThreshold(0);
        port.setPortOpen(true);
        peer.write("cd");
        QByteArray got;
        // Input is polled and appended inside QTRY, because "cd" may arrive in pieces.
        QTRY_COMPARE((got += port.Input()), QByteArray("cd"));
        QVERIFY(!events.contains(SerialPort::EvReceive));
    }

    // A peer that floods without ending its reply: the wait keeps a bounded reply and still sees the
    // marker that finally comes, also when it arrives split; behind an echo, the reply keeps its echo.
    void floodedReply_data()
    {
        QTest::addColumn<bool>("poller");
        QTest::newRow("console") << false;
        QTest::newRow("poller") << true;
    }
    void floodedReply()
    {
        QFETCH(bool, poller);
        // Both time-outs are 5 s, so acceptance within them must come from the marker.
        timeouts::shortenForTests(5000, 5000);
        TestFolder folder;
        SimHarness sims(folder.ports());
        ControllerSim &peer = sims.add(2);
        peer.options().silent = true;
        QtSerialPort port;
        QVERIFY(openControllerPort(port, 2));
        ControllerExchange exchange(port, poller ? ExchangePolicy::poller() : ExchangePolicy::console());
        // 300000 bytes, written in 1000-byte pieces, each from its own zero-delay timer. The
        // writes are spread over passes of the event loop, and the "O" and "K\r\n" that follow
        // form a marker split across two writes.
        const QByteArray flood(300000, 'x');
        QObject::connect(&peer, &ControllerSim::commandReceived, this, [&] {
            // The echo of the command "X", sent before the flood.
            peer.write("X\r");
            for (qsizetype at = 0; at < flood.size(); at += 1000)
                QTimer::singleShot(0, this, [&, at] { peer.write(flood.mid(at, 1000)); });
            QTimer::singleShot(50, this, [&] { peer.write("O"); });
            QTimer::singleShot(80, this, [&] { peer.write("K\r\n"); });
        });
        // waitForExchange hands the lambda a completion, which is passed to ask; the test then
        // checks the ExchangeResult it gets back.
        const ExchangeResult r
            = waitForExchange(exchange, [&](auto done) { exchange.ask("X", std::move(done)); });
        QVERIFY(r.accepted()); // ended by the marker, not the time-out
        QVERIFY(!exchange.timedOut());
        QVERIFY(r.reply.endsWith("xOK\r\n"));
        // The reply is capped at kMaxReply, yet it still ends with the last flood byte and the
        // marker.
        QVERIFY(r.reply.size() <= kMaxReply);
        // Only the poller's reply still begins with the echo "X\r".
        QCOMPARE(r.reply.startsWith("X\r"), poller);
        closeQuietly(port);
    }

    // The value cut from a reply.
    void replyValue_data()
    {
        // The value is the text between the echo line's CR LF and the next CR LF, or up to the end
        // if there is none. Without the echo, the value is empty.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("echo CR LF value") << QByteArray("AT#I007D0?\r\n1\r\nOK\r\n") << QByteArray("1");
        QTest::newRow("empty value") << QByteArray("AT#I007D0?\r\n\r\nOK\r\n") << QByteArray();
        QTest::newRow("no echo") << QByteArray("\r\n1\r\nOK\r\n") << QByteArray();
        QTest::newRow("no CR LF after") << QByteArray("AT#I007D0?\r\n12") << QByteArray("12");
    }
    void replyValue()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, value);
        // Qualified with :: because this test method has the same name.
        QCOMPARE(::replyValue(reply, "AT#I007D0?"), value);
    }
};

// Creates the application and runs each private slot as a test. The moc include is needed because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestLink)
#include "tst_link.moc"
