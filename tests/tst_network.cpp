// Controllers in another building: COM numbers the port map names by network address, served by a real
// ser2net (started here on loopback, with the simulator's pseudo-terminal as its device), read by the
// console's scan and Update, the poller and the terminal; the failures a network brings; TLS.
#include "boxedsession.h"
#include "common/timeouts.h"
#include "controller/controllerexchange.h"
#include "controller/controllerscan.h"
#include "controller/portinturn.h"
#include "devicefolder.h"
#include "formcontrols.h"
#include "peerprocess.h"
#include "poll/output/outputlist.h"
#include "poll/portlist.h"
#include "poll/round/poller.h"
#include "poll/run/pollclock.h"
#include "pollfolder.h"
#include "ports/networkports.h"
#include "ports/portdirectory.h"
#include "registry/sensorlist.h"
#include "rfc2217peer.h"
#include "scriptedprompter.h"
#include "ser2net.h"
#include "serial/comport.h"
#include "serial/networkserialport.h"
#include "shell/frmMain.h"
#include "shell/globals.h"
#include "sim/controllersim.h"
#include "simharness.h"
#include "statelog.h"
#include "terminal/terminalsession.h"
#include "testfolder.h"

#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The port map's network file, as an operator writes it.
void writeNetworkMap(const QString &portsFolder, const QByteArray &text)
{
    QFile f(QDir(portsFolder).filePath(QStringLiteral("network")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

QByteArray mapLine(int com, const QString &address)
{
    return QStringLiteral("COM%1 = %2\n").arg(com).arg(address).toUtf8();
}

// A controller in another building: the simulator on a pseudo-terminal of its own (linked in a folder of
// its own, never in the test's port map) and ser2net serving that device.
struct FarController {
    explicit FarController(SimOptions options = {}) : sim(std::move(options))
    {
        sim.open(farPorts.path(), 1);
    }
    QTemporaryDir farPorts;
    ControllerSim sim;
    Ser2Net server;
};

SimOptions fourSensors()
{
    SimOptions o;
    o.nid = "017";
    o.sensors.insert(7, { "1", "2457", false }); // 1500 mV: 25 °C with the fixture table
    o.sensors.insert(12, { "0", "3276", false }); // 2000 mV: 0 °C
    o.sensors.insert(20, { "0", "1638", false }); // 1000 mV: 50 °C
    o.sensors.insert(33, { "0", "2457", false });
    return o;
}

// A clock for the poller that jumps over its waits, running `between` at each.
class JumpClock : public PollClock {
public:
    QDateTime now() const override { return QDateTime(QDate(2026, 12, 13), QTime(9, 30)).addMSecs(m_ms); }
    qint64 monotonicMs() const override { return m_ms; }
    void waitUntil(qint64 dueMs, const std::function<bool()> &stop) override
    {
        if (between)
            between();
        if (!stop())
            m_ms = std::max(m_ms, dueMs);
    }
    std::function<void()> between;

private:
    qint64 m_ms = 0;
};

// The history's rows without their time column.
QStringList historyRows(const QString &path)
{
    QStringList rows;
    for (const QByteArray &line : PollFolder::readFile(path).split('\n')) {
        if (line.isEmpty() || line.startsWith("time,"))
            continue;
        rows << QString::fromUtf8(line.mid(line.indexOf(',') + 1));
    }
    return rows;
}

QStringList scanAll(SerialPort &port)
{
    ControllerScan scan(port);
    QStringList found;
    scan.run([&](const QString &entry) { found << entry; });
    return found;
}

// Runs `openssl` with `arguments` in `folder`; true when it succeeded.
bool openssl(const QString &folder, const QStringList &arguments)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), arguments);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning() << "openssl" << arguments << p.readAll();
        return false;
    }
    return true;
}

// A certificate authority made for the test, and server certificates it signs for the names given.
struct TestAuthority {
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }

    bool make()
    {
        return openssl(dir.path(),
                       { "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                         "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-subj",
                         "/CN=Kelvarn test authority", "-days", "2" });
    }
    // Writes NAME.key and NAME.pem for a server known by `altNames` ("IP:127.0.0.1,DNS:localhost").
    bool sign(const QString &name, const QString &altNames)
    {
        QFile ext(path(name + QStringLiteral(".ext")));
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        ext.write("subjectAltName=" + altNames.toUtf8() + "\n");
        ext.close();
        return openssl(dir.path(),
                       { "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                         "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + name })
            && openssl(dir.path(),
                       { "x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                         "-CAcreateserial", "-out", name + ".pem", "-days", "2", "-extfile", name + ".ext" });
    }
};

// A slow way to a far port: socat on loopback, started here and ended by its PID, that holds each
// connection it takes for `holdMs` before passing it on to `upstream`. Each connection's taking ("in TAG")
// and passing on ("out TAG") are written to `log`, which the relays of a test share, in the order they
// happen.
class SlowRelay {
public:
    SlowRelay(const QString &log, const QString &tag, quint16 upstream, int holdMs)
        : m_log(log), m_tag(tag), m_upstream(upstream), m_holdMs(holdMs)
    {
    }
    ~SlowRelay() { endPeer(m_process); }

    bool start()
    {
        QFile script(m_dir.filePath(QStringLiteral("relay.sh")));
        if (!m_dir.isValid() || !script.open(QIODevice::WriteOnly))
            return false;
        script.write(QStringLiteral("echo \"in %1\" >> '%2'\n"
                                    "sleep %3\n"
                                    "echo \"out %1\" >> '%2'\n"
                                    "exec socat - TCP:127.0.0.1:%4\n")
                         .arg(m_tag, m_log, QString::number(m_holdMs / 1000.0), QString::number(m_upstream))
                         .toUtf8());
        script.close();
        m_port = static_cast<quint16>(loopback::freePort());
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setReadChannel(QProcess::StandardError);
        m_process.start(QStringLiteral("socat"),
                        { QStringLiteral("-d"), QStringLiteral("-d"),
                          QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork").arg(m_port),
                          QStringLiteral("EXEC:/bin/sh %1").arg(script.fileName()) });
        if (!m_process.waitForStarted())
            return false;
        // socat says when it listens; a connection to look would be one more for the far port.
        QByteArray said;
        QDeadlineTimer limit(20000);
        while (!said.contains("listening on") && !limit.hasExpired()) {
            if (!m_process.waitForReadyRead(static_cast<int>(limit.remainingTime())))
                break;
            said += m_process.readAllStandardError();
        }
        return said.contains("listening on");
    }
    quint16 port() const { return m_port; }

private:
    QString m_log, m_tag;
    quint16 m_upstream;
    int m_holdMs;
    quint16 m_port = 0;
    QTemporaryDir m_dir;
    QProcess m_process;
};

// A name server the test holds. This program's getaddrinfo stands in for the C library's (for gensio and
// Qt alike) and passes every name on to it but those under ".gated.test": "far.gated.test" stands for
// 127.0.0.1, answered only once the test opens the gate (or, should nothing open it, after 20 seconds);
// any other such name is not found. The thread that asked for the held name is noted.
class NameGate {
public:
    NameGate() { reset(false); }
    ~NameGate() { reset(true); }
    static NameGate *current;

    void open() { reset(true); }
    bool asked() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_asked;
    }
    bool answered() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_answered;
    }
    std::thread::id asker() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_asker;
    }

    // Called for a held name: returns once the gate opens.
    void hold()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_asked = true;
        m_asker = std::this_thread::get_id();
        m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_open; });
        m_answered = true;
    }

private:
    void reset(bool open)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = open;
            if (!open)
                m_asked = m_answered = false;
        }
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    bool m_asked = false;
    bool m_answered = false;
    std::thread::id m_asker;
};
NameGate *NameGate::current = nullptr;

} // namespace

extern "C" int getaddrinfo(const char *node, const char *service, const addrinfo *hints, addrinfo **res)
{
    using Lookup = int (*)(const char *, const char *, const addrinfo *, addrinfo **);
    static const auto real = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (!node || !QByteArray(node).endsWith(".gated.test"))
        return real(node, service, hints, res);
    if (QByteArray(node) != "far.gated.test")
        return EAI_NONAME;
    static NameGate open;
    NameGate *gate = NameGate::current ? NameGate::current : &open;
    gate->hold();
    return real("127.0.0.1", service, hints, res);
}

namespace {

// Far controllers of networks 017, 018, ... on COM11, COM12, ..., served by one ser2net, each reached through
// a relay that holds every connection for a while (SlowRelay, all writing one log); and one more COM number
// whose far end refuses every connection.
struct RelayedFarPorts {
    explicit RelayedFarPorts(const QList<int> &networkIds) : networks(networkIds)
    {
        for (int n = 0; n < networks.size(); ++n) {
            SimOptions o = fourSensors();
            o.nid = QByteArray::number(networks[n]).rightJustified(3, '0');
            sims.push_back(std::make_unique<ControllerSim>(o));
            sims.back()->open(farPorts.path(), com(n));
            relays.push_back(std::make_unique<SlowRelay>(log(), QString::number(com(n)),
                                                         server.serve(sims.back()->devicePath()), 300));
        }
    }
    static int com(int n) { return 11 + n; }
    int refusingCom() const { return com(static_cast<int>(networks.size())); }
    QString log() const { return relayLogs.filePath(QStringLiteral("relays.log")); }

    // Starts ser2net and the relays; the map lines that name them and the refusing port.
    bool start(QByteArray *map)
    {
        if (!server.start()) {
            qWarning() << server.error();
            return false;
        }
        for (int n = 0; n < networks.size(); ++n) {
            if (!relays[n]->start())
                return false;
            *map += mapLine(com(n), QStringLiteral("rfc2217://127.0.0.1:%1").arg(relays[n]->port()));
        }
        *map += mapLine(refusingCom(), QStringLiteral("rfc2217://127.0.0.1:%1").arg(refusing));
        return true;
    }

    // Empty when each relay took one connection and all were taken before the first was passed on; else
    // the relays' log.
    QString notTakenTogether() const
    {
        const QStringList lines
            = QString::fromUtf8(PollFolder::readFile(log())).split('\n', Qt::SkipEmptyParts);
        bool together = lines.size() == 2 * networks.size();
        for (int n = 0; n < networks.size(); ++n)
            together
                = together && lines.mid(0, networks.size()).contains(QStringLiteral("in %1").arg(com(n)));
        return together ? QString() : QStringLiteral("relays: ") + lines.join(QStringLiteral(", "));
    }

    QList<int> networks;
    QTemporaryDir farPorts, relayLogs;
    Ser2Net server;
    std::vector<std::unique_ptr<ControllerSim>> sims;
    std::vector<std::unique_ptr<SlowRelay>> relays;
    const quint16 refusing = static_cast<quint16>(loopback::freePort());
};

} // namespace

class TestNetwork : public QObject {
    Q_OBJECT
private slots:
    void init() { timeouts::shortenForTests(600, 800); }

    // Each line of the network file: what it names, how gensio is asked for it, or what is wrong with it.
    void addresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("asWritten"); // empty: refused
        QTest::addColumn<QString>("gensio"); // or the error's words
        QTest::newRow("rfc2217")
            << "rfc2217://boilerhouse.local:4001"
            << "rfc2217://boilerhouse.local:4001"
            << "telnet(rfc2217,readbuf=65536),tcp(nodelay,readbuf=65536),boilerhouse.local,4001";
        QTest::newRow("tcp") << "tcp://10.0.4.7:4002"
                             << "tcp://10.0.4.7:4002"
                             << "tcp(nodelay,readbuf=65536),10.0.4.7,4002";
        QTest::newRow("kind in capitals") << "RFC2217://far:1"
                                          << "rfc2217://far:1"
                                          << "telnet(rfc2217,readbuf=65536),tcp(nodelay,readbuf=65536),far,1";
        QTest::newRow("IPv6") << "tcp://[::1]:4001"
                              << "tcp://[::1]:4001"
                              << "tcp(nodelay,readbuf=65536),::1,4001";
        QTest::newRow("TLS, system authorities") << "rfc2217s://cold.example.org:4003"
                                                 << "rfc2217s://cold.example.org:4003"
                                                 << "telnet(rfc2217,readbuf=65536),ssl(mode=client),tcp("
                                                    "nodelay,readbuf=65536),cold.example.org,4003";
        QTest::newRow("TLS, own authority, a comma in its path")
            << "tcps://cold:4003?ca=/etc/kelvarn/site,ca.pem"
            << "tcps://cold:4003?ca=/etc/kelvarn/site,ca.pem"
            << "ssl(CA=\"/etc/kelvarn/site,ca.pem\",mode=client),tcp(nodelay,readbuf=65536),cold,4003";
        // What the map shows must read back as this address: its own escapes stay escaped.
        QTest::newRow("TLS, own authority, URL characters in its path")
            << "tcps://cold:4003?ca=/etc/k%23%26%2541%20b.pem"
            << "tcps://cold:4003?ca=/etc/k%23%26%2541%20b.pem"
            << "ssl(CA=\"/etc/k#&%41 b.pem\",mode=client),tcp(nodelay,readbuf=65536),cold,4003";
        QTest::newRow("IPv6 with a zone") << "tcp://[fe80::1%25eth0]:4001"
                                          << "tcp://[fe80::1%25eth0]:4001"
                                          << "tcp(nodelay,readbuf=65536),fe80::1%eth0,4001";
        QTest::newRow("a zone outside ASCII") << "tcp://[fe80::1%25et%C3%A9]:4001"
                                              << ""
                                              << "must be an interface name";
        QTest::newRow("a zone that would split gensio's fields") << "tcp://[fe80::1%25et),x]:4001"
                                                                 << ""
                                                                 << "must be an interface name";
        QTest::newRow("an IPvFuture host with a comma") << "tcp://[v1.a,b]:4001"
                                                        << ""
                                                        << "a character gensio cannot take";
        // A "%2" in the text is not a place for the port.
        QTest::newRow("a zone and a CA path holding %2")
            << "tcps://[fe80::1%252x]:4001?ca=/etc/k%252.pem"
            << "tcps://[fe80::1%252x]:4001?ca=/etc/k%252.pem"
            << "ssl(CA=\"/etc/k%2.pem\",mode=client),tcp(nodelay,readbuf=65536),fe80::1%2x,4001";
        QTest::newRow("unknown kind") << "telnet://far:23"
                                      << ""
                                      << "unknown kind";
        QTest::newRow("no port") << "rfc2217://far"
                                 << ""
                                 << "names no port";
        QTest::newRow("no host") << "tcp://:4001"
                                 << ""
                                 << "names no host";
        QTest::newRow("port out of range") << "tcp://far:70000"
                                           << ""
                                           << "is not an address";
        QTest::newRow("a path") << "tcp://far:4001/dev/ttyS0"
                                << ""
                                << "only kind, host, port";
        QTest::newRow("a password") << "tcp://user:secret@far:4001"
                                    << ""
                                    << "only kind, host, port";
        QTest::newRow("CA without TLS") << "rfc2217://far:4001?ca=/x.pem"
                                        << ""
                                        << "only a TLS address";
        QTest::newRow("a bare name") << "boilerhouse"
                                     << ""
                                     << "is not an address";
    }
    void addresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, asWritten);
        QFETCH(QString, gensio);
        const networkports::Parsed p = networkports::parse(text);
        QCOMPARE(p.address.has_value(), !asWritten.isEmpty());
        if (p.address) {
            QCOMPARE(p.address->text(), asWritten);
            QCOMPARE(p.address->gensioString(), gensio);
            const networkports::Parsed back
                = networkports::parse(p.address->text()); // what it shows reads back
            QVERIFY(back.address.has_value());
            QCOMPARE(back.address->gensioString(), gensio);
        } else {
            QVERIFY2(p.error.contains(gensio), qPrintable(p.error));
        }
    }

    // The addresses a name was found to stand for go to gensio in their order, each with its kind, in the
    // name's place; TLS and Telnet stay as the address asks.
    void gensioTakesTheAddressesFound()
    {
        const networkports::Parsed p = networkports::parse(QStringLiteral("rfc2217s://far.example:4001"));
        QVERIFY(p.address.has_value());
        QCOMPARE(p.address->gensioString(
                     { QHostAddress(QStringLiteral("::1")), QHostAddress(QStringLiteral("127.0.0.1")) }),
                 QStringLiteral("telnet(rfc2217,readbuf=65536),ssl(mode=client),tcp(nodelay,readbuf=65536),"
                                "ipv6,::1,4001,ipv4,127.0.0.1,4001"));
    }

    // The file is the operator's: comments and mistakes stay as written, the mistakes are named with their
    // line, and numbering a new adapter passes over the numbers it gives out.
    void mapFileIsTheOperatorsOwn()
    {
        DeviceFolder devices;
        const QByteArray text = "# the boiler house\n"
                                "COM1 = rfc2217://boilerhouse.local:4001\n"
                                "\n"
                                "com2=tcp://10.0.4.7:4002\n"
                                "COM3 rfc2217://no-equals:1\n"
                                "COM1 = tcp://again:1\n"
                                "COM4 = ftp://x:1\n"
                                "COM20 = rfc2217://beyond-sixteen:4001\n";
        writeNetworkMap(devices.ports(), text);
        const networkports::MapFile map = networkports::read();
        QCOMPARE(map.ports.keys(), (QList<int> { 1, 2, 20 }));
        QCOMPARE(map.ports.value(1).host, QStringLiteral("boilerhouse.local"));
        QCOMPARE(map.ports.value(2).protocol, networkports::Address::Protocol::Tcp);
        QCOMPARE(map.problems.size(), 3);
        QVERIFY2(map.problems[0].contains("line 5: expected"), qPrintable(map.problems[0]));
        QVERIFY2(map.problems[1].contains("line 6: COM1 is named twice"), qPrintable(map.problems[1]));
        QVERIFY2(map.problems[2].contains("line 7:") && map.problems[2].contains("unknown kind"),
                 qPrintable(map.problems[2]));

        devices.plug(QStringLiteral("ttyUSB0"), QStringLiteral("usb-FTDI_FT232R_A1-if00-port0"));
        const PortDirectory::Numbering r = PortDirectory().numberNewDevices();
        QCOMPARE(r.numbered.size(), 1);
        QCOMPARE(r.numbered[0].comPort, 3); // COM1 and COM2 are the network's; COM3's line names nothing
        QCOMPARE(PollFolder::readFile(QDir(devices.ports()).filePath(QStringLiteral("network"))), text);
    }

    // The console's scan finds the controller on the network COM number among the local ones, and an
    // Update reads the sensor through it, as on a local port.
    void consoleScansAndUpdatesOverTheNetwork()
    {
        TestFolder folder;
        ScriptedPrompter prompter;
        SimHarness local(folder.ports());
        SimOptions nearby;
        nearby.nid = "005";
        local.add(3, nearby);
        SimOptions boiler;
        boiler.sensors.insert(7, { "0", QByteArray::number(875 * 4095 / 2500.0, 'f', 4), false }); // 875 mV
        FarController far(boiler);
        const quint16 port = far.server.serve(far.sim.devicePath());
        QVERIFY2(far.server.start(), qPrintable(far.server.error()));
        writeNetworkMap(folder.ports(), mapLine(12, QStringLiteral("rfc2217://127.0.0.1:%1").arg(port)));

        ComPort scanPort;
        QCOMPARE(scanAll(scanPort), (QStringList { "Network ID: 017 (Com12)", "Network ID: 005 (Com3)" }));
        QVERIFY(far.sim.received().contains("ATS104?"));

        globals::TempTable.exists = true;
        globals::TempTable.rows = { { 950, 19 }, { 900, 20 }, { 850, 21 } };
        globals::TempTableLoaded = true;
        globals::Sensors.assign({ SensorRecord { "7", "17", "Boiler house" } });
        frmMain window;
        MainControls ui(window);
        FillSensorList(ui.lstsensors);
        ui.lstsensors->setCurrentRow(0);
        ui.lstC->addItem(QStringLiteral("Network ID: 017 (Com12)"));
        ui.lstC->setCurrentRow(0);
        ui.cmdSrefresh->click();
        QVERIFY2(prompter.texts().isEmpty(),
                 qPrintable(prompter.texts().join('\n') + " / " + far.sim.received().join(" | ")));
        QCOMPARE(ui.lblbatstat->text(), QStringLiteral("OK"));
        QCOMPARE(ui.lbltemperature->text(), QStringLiteral(" 68.9"));
        QVERIFY(far.sim.received().contains("AT#I007A0?"));
    }

    // One round of the poller reads a network of four sensors through ser2net; with ser2net stopped the
    // next round says the port cannot be had and why, and once it is back the round after reads them all.
    void pollerReadsAFarNetworkAndSurvivesItsServer()
    {
        PollFolder f;
        FarController far(fourSensors());
        const quint16 port = far.server.serve(far.sim.devicePath());
        QVERIFY2(far.server.start(), qPrintable(far.server.error()));
        writeNetworkMap(f.ports(), mapLine(12, QStringLiteral("rfc2217://127.0.0.1:%1").arg(port)));
        f.registry({ pollSensor("7", "17", "Boiler"), pollSensor("12", "17", "Cold Store"),
                     pollSensor("20", "17", "Kiln"), pollSensor("33", "17", "Greenhouse") });

        PollSettings s;
        s.folder = f.dir.path();
        s.ports = { 12 };
        s.outputs.csvPath = f.path(QStringLiteral("history.csv"));
        s.networksPath = f.path(QStringLiteral("state/kelvarn/poll-networks"));
        s.count = 3;
        s.everyMs = 60000;
        JumpClock clock;
        int waits = 0;
        clock.between = [&] {
            if (++waits == 1)
                far.server.stop();
            else
                QVERIFY2(far.server.start(), qPrintable(far.server.error()));
        };
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        Poller poller(
            s, [] { return std::make_unique<ComPort>(); }, clock, [] { return false; },
            outputsFor(s.outputs, outStream, errStream), outStream, errStream, false);
        poller.run();

        const QStringList read = { "Boiler,7,17,COM12,LOW,77,25,ok", "Cold Store,12,17,COM12,OK,32,0,ok",
                                   "Kiln,20,17,COM12,OK,122,50,ok", "Greenhouse,33,17,COM12,OK,77,25,ok" };
        const QStringList rows = historyRows(s.outputs.csvPath);
        QVERIFY2(rows.size() == 12, qPrintable(rows.join('\n')));
        QCOMPARE(rows.mid(0, 4), read);
        for (const QString &row : rows.mid(4, 4))
            QVERIFY2(row.endsWith(",no controller"),
                     qPrintable(row)); // as for a local port that cannot be opened
        QCOMPARE(rows.mid(8, 4), read);
        QVERIFY2(err.contains(QStringLiteral("COM12: 127.0.0.1:%1: Connection refused").arg(port)),
                 qPrintable(err));
    }

    // A round's ports over the network connect together: each far port is reached through a relay that
    // holds every connection for a while, and every relay has taken its connection before the first one is
    // passed on; every network is read. A port whose far end refuses the connection is told, and the
    // others are read all the same.
    void roundConnectsItsFarPortsTogether()
    {
        PollFolder f;
        RelayedFarPorts far({ 17, 18, 19 });
        std::vector<SensorRecord> sensors;
        for (int id : far.networks)
            for (const char *uid : { "7", "12" })
                sensors.push_back(
                    SensorRecord { uid, QString::number(id), QStringLiteral("N%1 S%2").arg(id).arg(uid) });
        sensors.push_back(SensorRecord { "7", "20", QStringLiteral("Behind the refusing port") });
        QByteArray map;
        QVERIFY(far.start(&map));
        writeNetworkMap(f.ports(), map);
        f.registry(sensors);

        PollSettings s;
        s.folder = f.dir.path();
        s.ports = { 11, 12, 13, 14 };
        s.outputs.csvPath = f.path(QStringLiteral("history.csv"));
        JumpClock clock;
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        Poller poller(
            s, [] { return std::make_unique<ComPort>(); }, clock, [] { return false; },
            outputsFor(s.outputs, outStream, errStream), outStream, errStream, false);
        poller.runRound();

        const std::vector<Reading> &read = poller.readings();
        QCOMPARE(read.size(), sensors.size());
        for (int n = 0; n < far.networks.size(); ++n) {
            for (int k = 0; k < 2; ++k) {
                const Reading &r = read[2 * n + k];
                QVERIFY2(r.ok() && r.port == 11 + n, qPrintable(r.name + ": " + r.outcome));
                QCOMPARE(r.celsius, k == 0 ? QStringLiteral("25") : QStringLiteral("0"));
            }
        }
        QCOMPARE(read.back().outcome, outcomes::kNoController);
        QVERIFY2(err.contains(QStringLiteral("COM14: 127.0.0.1:%1: Connection refused").arg(far.refusing)),
                 qPrintable(err));
        const QString apart = far.notTakenTogether();
        QVERIFY2(apart.isEmpty(), qPrintable(apart));
    }

    // The console's scan connects its far ports together too: every relay has taken its connection before
    // the first is passed on. The entries come as before, highest port first, local and far ones in their
    // places; the refusing port is told to the caller as unopened, with why.
    void consoleScanConnectsItsFarPortsTogether()
    {
        TestFolder folder;
        SimHarness local(folder.ports());
        SimOptions nearby;
        nearby.nid = "005";
        local.add(3, nearby);
        RelayedFarPorts far({ 17, 18, 19 });
        QByteArray map;
        QVERIFY(far.start(&map));
        writeNetworkMap(folder.ports(), map);

        ComPort port;
        ControllerScan scan(port);
        QStringList found;
        QStringList unopened;
        scan.run(
            { 14, 13, 12, 11, 3 }, [&](const QString &entry) { found << entry; },
            [&](int com, const OpenFailure &why) {
                unopened << QStringLiteral("%1 %2").arg(com).arg(why.text);
            });
        QCOMPARE(found,
                 (QStringList { "Network ID: 019 (Com13)", "Network ID: 018 (Com12)",
                                "Network ID: 017 (Com11)", "Network ID: 005 (Com3)" }));
        QCOMPARE(unopened,
                 QStringList { QStringLiteral("14 127.0.0.1:%1: Connection refused").arg(far.refusing) });
        const QString apart = far.notTakenTogether();
        QVERIFY2(apart.isEmpty(), qPrintable(apart));
        QVERIFY(!port.PortOpen());
    }

    // `kelvarn-poll ports` asks every far port at once whether it answers: each relay has taken its
    // connection before the first is passed on. Each row tells its far end: answering, refusing the
    // connection, or held by another client.
    void portListAsksItsFarPortsTogether()
    {
        TestFolder folder;
        RelayedFarPorts far({ 17, 18 });
        FarController held;
        const quint16 heldPort = held.server.serve(held.sim.devicePath(), false);
        QVERIFY2(held.server.start(), qPrintable(held.server.error()));
        QByteArray map;
        QVERIFY(far.start(&map));
        map += mapLine(15, QStringLiteral("tcp://127.0.0.1:%1").arg(heldPort));
        writeNetworkMap(folder.ports(), map);
        NetworkSerialPort holder;
        holder.setCommPort(15);
        holder.setPortOpen(true);

        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        portlist::print(outStream, errStream);
        outStream.flush();
        const QString network = QDir(folder.ports()).filePath(QStringLiteral("network"));
        const QStringList rows = out.split('\n', Qt::SkipEmptyParts);
        QVERIFY2(rows.size() == 5, qPrintable(out));
        const auto row = [&](int at) { return rows[at].simplified(); };
        for (int n = 0; n < 2; ++n)
            QCOMPARE(row(1 + n),
                     QStringLiteral("COM%1 rfc2217://127.0.0.1:%2 %3 answers -")
                         .arg(far.com(n))
                         .arg(far.relays[n]->port())
                         .arg(network));
        QCOMPARE(row(3),
                 QStringLiteral("COM13 rfc2217://127.0.0.1:%1 %2 does not answer: 127.0.0.1:%1: "
                                "Connection refused -")
                     .arg(far.refusing)
                     .arg(network));
        QCOMPARE(
            row(4),
            QStringLiteral("COM15 tcp://127.0.0.1:%1 %2 answers another client").arg(heldPort).arg(network));
        const QString apart = far.notTakenTogether();
        QVERIFY2(apart.isEmpty(), qPrintable(apart));
        QVERIFY(holder.PortOpen()); // the far port's own client keeps it
    }

    // One open reads the port map's network file once, whichever port object opens it: the kernel counts
    // the file's openings.
    void oneOpenReadsTheMapOnce_data()
    {
        QTest::addColumn<bool>("throughComPort");
        QTest::newRow("the programs' port") << true;
        QTest::newRow("a network port of its own") << false;
    }
    void oneOpenReadsTheMapOnce()
    {
        QFETCH(bool, throughComPort);
        TestFolder folder;
        SilentListener bare;
        QVERIFY(bare.listen());
        writeNetworkMap(folder.ports(), mapLine(12, QStringLiteral("tcp://127.0.0.1:%1").arg(bare.port())));
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
        const QByteArray file = QDir(folder.ports()).filePath(QStringLiteral("network")).toLocal8Bit();
        // Its closings too: the kernel folds an event into the same one just before it, unread.
        QVERIFY(inotify_add_watch(watch, file.constData(), IN_OPEN | IN_CLOSE_NOWRITE) >= 0);

        std::unique_ptr<SerialPort> port;
        if (throughComPort)
            port = std::make_unique<ComPort>();
        else
            port = std::make_unique<NetworkSerialPort>();
        port->setCommPort(12);
        port->setPortOpen(true);
        QVERIFY(port->PortOpen());
        int openings = 0;
        alignas(inotify_event) char events[4096];
        for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
            for (char *at = events; at < events + n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(at);
                openings += (e->mask & IN_OPEN) ? 1 : 0;
                at += sizeof(inotify_event) + e->len;
            }
        QCOMPARE(openings, 1);
    }

    // A port that connects in the background has its turn first: a console that asks for the same port
    // meanwhile waits, and gets it only once the port has connected, served and closed.
    void aConnectingPortHoldsItsTurn()
    {
        TestFolder folder;
        FarController far;
        QTemporaryDir relayLogs;
        SlowRelay relay(relayLogs.filePath(QStringLiteral("relay.log")), QStringLiteral("12"),
                        far.server.serve(far.sim.devicePath()), 300);
        QVERIFY2(far.server.start(), qPrintable(far.server.error()));
        QVERIFY(relay.start());
        writeNetworkMap(folder.ports(),
                        mapLine(12, QStringLiteral("rfc2217://127.0.0.1:%1").arg(relay.port())));

        ComPort roundPort, consolePort;
        PortInTurn round(roundPort, 12), console(consolePort, 12);
        QSignalSpy roundOpened(&round, &PortInTurn::opened), consoleOpened(&console, &PortInTurn::opened);
        QVERIFY(!round.openInBackground());
        QVERIFY(round.waiting());
        QVERIFY(!roundPort.PortOpen());
        QVERIFY(!console.open());
        QVERIFY(console.waiting());

        QVERIFY(roundOpened.wait(10000));
        QVERIFY2(round.isOpen(), qPrintable(round.failure().text));
        QVERIFY(!round.waiting());
        ControllerExchange exchange(roundPort, ExchangePolicy::console());
        std::optional<ExchangeResult> result;
        exchange.ask("ATS104?", [&](const ExchangeResult &r) { result = r; });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
        QCOMPARE(result->value.trimmed(), QByteArray("017"));
        QVERIFY(console.waiting());
        round.close();
        QVERIFY(consoleOpened.wait(10000));
        QVERIFY2(console.isOpen(), qPrintable(console.failure().text));
        QCOMPARE(roundOpened.count(), 1);
    }

    // A port closed while it connects ends the attempt without a word, whatever the far end does after;
    // the port opens again afterwards.
    void closedWhileConnecting()
    {
        TestFolder folder;
        FarController far;
        QTemporaryDir relayLogs;
        const QString log = relayLogs.filePath(QStringLiteral("relay.log"));
        SlowRelay relay(log, QStringLiteral("12"), far.server.serve(far.sim.devicePath()), 300);
        QVERIFY2(far.server.start(), qPrintable(far.server.error()));
        QVERIFY(relay.start());
        SilentListener bare;
        QVERIFY(bare.listen());
        writeNetworkMap(folder.ports(),
                        mapLine(12, QStringLiteral("rfc2217://127.0.0.1:%1").arg(relay.port()))
                            + mapLine(13, QStringLiteral("tcp://127.0.0.1:%1").arg(bare.port())));
        NetworkSerialPort port;
        port.setCommPort(12);
        int told = 0;
        port.openInBackground([&](const std::optional<SerialError> &) { ++told; });
        QCOMPARE(told, 0);
        QVERIFY(!port.PortOpen());
        port.setPortOpen(false);
        // The relay passes the connection on after its hold: the far end's answer would come by now.
        QTRY_VERIFY_WITH_TIMEOUT(PollFolder::readFile(log).contains("out 12"), 10000);
        QTest::qWait(300);
        QCOMPARE(told, 0);
        QVERIFY(!port.PortOpen());

        port.setCommPort(13);
        port.setPortOpen(true);
        QVERIFY(port.PortOpen());
        QCOMPARE(port.address(), QStringLiteral("tcp://127.0.0.1:%1").arg(bare.port()));
    }

    // The terminal opens the far port: its properties' speed, stop bits and flow control arrive at the far
    // device (a pseudo-terminal keeps 8 data bits and no parity whatever it is asked: those are checked
    // against an RFC 2217 peer below), typed text reaches it; ser2net stopped, the terminal tells the loss
    // and waits; ser2net back, the terminal reconnects by itself with the same settings.
    void terminalOverTheNetwork()
    {
        TestFolder folder;
        ScriptedPrompter prompter;
        FarController far;
        const quint16 port = far.server.serve(far.sim.devicePath());
        QVERIFY2(far.server.start(), qPrintable(far.server.error()));
        writeNetworkMap(folder.ports(), mapLine(12, QStringLiteral("rfc2217://127.0.0.1:%1").arg(port)));

        BoxedSession session; // its questions in the window's boxes, as the terminal runs it
        StateLog status(session);
        TerminalSession::Properties p;
        p.commPort = 12;
        p.settings = QStringLiteral("19200,N,8,2");
        p.handshaking = 2;
        QVERIFY(session.applyProperties(p));
        session.togglePort();
        QVERIFY(session.port().PortOpen());
        QTRY_COMPARE(far.sim.lineSettings(), QStringLiteral("19200,n,8,2,r"));
        // Changed while open, as the properties dialog does.
        p.settings = QStringLiteral("4800,n,8,1");
        p.handshaking = 1;
        QVERIFY(session.applyProperties(p));
        QTRY_COMPARE(far.sim.lineSettings(), QStringLiteral("4800,n,8,1,x"));
        session.sendTyped(QStringLiteral("AT\r"));
        QTRY_VERIFY(far.sim.received().contains("AT"));

        far.server.stop();
        QTRY_VERIFY(!session.port().PortOpen());
        // While reconnect waits, the loss is told in the Status panel, not in a box.
        QTRY_VERIFY(status.lastStatus().contains(QStringLiteral("127.0.0.1:%1").arg(port)));
        QVERIFY2(status.statuses.join('\n').contains(QStringLiteral("Waiting for COM12 to return")),
                 qPrintable(status.statuses.join('\n')));
        QVERIFY(prompter.asked.isEmpty());
        QVERIFY(session.awaitingDevice());
        QTRY_VERIFY_WITH_TIMEOUT(status.lastStatus().contains("Connection refused"), 10000);

        QVERIFY2(far.server.start(), qPrintable(far.server.error()));
        QTRY_VERIFY_WITH_TIMEOUT(session.port().PortOpen(), 40000);
        QTRY_COMPARE(status.lastStatus(), QStringLiteral("Status: Reconnected to COM12"));
        QTRY_COMPARE(far.sim.lineSettings(), QStringLiteral("4800,n,8,1,x")); // ser2net began at 9600,n,8,1
        QVERIFY(prompter.asked.isEmpty());
    }

    // DTR, RTS and break reach the far end as RFC 2217 commands, and the far end's modem lines and line
    // errors come back as the port's events and holdings. The far end here is an RFC 2217 server of the
    // test's own (a pseudo-terminal behind ser2net has no modem lines to show them).
    void lineControlsAndModemLines()
    {
        TestFolder folder;
        Rfc2217Peer peer;
        QVERIFY(peer.listen());
        writeNetworkMap(folder.ports(),
                        mapLine(12, QStringLiteral("rfc2217://127.0.0.1:%1").arg(peer.port())));

        NetworkSerialPort port;
        QList<qint16> events;
        connect(&port, &SerialPort::OnComm, this, [&] { events << port.CommEvent(); });
        port.setCommPort(12);
        port.setDTREnable(false);
        port.setPortOpen(true);
        QCOMPARE(port.address(), QStringLiteral("rfc2217://127.0.0.1:%1").arg(peer.port()));
        QTRY_VERIFY(peer.seen("dtr", SERGENSIO_DTR_OFF));
        QTRY_VERIFY(peer.seen("baud", 9600));

        // Each field of the settings, as RFC 2217 numbers them.
        port.setSettings(QStringLiteral("19200,E,7,1.5"));
        port.setHandshaking(1);
        QTRY_VERIFY(peer.seen("baud", 19200));
        QTRY_VERIFY(peer.seen("datasize", 7));
        QTRY_VERIFY(peer.seen("parity", SERGENSIO_PARITY_EVEN));
        QTRY_VERIFY(peer.seen("stopbits", 3));
        QTRY_VERIFY(peer.seen("flow", SERGENSIO_FLOWCONTROL_XON_XOFF));
        port.setSettings(QStringLiteral("300,m,5,2"));
        port.setHandshaking(3);
        QTRY_VERIFY(peer.seen("parity", SERGENSIO_PARITY_MARK));
        QTRY_VERIFY(peer.seen("datasize", 5));
        QTRY_VERIFY(peer.seen("stopbits", 2));
        QTRY_VERIFY(peer.seen("flow", SERGENSIO_FLOWCONTROL_RTS_CTS));

        port.setDTREnable(true);
        port.setRTSEnable(false);
        port.setBreak(true);
        port.setBreak(false);
        QTRY_VERIFY(peer.seen("dtr", SERGENSIO_DTR_ON));
        QTRY_VERIFY(peer.seen("rts", SERGENSIO_RTS_OFF));
        QTRY_VERIFY(peer.seen("break", SERGENSIO_BREAK_ON));
        QTRY_VERIFY(peer.seen("break", SERGENSIO_BREAK_OFF));
        QVERIFY(peer.breakAfter("dtr", SERGENSIO_DTR_ON)); // in the order given

        QVERIFY(!port.CTSHolding());
        peer.modemState(SERGENSIO_MODEMSTATE_CTS | SERGENSIO_MODEMSTATE_CTS_CHANGED | SERGENSIO_MODEMSTATE_CD
                        | SERGENSIO_MODEMSTATE_CD_CHANGED);
        QTRY_COMPARE(events, (QList<qint16> { SerialPort::EvCTS, SerialPort::EvCD }));
        QVERIFY(port.CTSHolding());
        QVERIFY(port.CDHolding());
        QVERIFY(!port.DSRHolding());
        events.clear();
        peer.lineState(SERGENSIO_LINESTATE_BREAK | SERGENSIO_LINESTATE_FRAMING_ERR);
        QTRY_COMPARE(events, (QList<qint16> { SerialPort::ErBreak, SerialPort::ErFrame }));
    }

    // What goes wrong on a network is told as what it is, and nothing waits beyond its limits.
    void failuresToldAsTheyAre_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("told");
        QTest::addColumn<bool>("inUse");
        const auto nobody = static_cast<quint16>(loopback::freePort());
        QTest::newRow("name not found") << "rfc2217://no-such-box.invalid:4001"
                                        << "no-such-box.invalid:4001: host not found" << false;
        QTest::newRow("refused") << QStringLiteral("tcp://127.0.0.1:%1").arg(nobody)
                                 << QStringLiteral("127.0.0.1:%1: Connection refused").arg(nobody) << false;
    }
    void failuresToldAsTheyAre()
    {
        QFETCH(QString, address);
        QFETCH(QString, told);
        QFETCH(bool, inUse);
        TestFolder folder;
        FarController far;
        writeNetworkMap(folder.ports(), mapLine(12, address));
        ComPort port;
        port.setCommPort(12);
        try {
            port.setPortOpen(true);
            QFAIL("opened");
        } catch (const SerialError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), told);
            QCOMPARE(e.inUse(), inUse);
        }
        QVERIFY(!port.PortOpen());
    }

    // A far end known by name: the name is looked up off Qt's thread, so the open returns and the window's
    // events run while the name server takes its time; once it answers, the port connects under the name.
    // A port closed meanwhile is told nothing. A name the server does not know is told as not found.
    void nameLookedUpOffQtsThread()
    {
        TestFolder folder;
        FarController far;
        const quint16 port = far.server.serve(far.sim.devicePath());
        QVERIFY2(far.server.start(), qPrintable(far.server.error()));
        writeNetworkMap(folder.ports(),
                        mapLine(12, QStringLiteral("rfc2217://far.gated.test:%1").arg(port))
                            + mapLine(13, QStringLiteral("rfc2217://nowhere.gated.test:%1").arg(port)));
        NameGate gate;
        NameGate::current = &gate;
        const auto noGate = qScopeGuard([] { NameGate::current = nullptr; });

        // A port closed while its name is looked up is told nothing, whenever the answer comes.
        ComPort abandoned;
        abandoned.setCommPort(12);
        int abandonedTold = 0;
        abandoned.openInBackground([&](const std::optional<SerialError> &) { ++abandonedTold; });
        QVERIFY(!gate.answered()); // returned while the name server holds the name
        QTRY_VERIFY_WITH_TIMEOUT(gate.asked(), 10000);
        QVERIFY(gate.asker() != std::this_thread::get_id());
        abandoned.setPortOpen(false);

        ComPort com;
        com.setCommPort(12);
        std::optional<std::optional<SerialError>> ended;
        com.openInBackground([&](const std::optional<SerialError> &failure) { ended = failure; });
        QVERIFY(!gate.answered());
        QVERIFY(!ended.has_value());
        gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(ended.has_value(), 10000);
        QVERIFY2(!*ended, *ended ? (*ended)->what() : "");
        QCOMPARE(com.PortOpen(), true);
        QCOMPARE(abandonedTold, 0);
        QVERIFY(!abandoned.PortOpen());
        ControllerExchange exchange(com, ExchangePolicy::console());
        std::optional<ExchangeResult> result;
        exchange.ask("ATS104?", [&](const ExchangeResult &r) { result = r; });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
        QCOMPARE(result->value.trimmed(), QByteArray("017"));
        com.setPortOpen(false);

        com.setCommPort(13);
        try {
            com.setPortOpen(true);
            QFAIL("opened");
        } catch (const SerialError &e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("nowhere.gated.test:%1: host not found").arg(port));
        }
    }

    // A port ser2net serves to another client already: ser2net takes the connection, says so and hangs up.
    // The open fails as in use, as a local port's does, and the first client keeps the port. Over RFC 2217
    // two other endings are seen on a loaded machine: the refusal and the hanging up come before the Telnet
    // negotiation has ended, and gensio ends the connection without handing over the words (the open fails,
    // told as the far end closing); or nothing comes within the open's wait for an answer (at times
    // ser2net, loaded, then does not refuse at all): a refusal that comes later shows as the port lost, in
    // the same words.
    void heldByAnotherClient_data()
    {
        QTest::addColumn<bool>("rfc2217");
        QTest::newRow("RFC 2217") << true;
        QTest::newRow("bare TCP") << false;
    }
    void heldByAnotherClient()
    {
        QFETCH(bool, rfc2217);
        TestFolder folder;
        FarController far;
        const quint16 port = far.server.serve(far.sim.devicePath(), rfc2217);
        QVERIFY2(far.server.start(), qPrintable(far.server.error()));
        writeNetworkMap(
            folder.ports(),
            mapLine(12, QStringLiteral("%1://127.0.0.1:%2").arg(rfc2217 ? "rfc2217" : "tcp").arg(port)));
        NetworkSerialPort first;
        first.setCommPort(12);
        first.setPortOpen(true);
        ComPort second;
        second.setCommPort(12);
        second.setRThreshold(1);
        QSignalSpy lost(&second, &SerialPort::portLost);
        QSignalSpy arrived(&second, &SerialPort::dataArrived);
        const QString inUse = QStringLiteral("COM12 in use by another client of 127.0.0.1:%1").arg(port);
        const QString closed = QStringLiteral("127.0.0.1:%1: connection closed by the far end").arg(port);
        bool opened = false;
        try {
            second.setPortOpen(true);
            opened = true;
        } catch (const SerialError &e) {
            const QString told = QString::fromUtf8(e.what());
            QVERIFY2(told == inUse || (rfc2217 && told == closed), qPrintable(told));
            QCOMPARE(e.inUse(), told == inUse);
        }
        if (opened) {
            QVERIFY2(rfc2217, "opened a port another client holds");
            // A refusal that comes after the open's wait is told as the port lost, in the in-use words.
            if (lost.wait(2000))
                QCOMPARE(lost.first().at(0).toString(), inUse);
            closeQuietly(second);
        } else {
            QTest::qWait(200); // a loss or data would be told by now
            QCOMPARE(lost.count(), 0);
            QCOMPARE(arrived.count(), 0);
        }
        QVERIFY(!second.PortOpen());

        // The first client still talks to the controller.
        ControllerExchange exchange(first, ExchangePolicy::console());
        std::optional<ExchangeResult> result;
        exchange.ask("ATS104?", [&](const ExchangeResult &r) { result = r; });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
        QCOMPARE(result->outcome, ExchangeResult::Outcome::Accepted);
        QCOMPARE(result->value.trimmed(), QByteArray("017"));
    }

    // What a bare far end says as it takes the connection decides the open: ser2net's refusal and its
    // hanging up fail it as in use; anything else is the device's, kept for the owner and told only once the
    // open has returned; a far end that hangs up without a word (as ser2net may while it lets the last
    // client go) is tried again a few times, then fails the open as closed.
    void bareFarEndsFirstWords_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<bool>("hangUp");
        QTest::addColumn<QString>("failure"); // empty: it opens; %1 is the far end's port
        QTest::addColumn<bool>("inUse");
        QTest::addColumn<int>("connections");
        const int once = 1, retried = 1 + NetworkSerialPort::kHangUpRetries;
        const QString inUse = QStringLiteral("COM12 in use by another client of 127.0.0.1:%1");
        const QString closed = QStringLiteral("127.0.0.1:%1: connection closed by the far end");
        QTest::newRow("a banner") << QByteArray("boiler house\r\n") << false << QString() << false << once;
        QTest::newRow("the refusal's first word, then quiet")
            << QByteArray("Port") << false << QString() << false << once;
        QTest::newRow("refused") << QByteArray("Port already in use\r\n") << true << inUse << true << once;
        QTest::newRow("its device refused")
            << QByteArray("Port's device already in use\r\n") << true << inUse << true << once;
        QTest::newRow("hangs up without a word") << QByteArray() << true << closed << false << retried;
    }
    void bareFarEndsFirstWords()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(bool, hangUp);
        QFETCH(QString, failure);
        QFETCH(bool, inUse);
        QFETCH(int, connections);
        TestFolder folder;
        SilentListener far(greeting, hangUp);
        QVERIFY(far.listen());
        writeNetworkMap(folder.ports(), mapLine(12, QStringLiteral("tcp://127.0.0.1:%1").arg(far.port())));
        ComPort port;
        port.setCommPort(12);
        QSignalSpy arrived(&port, &SerialPort::dataArrived);
        QSignalSpy lost(&port, &SerialPort::portLost);
        try {
            port.setPortOpen(true);
            QVERIFY2(failure.isEmpty(), "opened");
        } catch (const SerialError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), failure.arg(far.port()));
            QCOMPARE(e.inUse(), inUse);
            QVERIFY(!port.PortOpen());
            QCOMPARE(far.accepted(), connections);
            QTest::qWait(100);
            QCOMPARE(lost.count() + arrived.count(), 0); // the failed open was all there was to tell
            return;
        }
        QCOMPARE(arrived.count(), 0);
        QVERIFY(arrived.wait(10000));
        QCOMPARE(port.Input(), greeting);
        QVERIFY(port.PortOpen());
        QCOMPARE(far.accepted(), connections);
    }

    // A far end that sends much more than the receive buffer holds while the owner is not reading: the
    // network line holds it back until there is room, where a UART would drop it; all of it comes, in order.
    // Paced as the terminal reads, the far end's bytes wait in the socket between receipts: all still come.
    void slowReaderLosesNothing_data()
    {
        QTest::addColumn<int>("pacingMs");
        QTest::newRow("unpaced") << 0;
        QTest::newRow("paced") << 16;
    }
    void slowReaderLosesNothing()
    {
        QFETCH(int, pacingMs);
        TestFolder folder;
        QByteArray sent;
        for (int line = 0; sent.size() < 1024 * 1024; ++line)
            sent += QStringLiteral("L%1 t=1.234\r\n").arg(line, 8, 10, QLatin1Char('0')).toLatin1();
        const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        QVERIFY(::bind(listening, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
                && ::listen(listening, 1) == 0
                && ::getsockname(listening, reinterpret_cast<sockaddr *>(&a), &len) == 0);
        // Blocking writes on a thread of its own: the far end is held back while this one does not read.
        std::atomic<bool> done { false };
        std::thread far([&] {
            const int fd = ::accept(listening, nullptr, nullptr);
            for (qsizetype at = 0; fd >= 0 && at < sent.size();) {
                const ssize_t n = ::write(fd, sent.constData() + at, size_t(sent.size() - at));
                if (n <= 0)
                    break;
                at += n;
            }
            while (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ::close(fd);
        });
        const auto stopFarEnd = qScopeGuard([&] {
            done = true;
            ::shutdown(listening, SHUT_RDWR); // wakes an accept still waiting
            far.join();
            ::close(listening);
        });
        writeNetworkMap(folder.ports(),
                        mapLine(12, QStringLiteral("tcp://127.0.0.1:%1").arg(ntohs(a.sin_port))));
        QByteArray got;
        QList<qint16> events;
        {
            NetworkSerialPort port;
            port.setCommPort(12);
            port.setInBufferSize(4096);
            port.setReceivePacing(pacingMs);
            connect(&port, &SerialPort::OnComm, this, [&] { events << port.CommEvent(); });
            port.setPortOpen(true);
            QTest::qWait(300); // the far end goes on sending meanwhile
            connect(&port, &SerialPort::dataArrived, this, [&] { got += port.Input(); });
            got += port.Input();
            QTRY_VERIFY_WITH_TIMEOUT(got.size() >= sent.size(), 20000);
            port.setPortOpen(false);
        }
        QCOMPARE(got.size(), sent.size());
        QVERIFY(got == sent);
        QVERIFY(!events.contains(SerialPort::ErRxOver));
    }

    // An RFC 2217 far end that never answers the settings it is asked for still gives the port, once the
    // open has waited its limit for an answer.
    void unansweredSettings()
    {
        TestFolder folder;
        Rfc2217Peer peer(false);
        QVERIFY(peer.listen());
        writeNetworkMap(folder.ports(),
                        mapLine(12, QStringLiteral("rfc2217://127.0.0.1:%1").arg(peer.port())));
        NetworkSerialPort port;
        port.setCommPort(12);
        QElapsedTimer took;
        took.start();
        port.setPortOpen(true);
        QVERIFY(port.PortOpen());
        QVERIFY(took.elapsed() >= NetworkSerialPort::kAnswerLimitMs - 50);
        QVERIFY(peer.seen("baud", 9600));
    }

    // A far end that takes the connection and never answers: a bare connection opens and the scan's own
    // waits end it; RFC 2217's negotiation ends at the connecting limit. Neither hangs.
    void silentListener()
    {
        TestFolder folder;
        SilentListener silent;
        QVERIFY(silent.listen());
        writeNetworkMap(folder.ports(),
                        mapLine(11, QStringLiteral("tcp://127.0.0.1:%1").arg(silent.port()))
                            + mapLine(12, QStringLiteral("rfc2217://127.0.0.1:%1").arg(silent.port())));
        ComPort port;
        ControllerScan scan(port);
        QStringList found;
        scan.run({ 11 }, [&](const QString &e) { found << e; });
        QVERIFY(found.isEmpty());
        QVERIFY(!port.PortOpen());

        port.setCommPort(12);
        try {
            port.setPortOpen(true);
            QFAIL("opened");
        } catch (const SerialError &e) {
            // Either gensio gives up on the Telnet option it never hears about, or the connecting limit ends
            // it.
            const QString told = QString::fromUtf8(e.what());
            QVERIFY2(told
                             == QStringLiteral("127.0.0.1:%1: the far end does not speak RFC 2217 (a bare "
                                               "TCP port is tcp://)")
                                    .arg(silent.port())
                         || told == QStringLiteral("127.0.0.1:%1: Connection timed out").arg(silent.port()),
                     qPrintable(told));
        }
        QVERIFY(!port.PortOpen());
    }

    // TLS to ser2net's ssl accepter with a certificate authority made here: the port answers through it;
    // a far end whose certificate another authority signed, or that names another host, is refused.
    void tls()
    {
        TestFolder folder;
        TestAuthority ca;
        QVERIFY(ca.make());
        QVERIFY(ca.sign(QStringLiteral("far"), QStringLiteral("IP:127.0.0.1,DNS:localhost")));
        QVERIFY(ca.sign(QStringLiteral("elsewhere"), QStringLiteral("DNS:elsewhere.example")));
        FarController far;
        const quint16 good
            = far.server.serve(far.sim.devicePath(), true, { ca.path("far.key"), ca.path("far.pem") });
        const quint16 misnamed = far.server.serve(far.sim.devicePath(), true,
                                                  { ca.path("elsewhere.key"), ca.path("elsewhere.pem") });
        QVERIFY2(far.server.start(), qPrintable(far.server.error()));
        const QString caFile = ca.path(QStringLiteral("ca.pem"));
        writeNetworkMap(
            folder.ports(),
            mapLine(12, QStringLiteral("rfc2217s://127.0.0.1:%1?ca=%2").arg(good).arg(caFile))
                + mapLine(13, QStringLiteral("rfc2217s://localhost:%1?ca=%2").arg(good).arg(caFile))
                + mapLine(14, QStringLiteral("rfc2217s://127.0.0.1:%1").arg(good))
                + mapLine(15, QStringLiteral("rfc2217s://127.0.0.1:%1?ca=%2").arg(misnamed).arg(caFile)));
        ComPort port;
        for (int com : { 12, 13 }) {
            QStringList found;
            ControllerScan(port).run({ com }, [&](const QString &e) { found << e; });
            QCOMPARE(found, QStringList { QStringLiteral("Network ID: 017 (Com%1)").arg(com) });
        }
        for (int com : { 14, 15 }) {
            port.setCommPort(static_cast<qint16>(com));
            try {
                port.setPortOpen(true);
                QFAIL("opened");
            } catch (const SerialError &e) {
                QVERIFY2(QString::fromUtf8(e.what()).contains("certificate not accepted"), e.what());
                if (com == 15)
                    QVERIFY2(QString::fromUtf8(e.what()).contains("does not name 127.0.0.1"), e.what());
            }
        }
    }
};

QTEST_MAIN(TestNetwork)
#include "tst_network.moc"
