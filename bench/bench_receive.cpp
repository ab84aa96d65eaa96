// The receive path under a flood: 40 MB into a port read at RThreshold 1, the same at RThreshold 0 with
// nobody reading, and the same while an OnComm handler holds a box open (an event loop that does not
// read). Each case runs in a process of its own, so that its peak memory is its own; the peer is a
// thread writing into the pseudo-terminal as fast as the port takes the bytes. Also: closing a port whose
// output the line holds back.
//   bench_receive [runs] [MB]
#include "benchpty.h"
#include "benchtime.h"
#include "procstats.h"
#include "serial/qtserialport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <map>
#include <poll.h>
#include <sys/ioctl.h>
#include <thread>

namespace {

constexpr qsizetype kChunk = 4096;

// Writes `total` bytes into the master as fast as the line takes them, then says so on the event loop.
std::thread flood(int master, qint64 total, QObject *context, std::function<void()> done)
{
    return std::thread([=] {
        const QByteArray chunk(kChunk, 'x');
        for (qint64 sent = 0; sent < total;) {
            pollfd p { master, POLLOUT, 0 };
            ::poll(&p, 1, 1000);
            const ssize_t n = ::write(master, chunk.constData(), qMin<qint64>(kChunk, total - sent));
            if (n > 0)
                sent += n;
        }
        QMetaObject::invokeMethod(context, done, Qt::QueuedConnection);
    });
}

// Until the port has read everything the line carried.
void settle(int slave)
{
    for (int quiet = 0; quiet < 3;) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
        int n = 0;
        ::ioctl(slave, FIONREAD, &n);
        quiet = n == 0 ? quiet + 1 : 0;
    }
}

// One case in this process: prints "ms cpu_ms growth_kb overflows bytes_read".
int runCase(const QString &which, qint64 megabytes)
{
    QTemporaryDir dir;
    qputenv("KELVARN_PORTS", dir.path().toLocal8Bit());
    BenchPty pty(dir.path(), 1);
    QtSerialPort port;
    port.setRThreshold(which == QLatin1String("threshold0") ? 0 : 1);
    int overflows = 0;
    qint64 received = 0;
    bool floodDone = false;
    QEventLoop box;
    QObject::connect(&port, &SerialPort::OnComm, [&] {
        if (port.CommEvent() == SerialPort::ErRxOver)
            ++overflows;
        if (port.CommEvent() != SerialPort::EvReceive)
            return;
        if (which == QLatin1String("box") && !floodDone)
            box.exec(); // held open until the flood has ended, reading nothing
        received += port.Input().size();
    });
    port.setPortOpen(true);
    const long rssBefore = procstats::statusKb("VmRSS:");
    const double cpu0 = bench::cpuMs();
    const auto t0 = bench::Clock::now();
    QEventLoop wait;
    std::thread writer = flood(pty.master, megabytes << 20, &port, [&] {
        floodDone = true;
        box.quit();
        wait.quit();
    });
    if (!floodDone)
        wait.exec();
    writer.join();
    settle(pty.slave);
    const double ms = bench::msSince(t0);
    const double cpu = bench::cpuMs() - cpu0;
    received += port.Input().size();
    const long growth = procstats::statusKb("VmHWM:") - rssBefore;
    bench::out() << ms << ' ' << cpu << ' ' << growth << ' ' << overflows << ' ' << received << Qt::endl;
    return 0;
}

// Close with output the far end does not read: how long setPortOpen(false) takes.
double closeHeldBack()
{
    QTemporaryDir dir;
    qputenv("KELVARN_PORTS", dir.path().toLocal8Bit());
    BenchPty pty(dir.path(), 1);
    QtSerialPort port;
    port.setPortOpen(true);
    port.Output(QByteArray(30000, 'x'));
    const auto t0 = bench::Clock::now();
    port.setPortOpen(false);
    return bench::msSince(t0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 3 && args[1] == QLatin1String("--case"))
        return runCase(args[2], args[3].toLongLong());
    const int runs = bench::runs(argc, argv, 3);
    const qint64 mb = argc > 2 ? QByteArray(argv[2]).toLongLong() : 40;

    struct Figures {
        std::vector<double> msPerMb, cpuPerMb, growthMb, overflows, receivedMb;
    };
    const QStringList cases { QStringLiteral("threshold1"), QStringLiteral("threshold0"),
                              QStringLiteral("box") };
    std::map<QString, Figures> figures;
    for (int r = 0; r < runs; ++r) {
        for (const QString &c : cases) { // interleaved, so that a noisy moment is spread over every case
            QProcess p;
            p.start(app.applicationFilePath(), { QStringLiteral("--case"), c, QString::number(mb) });
            if (!p.waitForFinished(600000) || p.exitCode() != 0)
                return 1;
            const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
            Figures &fig = figures[c];
            fig.msPerMb.push_back(f[0].toDouble() / mb);
            fig.cpuPerMb.push_back(f[1].toDouble() / mb);
            fig.growthMb.push_back(f[2].toDouble() / 1024);
            fig.overflows.push_back(f[3].toDouble());
            fig.receivedMb.push_back(f[4].toDouble() / (1 << 20));
        }
    }
    bench::out() << "Receive path, " << mb << " MB through a pseudo-terminal, median of " << runs
                 << " runs; inbox bound " << SerialPort::kDefaultInBufferSize << " bytes" << Qt::endl;
    const double base = bench::median(figures[cases[0]].msPerMb);
    for (const QString &c : cases) {
        const Figures &fig = figures[c];
        bench::row(c + QStringLiteral(": time per MB"), bench::median(fig.msPerMb), QStringLiteral("ms"),
                   QStringLiteral("ratio to threshold1 %1 (goal <= 2)")
                       .arg(bench::median(fig.msPerMb) / base, 0, 'f', 2));
        bench::row(c + QStringLiteral(": CPU per MB (port and writer)"), bench::median(fig.cpuPerMb),
                   QStringLiteral("ms"), QString());
        bench::row(c + QStringLiteral(": peak memory growth"), bench::median(fig.growthMb),
                   QStringLiteral("MB"), QStringLiteral("goal <= inbox + 2 MB"));
        bench::row(c + QStringLiteral(": overflows reported"), bench::median(fig.overflows), QString(),
                   QString());
        bench::row(c + QStringLiteral(": received"), bench::median(fig.receivedMb), QStringLiteral("MB"),
                   QString());
    }
    std::vector<double> closes;
    for (int r = 0; r < 5; ++r)
        closes.push_back(closeHeldBack());
    bench::row(QStringLiteral("close with 30 KB held back (median of 5)"), bench::median(closes),
               QStringLiteral("ms"), QStringLiteral("the drain wait, 100 ms"));
    return 0;
}
