// Network ports against local ones, over loopback with a real ser2net between (RFC 2217):
// - one exchange on an open port, through ser2net against the same on the local pseudo-terminal;
// - a poll round of 4 networks of 20 sensors (kelvarn-sim in its own process), all through ser2net
//   against all local, with how much of it went to finding the controllers (opening the ports and asking
//   who answers there), and where each kind of round's CPU went: this program's Qt thread and its other
//   threads (gensio's), ser2net, the simulator (python3 bench/network_floor.py measures the same round by a
//   minimal client that is not ours);
// - the terminal's window under a 1 MB/s flood, through ser2net against local: CPU per MB of this process
//   (ser2net's own, another process, is shown beside it).
//
// ser2net serves the ports twice: with `tcp(nodelay)` in its accepter, as README's example does, and
// without.
//
//   xvfb-run -a -s '-screen 0 1280x1024x24' build/bin/bench_network [runs] [flood seconds]
#include "benchpty.h"
#include "benchtime.h"
#include "controller/controllerexchange.h"
#include "controller/exchangewait.h"
#include "poll/output/outputlist.h"
#include "poll/round/poller.h"
#include "poll/run/pollclock.h"
#include "pollbench.h"
#include "procstats.h"
#include "ser2net.h"
#include "serial/comport.h"
#include "terminalflood.h"

#include <QApplication>
#include <optional>

namespace {

constexpr int kNetworks = 4;
constexpr int kSensorsEach = 20;

double roundTripMs(ControllerExchange &exchange, const QByteArray &command)
{
    const auto t0 = bench::Clock::now();
    waitForExchange(exchange, [&](ControllerExchange::Done done) { exchange.ask(command, std::move(done)); });
    return bench::msSince(t0);
}

std::vector<double> exchanges(int com, int count)
{
    ComPort port;
    port.setCommPort(static_cast<qint16>(com));
    port.setPortOpen(true);
    ControllerExchange exchange(port, ExchangePolicy::console());
    std::vector<double> t;
    for (int i = 0; i < count; ++i)
        t.push_back(roundTripMs(exchange, "AT#I001A0?"));
    port.setPortOpen(false);
    return t;
}

struct OpenClose {
    double open = 0;
    double close = 0;
};

// Medians of opening the port at the controllers' settings and closing it again, `count` times.
OpenClose openAndClose(int com, int count)
{
    std::vector<double> opens, closes;
    ComPort port;
    port.setCommPort(static_cast<qint16>(com));
    port.setSettings(QStringLiteral("9600,N,8,1"));
    for (int i = 0; i < count; ++i) {
        const auto t0 = bench::Clock::now();
        port.setPortOpen(true);
        opens.push_back(bench::msSince(t0));
        const auto t1 = bench::Clock::now();
        port.setPortOpen(false);
        closes.push_back(bench::msSince(t1));
    }
    return { bench::median(opens), bench::median(closes) };
}

// A round's port that notes when the first sensor's command leaves: the round's time before that went to
// finding the controllers (opening the ports and asking who answers there).
class TimedComPort : public ComPort {
public:
    explicit TimedComPort(std::optional<bench::Clock::time_point> &firstRead) : m_firstRead(firstRead) { }
    void Output(const QByteArray &data) override
    {
        if (!m_firstRead && data.startsWith("AT#I"))
            m_firstRead = bench::Clock::now();
        ComPort::Output(data);
    }

private:
    std::optional<bench::Clock::time_point> &m_firstRead;
};

struct RoundTimes {
    double ms = -1; // -1 when not every sensor was read
    double findingMs = 0; // of which before the first sensor's command
};

// Wall time of one poll round over `ports`.
RoundTimes roundMs(PollSettings settings, const QList<int> &ports)
{
    settings.ports = ports;
    SystemClock clock;
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    std::optional<bench::Clock::time_point> firstRead;
    Poller poller(
        settings, [&firstRead] { return std::make_unique<TimedComPort>(firstRead); }, clock,
        [] { return false; }, outputsFor(settings.outputs, outStream, errStream), outStream, errStream,
        false);
    const auto t0 = bench::Clock::now();
    poller.runRound();
    RoundTimes times;
    const double ms = bench::msSince(t0);
    if (firstRead)
        times.findingMs = std::chrono::duration<double, std::milli>(*firstRead - t0).count();
    int read = 0;
    bool told = false;
    for (const Reading &r : poller.readings()) {
        if (r.ok())
            ++read;
        else if (!std::exchange(told, true)) // the first failure, and why
            bench::out() << "COM" << r.port << " " << r.outcome << ": " << err.trimmed() << Qt::endl;
    }
    if (read == kNetworks * kSensorsEach)
        times.ms = ms;
    return times;
}

// CPU seconds another process has used so far (utime + stime of /proc/PID/stat).
double processCpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / sysconf(_SC_CLK_TCK);
}

// CPU time the threads of a process have used so far, in ms (/proc/PID/task/*/schedstat, to the
// nanosecond), with its first thread's apart, and how often they were switched out.
struct ThreadsUse {
    double firstMs = 0; // the process's first thread: ours is Qt's
    double othersMs = 0; // ours: gensio's loop
    double switches = 0;
};

ThreadsUse threadsUse(qint64 pid)
{
    ThreadsUse use;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile sched(tasks.filePath(tid + QStringLiteral("/schedstat")));
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        if (!sched.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly))
            continue;
        const double ms = sched.readAll().split(' ').value(0).toDouble() / 1e6;
        (tid.toLongLong() == pid ? use.firstMs : use.othersMs) += ms;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.contains("ctxt_switches:"))
                use.switches += line.mid(line.indexOf(':') + 1).trimmed().toDouble();
    }
    return use;
}

// Where a kind of round's CPU went, summed over its rounds: this program (Qt's thread, the others),
// ser2net and the simulator.
struct RoundCpu {
    ThreadsUse own, server, sim;
    int rounds = 0;

    void add(const ThreadsUse &before, const ThreadsUse &after, ThreadsUse RoundCpu::*into)
    {
        (this->*into).firstMs += after.firstMs - before.firstMs;
        (this->*into).othersMs += after.othersMs - before.othersMs;
        (this->*into).switches += after.switches - before.switches;
    }
};

// One round as roundMs gives it, with its CPU added to `cpu`.
RoundTimes measuredRound(const PollSettings &settings, const QList<int> &ports, RoundCpu &cpu, qint64 server,
                         qint64 sim)
{
    const qint64 self = QCoreApplication::applicationPid();
    const ThreadsUse own = threadsUse(self), far = threadsUse(server), sims = threadsUse(sim);
    const RoundTimes t = roundMs(settings, ports);
    cpu.add(own, threadsUse(self), &RoundCpu::own);
    cpu.add(far, threadsUse(server), &RoundCpu::server);
    cpu.add(sims, threadsUse(sim), &RoundCpu::sim);
    ++cpu.rounds;
    return t;
}

void cpuRows(const QString &kind, const RoundCpu &c)
{
    const double n = c.rounds;
    bench::row(QStringLiteral("CPU per round, %1: this program's Qt thread").arg(kind), c.own.firstMs / n,
               QStringLiteral("ms"), QString());
    bench::row(QStringLiteral("CPU per round, %1: its other threads (gensio's)").arg(kind),
               c.own.othersMs / n, QStringLiteral("ms"), QString());
    bench::row(QStringLiteral("CPU per round, %1: ser2net").arg(kind),
               (c.server.firstMs + c.server.othersMs) / n, QStringLiteral("ms"), QString());
    bench::row(QStringLiteral("CPU per round, %1: kelvarn-sim").arg(kind),
               (c.sim.firstMs + c.sim.othersMs) / n, QStringLiteral("ms"), QString());
    bench::row(
        QStringLiteral("context switches per round, %1: this program / ser2net / kelvarn-sim").arg(kind),
        c.own.switches / n,
        QStringLiteral("%1 / %2").arg(c.server.switches / n, 0, 'f', 0).arg(c.sim.switches / n, 0, 'f', 0),
        QString());
}

struct FloodFigures {
    double cpuPerMb = 0;
    double serverCpuPerMb = 0;
    double mb = 0;
    int overflows = 0; // the window's questions: each an overflow of the port's receive buffer
};

// The terminal's window on `com` while a peer floods `master` at 1 MB/s.
FloodFigures floodTerminal(int com, int master, int seconds, qint64 serverPid)
{
    terminalflood::CountingPrompter prompter;
    Prompter::install(&prompter);
    std::unique_ptr<frmTerminal> w = terminalflood::openWindow(com);
    const double cpuBefore = procstats::cpuSeconds();
    const double serverBefore = serverPid ? processCpuSeconds(serverPid) : 0;
    const std::optional<PeerStats> stats = terminalflood::flood(master, 1000000L, seconds);
    FloodFigures f;
    f.mb = stats ? stats->written / 1e6 : 0;
    if (f.mb > 0) {
        f.cpuPerMb = (procstats::cpuSeconds() - cpuBefore) / f.mb;
        f.serverCpuPerMb = serverPid ? (processCpuSeconds(serverPid) - serverBefore) / f.mb : 0;
    }
    w->session().port().setPortOpen(false);
    w.reset();
    f.overflows = prompter.asked;
    Prompter::install(nullptr);
    return f;
}

QByteArray networkLine(int com, quint16 port)
{
    return QStringLiteral("COM%1 = rfc2217://127.0.0.1:%2\n").arg(com).arg(port).toUtf8();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int runs = bench::runs(argc, argv, 5);
    const int floodSeconds = argc > 2 ? QByteArray(argv[2]).toInt() : 10;
    QTemporaryDir dir;
    const QString ports = pollbench::prepare(dir.path());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    QDir(dir.path()).mkdir(QStringLiteral("far"));
    const QString far = dir.filePath(QStringLiteral("far"));

    // Four networks of sensors 1 to 20, each with a controller of its own for each way of reaching it: COM1
    // to COM4 here; COM6 to COM9 served by ser2net as COM11 to COM14, COM16 to COM19 as COM21 to COM24. A
    // device ser2net serves is never opened here too: it lets a device go only a moment after its client.
    QStringList controllers;
    std::vector<SensorRecord> sensors;
    for (int n = 0; n < kNetworks; ++n) {
        for (int com : { n + 1, n + 6, n + 16 })
            controllers << QStringLiteral("%1:0%2").arg(com).arg(17 + n);
        for (int uid = 1; uid <= kSensorsEach; ++uid) {
            SensorRecord r;
            r.uid = QString::number(uid);
            r.nid = QString::number(17 + n);
            r.sname = QStringLiteral("Sensor %1.%2").arg(17 + n).arg(uid);
            sensors.push_back(r);
        }
    }
    pollbench::writeRegistry(dir.path(), sensors);
    pollbench::SimProcess sim(ports, 0, controllers, kSensorsEach);
    // The flood's lines: COM5 here, and one served as COM15.
    BenchPty localFlood(ports, 5);
    BenchPty farFlood(far, 1);

    // COM11 to COM14 as README's example serves them, `tcp(nodelay)`; COM21 to COM24 as ser2net does by
    // default, holding a small answer back until the last one has been acknowledged.
    Ser2Net server;
    QByteArray map;
    for (int n = 1; n <= kNetworks; ++n) {
        const auto device = [&](int com) {
            return QFileInfo(QDir(ports).filePath(QStringLiteral("COM%1").arg(com))).canonicalFilePath();
        };
        map += networkLine(10 + n, server.serve(device(5 + n), true, {}, true));
        map += networkLine(20 + n, server.serve(device(15 + n)));
    }
    map += networkLine(15, server.serve(QString::fromLocal8Bit(::ptsname(farFlood.master))));
    if (!server.start()) {
        bench::out() << server.error() << Qt::endl;
        return 1;
    }
    QFile network(QDir(ports).filePath(QStringLiteral("network")));
    network.open(QIODevice::WriteOnly);
    network.write(map);
    network.close();

    bench::out() << "Network ports through ser2net (RFC 2217, loopback) against local pseudo-terminals"
                 << Qt::endl;
    const double local = bench::median(exchanges(1, 201));
    const double remote = bench::median(exchanges(11, 201));
    bench::row(QStringLiteral("one exchange, local (median of 201)"), local, QStringLiteral("ms"), QString());
    bench::row(QStringLiteral("one exchange, through ser2net (median of 201)"), remote, QStringLiteral("ms"),
               QString());
    bench::row(QStringLiteral("added per exchange"), remote - local, QStringLiteral("ms"),
               QStringLiteral("goal <= 1 ms"));

    const OpenClose localOpen = openAndClose(1, 51), remoteOpen = openAndClose(11, 51),
                    defaultOpen = openAndClose(21, 51);
    bench::row(QStringLiteral("open, local (median of 51)"), localOpen.open, QStringLiteral("ms"), QString());
    bench::row(QStringLiteral("open, through ser2net"), remoteOpen.open, QStringLiteral("ms"), QString());
    bench::row(QStringLiteral("open, through ser2net without nodelay"), defaultOpen.open,
               QStringLiteral("ms"), QString());
    bench::row(QStringLiteral("close, local"), localOpen.close, QStringLiteral("ms"), QString());
    bench::row(QStringLiteral("close, through ser2net"), remoteOpen.close, QStringLiteral("ms"), QString());

    PollSettings settings;
    settings.folder = dir.path();
    settings.outputs.csvPath = dir.filePath(QStringLiteral("history.csv"));
    std::vector<double> localRounds, remoteRounds, defaultRounds, localFinding, remoteFinding;
    RoundCpu localCpu, remoteCpu;
    for (int r = 0; r < runs; ++r) {
        const RoundTimes local = measuredRound(settings, { 1, 2, 3, 4 }, localCpu, server.pid(), sim.pid());
        const RoundTimes remote
            = measuredRound(settings, { 11, 12, 13, 14 }, remoteCpu, server.pid(), sim.pid());
        localRounds.push_back(local.ms);
        localFinding.push_back(local.findingMs);
        remoteRounds.push_back(remote.ms);
        remoteFinding.push_back(remote.findingMs);
        defaultRounds.push_back(roundMs(settings, { 21, 22, 23, 24 }).ms);
    }
    if (std::count(localRounds.begin(), localRounds.end(), -1)
        || std::count(remoteRounds.begin(), remoteRounds.end(), -1)
        || std::count(defaultRounds.begin(), defaultRounds.end(), -1)) {
        bench::out() << "a round did not read every sensor" << Qt::endl;
        return 1;
    }
    const double localRound = bench::median(localRounds), remoteRound = bench::median(remoteRounds);
    bench::row(QStringLiteral("poll round, 4 x 20 sensors, local (median of %1)").arg(runs), localRound,
               QStringLiteral("ms"), QString());
    bench::row(QStringLiteral("poll round, 4 x 20 sensors, through ser2net"), remoteRound,
               QStringLiteral("ms"), QString());
    bench::row(QStringLiteral("ratio"), remoteRound / localRound, QStringLiteral("x"),
               QStringLiteral("goal <= 1.1"));
    bench::row(QStringLiteral("of which finding the controllers, local"), bench::median(localFinding),
               QStringLiteral("ms"), QString());
    bench::row(QStringLiteral("of which finding the controllers, through ser2net"),
               bench::median(remoteFinding), QStringLiteral("ms"), QString());
    cpuRows(QStringLiteral("local"), localCpu);
    cpuRows(QStringLiteral("through ser2net"), remoteCpu);
    const double defaultRound = bench::median(defaultRounds);
    bench::row(QStringLiteral("poll round through ser2net without nodelay"), defaultRound,
               QStringLiteral("ms"), QString());
    bench::row(QStringLiteral("ratio"), defaultRound / localRound, QStringLiteral("x"), QString());

    if (floodSeconds == 0)
        return 0;
    const FloodFigures localF = floodTerminal(5, localFlood.master, floodSeconds, 0);
    const FloodFigures remoteF = floodTerminal(15, farFlood.master, floodSeconds, server.pid());
    bench::row(QStringLiteral("terminal flood: receive buffer overflows, local / through ser2net"),
               localF.overflows, QString::number(remoteF.overflows), QString());
    bench::row(QStringLiteral("terminal flood 1 MB/s, local: CPU per MB (%1 MB)").arg(localF.mb, 0, 'f', 1),
               localF.cpuPerMb * 1000, QStringLiteral("ms"), QString());
    bench::row(QStringLiteral("terminal flood 1 MB/s, through ser2net (%1 MB)").arg(remoteF.mb, 0, 'f', 1),
               remoteF.cpuPerMb * 1000, QStringLiteral("ms"), QString());
    bench::row(QStringLiteral("ratio"), remoteF.cpuPerMb / localF.cpuPerMb, QStringLiteral("x"),
               QStringLiteral("goal <= 1.5"));
    bench::row(QStringLiteral("ser2net itself, CPU per MB"), remoteF.serverCpuPerMb * 1000,
               QStringLiteral("ms"), QStringLiteral("(another process)"));
    return 0;
}
