// kelvarn-poll feeding monitoring: one round of 100 sensors on two simulated controllers with MQTT (a
// mosquitto broker on loopback) and the Prometheus file on, against the same round with neither; and how
// many messages the broker receives in a round, counted by a subscriber.
#include "benchtime.h"
#include "loopback.h"
#include "poll/output/outputlist.h"
#include "poll/round/poller.h"
#include "poll/run/pollclock.h"
#include "pollbench.h"
#include "procstats.h"
#include "serial/qtserialport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <unistd.h>

namespace {

// Used both for the simulator's sensors per controller and to turn round times into per-sensor
// figures.
constexpr int kSensors = 100;

// The wall time of one runRound call, taken from when it starts until it returns.
double roundMs(Poller &poller)
{
    const auto t0 = bench::Clock::now();
    poller.runRound();
    return bench::msSince(t0);
}

// Runs an event loop for `ms` so queued socket and process events get handled; a sleep would block
// them.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = bench::runs(argc, argv, 9);
    QTemporaryDir dir;
    const QString ports = pollbench::prepare(dir.path());
    // Points the XDG runtime and state folders into the temporary folder before any Poller is
    // made.
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    qputenv("XDG_STATE_HOME", dir.filePath(QStringLiteral("state")).toLocal8Bit());
    pollbench::writeRegistry(dir.path(), pollbench::twoNetworks(kSensors));

    const int port = loopback::freePort();
    QFile conf(dir.filePath(QStringLiteral("mosquitto.conf")));
    conf.open(QIODevice::WriteOnly);
    // Listens on loopback at the free port, with anonymous clients and no persistence; a "user
    // root" line is added only when running as root.
    conf.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\n%2")
                   .arg(port)
                   .arg(::geteuid() == 0 ? QStringLiteral("user root\n") : QString())
                   .toUtf8());
    conf.close();
    QProcess broker;
    broker.start(QStringLiteral("mosquitto"), { QStringLiteral("-c"), conf.fileName() });
    QProcess subscriber;
    // Waits a fixed 500 ms for the broker to start before the subscriber connects; nothing checks
    // that it is ready.
    settle(500);
    // Subscribes to every topic ("#"); -v prints each message's topic and payload on a line, and
    // the newlines in that output are what gets counted as messages.
    subscriber.start(QStringLiteral("mosquitto_sub"),
                     { "-h", "127.0.0.1", "-p", QString::number(port), "-t", "#", "-v" });
    settle(300);

    PollSettings plain;
    plain.folder = dir.path();
    plain.ports = { 12, 3 };
    plain.outputs.csvPath = dir.filePath(QStringLiteral("history.csv"));
    // A copy of `plain` with MQTT and the Prometheus file added, so the outputs are the only
    // difference between the two pollers.
    PollSettings fed = plain;
    QString why;
    fed.outputs.mqtt = MqttSettings::parse(QStringLiteral("mqtt://127.0.0.1:%1").arg(port), &why);
    fed.outputs.prometheusPath = dir.filePath(QStringLiteral("kelvarn.prom"));

    // The two controllers match the ports 12 and 3 of `plain.ports`.
    pollbench::SimProcess sim(ports, 0, { QStringLiteral("12:017"), QStringLiteral("3:005") }, kSensors);
    // Each Poller gets a factory that makes a new QtSerialPort.
    const auto serial = [] { return std::make_unique<QtSerialPort>(); };
    SystemClock clock;
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    Poller plainPoller(
        plain, serial, clock, [] { return false; }, outputsFor(plain.outputs, outStream, errStream),
        outStream, errStream, false);
    Poller fedPoller(
        fed, serial, clock, [] { return false; }, outputsFor(fed.outputs, outStream, errStream), outStream,
        errStream, false);
    // Gives the fed poller's MQTT client time to connect before the first measured round.
    settle(500); // connected to the broker

    std::vector<double> plainMs, fedMs, cpuPlain, cpuFed;
    std::vector<int> messages;
    // Plain and fed rounds take turns within each run, so drift over time affects both.
    for (int r = 0; r < runs; ++r) {
        double cpu0 = bench::cpuMs();
        plainMs.push_back(roundMs(plainPoller));
        cpuPlain.push_back(bench::cpuMs() - cpu0);
        // Discards the subscriber output gathered so far, so only the fed round's messages are
        // counted.
        subscriber.readAllStandardOutput();
        cpu0 = bench::cpuMs();
        fedMs.push_back(roundMs(fedPoller));
        // The settle sits inside the CPU window, so MQTT work finishing after runRound returns
        // counts as fed CPU but not as fed wall time.
        settle(300); // the network thread delivers; the subscriber counts
        cpuFed.push_back(bench::cpuMs() - cpu0);
        messages.push_back(subscriber.readAllStandardOutput().count('\n'));
    }
    // Per-sensor difference of the medians: 150 ms fed against 130 ms plain gives 20 / 100 = 0.2
    // ms.
    const double added = (bench::median(fedMs) - bench::median(plainMs)) / kSensors;
    bench::out() << "kelvarn-poll: one round of " << kSensors << " sensors on two controllers (kelvarn-sim, "
                 << "answering at once), with MQTT and Prometheus against neither, median of " << runs
                 << " interleaved rounds" << Qt::endl;
    bench::row(QStringLiteral("round without outputs, per sensor"), bench::median(plainMs) / kSensors,
               QStringLiteral("ms"), QString());
    bench::row(QStringLiteral("round with MQTT and Prometheus, per sensor"), bench::median(fedMs) / kSensors,
               QStringLiteral("ms"), QString());
    bench::row(QStringLiteral("added time per sensor"), added, QStringLiteral("ms"),
               QStringLiteral("≤ 0.2 ms"));
    bench::row(QStringLiteral("added CPU per sensor (with the network thread)"),
               (bench::median(cpuFed) - bench::median(cpuPlain)) / kSensors, QStringLiteral("ms"),
               QStringLiteral("report"));
    // The first run's count against the last run's.
    bench::row(QStringLiteral("messages to the broker, first round"), messages.front(), QString(),
               QStringLiteral("a state and three discovery configs per sensor"));
    bench::row(QStringLiteral("messages to the broker, each later round"), messages.back(), QString(),
               QStringLiteral("one state per sensor"));
    // The subscriber is stopped before the broker.
    subscriber.terminate();
    subscriber.waitForFinished();
    broker.terminate();
    broker.waitForFinished();
    return 0;
}
