// Network ports against local ones, over loopback with a real ser2net between (RFC 2217):
// - one exchange on an open port, through ser2net against the same on the local pseudo-terminal;
// - a poll round of 4 networks of 20 sensors (kelvarn-sim in its own process), all through ser2net
//   against all local;
// - the terminal's window under a 1 MB/s flood, through ser2net against local: CPU per MB of this process
//   (ser2net's own, another process, is shown beside it).
//
//   xvfb-run -a -s '-screen 0 1280x1024x24' build/bin/bench_network [runs] [flood seconds]
#include "benchpty.h"
#include "benchtime.h"
#include "controller/controllerexchange.h"
#include "controller/exchangewait.h"
#include "floodpeer.h"
#include "poll/output/outputlist.h"
#include "poll/round/poller.h"
#include "poll/run/pollclock.h"
#include "pollbench.h"
#include "procstats.h"
#include "ser2net.h"
#include "serial/comport.h"
#include "terminal/frmTerminal.h"
#include "terminal/terminalsession.h"

#include <QApplication>
#include <QTimer>
#include <sys/wait.h>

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

// Wall time of one poll round over `ports`; -1 when not every sensor was read.
double roundMs(PollSettings settings, const QList<int> &ports)
{
    settings.ports = ports;
    SystemClock clock;
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    Poller poller(
        settings, [] { return std::make_unique<ComPort>(); }, clock, [] { return false; },
        outputsFor(settings.outputs, outStream, errStream), outStream, errStream, false);
    const auto t0 = bench::Clock::now();
    poller.runRound();
    const double ms = bench::msSince(t0);
    int read = 0;
    for (const Reading &r : poller.readings())
        read += r.ok() ? 1 : 0;
    return read == kNetworks * kSensorsEach ? ms : -1;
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

struct FloodFigures {
    double cpuPerMb = 0;
    double serverCpuPerMb = 0;
    double mb = 0;
};

// The terminal's window on `com` while a peer floods `master` at 1 MB/s.
FloodFigures floodTerminal(QApplication &app, int com, int master, int seconds, qint64 serverPid)
{
    auto *w = new frmTerminal;
    w->show();
    w->session().port().setCommPort(static_cast<qint16>(com));
    w->session().togglePort();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        app.processEvents(QEventLoop::AllEvents, 50);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    const double cpuBefore = procstats::cpuSeconds();
    const double serverBefore = serverPid ? processCpuSeconds(serverPid) : 0;
    const pid_t peer = fork();
    if (peer == 0) {
        const PeerStats s = flood(master, 1000000L, seconds);
        if (::write(pipeFds[1], &s, sizeof s) != sizeof s)
            _exit(1);
        _exit(0);
    }
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000 + 300, &loop, &QEventLoop::quit);
    loop.exec();
    int status = 0;
    waitpid(peer, &status, 0);
    PeerStats stats;
    const bool got = ::read(pipeFds[0], &stats, sizeof stats) == sizeof stats;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    FloodFigures f;
    f.mb = got ? stats.written / 1e6 : 0;
    if (f.mb > 0) {
        f.cpuPerMb = (procstats::cpuSeconds() - cpuBefore) / f.mb;
        f.serverCpuPerMb = serverPid ? (processCpuSeconds(serverPid) - serverBefore) / f.mb : 0;
    }
    w->session().port().setPortOpen(false);
    delete w;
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

    // Four controllers on COM1 to COM4, each reaching sensors 1 to 20; ser2net serves each as COM11 to COM14.
    QStringList controllers;
    std::vector<SensorRecord> sensors;
    for (int n = 0; n < kNetworks; ++n) {
        controllers << QStringLiteral("%1:0%2").arg(n + 1).arg(17 + n);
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

    Ser2Net server;
    QByteArray map;
    for (int n = 1; n <= kNetworks; ++n)
        map += networkLine(
            10 + n,
            server.serve(
                QFileInfo(QDir(ports).filePath(QStringLiteral("COM%1").arg(n))).canonicalFilePath()));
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

    PollSettings settings;
    settings.folder = dir.path();
    settings.outputs.csvPath = dir.filePath(QStringLiteral("history.csv"));
    std::vector<double> localRounds, remoteRounds;
    for (int r = 0; r < runs; ++r) {
        localRounds.push_back(roundMs(settings, { 1, 2, 3, 4 }));
        remoteRounds.push_back(roundMs(settings, { 11, 12, 13, 14 }));
    }
    if (std::count(localRounds.begin(), localRounds.end(), -1)
        || std::count(remoteRounds.begin(), remoteRounds.end(), -1)) {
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

    if (floodSeconds == 0)
        return 0;
    const FloodFigures localF = floodTerminal(app, 5, localFlood.master, floodSeconds, 0);
    const FloodFigures remoteF = floodTerminal(app, 15, farFlood.master, floodSeconds, server.pid());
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
