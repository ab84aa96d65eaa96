// kelvarn-poll over 100 sensors on two simulated controllers (kelvarn-sim, another process, answering at
// once): the time per sensor against the round trips of its two requests on an open port, the physical
// floor of a pseudo-terminal; the CPU a round uses while it waits for a slow controller; and 16 slow
// controllers read at once against one of them alone.
#include "benchtime.h"
#include "floorwait.h"
#include "poll/output/outputlist.h"
#include "poll/round/poller.h"
#include "poll/run/pollclock.h"
#include "pollbench.h"
#include "procstats.h"
#include "registry/sensorbase.h"
#include "serial/qtserialport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

namespace {

constexpr int kSensors = 100;

using pollbench::SimProcess;
const QStringList kTwoControllers { QStringLiteral("12:017"), QStringLiteral("3:005") };

// Round trip of one command on an open port: written, to its reply's last "OK" line collected.
double roundTripMs(QtSerialPort &port, const QByteArray &command)
{
    // The clock starts before the write, so the figure covers sending the command, the simulator's
    // answer and collecting the reply. The carriage return is appended here, so callers pass the
    // bare command.
    const auto t0 = bench::Clock::now();
    port.Output(command + '\r');
    // Returns once the reply's closing "OK" line has arrived, so each command's time ends at its
    // last line and not at its first byte.
    bench::waitForMarker(port, "OK\r\n");
    return bench::msSince(t0);
}

// wallMs and cpuMs are both in milliseconds; read counts the readings that came back ok, and main
// checks it against the number of registered sensors.
struct RoundFigures {
    double wallMs = 0;
    double cpuMs = 0;
    int read = 0;
};

// Builds a new Poller on every call, so no poller state carries from one round to the next; only
// the files in the settings folder (registry, CSV) persist. Its two text streams write into local
// strings, so the round prints nothing.
RoundFigures round(const PollSettings &settings)
{
    SystemClock clock;
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    Poller poller(
        settings, [] { return std::make_unique<QtSerialPort>(); }, clock, [] { return false; },
        outputsFor(settings.outputs, outStream, errStream), outStream, errStream, false);
    // CPU and wall time are sampled around runRound alone, so building the poller and its outputs
    // is not counted.
    const double cpu0 = procstats::cpuSeconds();
    const auto t0 = bench::Clock::now();
    poller.runRound();
    // cpuSeconds is in seconds, so the difference is scaled to ms: 0.012 s of CPU becomes 12 ms.
    RoundFigures f { bench::msSince(t0), (procstats::cpuSeconds() - cpu0) * 1000, 0 };
    for (const Reading &r : poller.readings())
        f.read += r.ok() ? 1 : 0;
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Seven rounds per measurement unless bench::runs finds another count on the command line.
    const int runs = bench::runs(argc, argv, 7);
    QTemporaryDir dir;
    // The string prepare returns is handed to every SimProcess below.
    const QString ports = pollbench::prepare(dir.path());
    const std::vector<SensorRecord> sensors = pollbench::twoNetworks(kSensors);
    pollbench::writeRegistry(dir.path(), sensors);
    // Kept so the registry can be truncated to empty for the scan-only rounds.
    QFile registry(dir.filePath(QStringLiteral("sensorbase.txt")));

    PollSettings settings;
    settings.folder = dir.path();
    // The same two numbers that lead the controller strings given to the simulator.
    settings.ports = { 12, 3 };
    settings.outputs.csvPath = dir.filePath(QStringLiteral("history.csv"));

    std::vector<double> floors, perSensor, cpuPerSensor;
    {
        // A delay of 0 makes the simulator answer at once. It lives only inside this block, so it
        // is gone before the slow simulator below starts.
        SimProcess sim(ports, 0, kTwoControllers, kSensors);
        // The floor: both requests of a sensor on a port held open, as a client that never lets go would.
        QtSerialPort port;
        port.setCommPort(12);
        port.setSettings(QStringLiteral("9600,N,8,1"));
        port.setPortOpen(true);
        // 201 samples, an odd count, so the median is one actual sample.
        for (int i = 0; i < 201; ++i)
            floors.push_back(roundTripMs(port, "AT#I001D0?") + roundTripMs(port, "AT#I001A0?"));
        port.setPortOpen(false);

        // The scan of the two ports alone, taken off each round's time.
        PollSettings none = settings;
        // The full registry is copied aside, and opening it WriteOnly then truncates it to empty.
        // The rounds on `none` therefore probe both ports but find no sensors to read; `none`
        // itself is an unchanged copy of settings.
        QFile::copy(dir.filePath(QStringLiteral("sensorbase.txt")), dir.filePath(QStringLiteral("full.txt")));
        registry.open(QIODevice::WriteOnly);
        registry.close();
        std::vector<double> scans;
        for (int r = 0; r < runs; ++r)
            scans.push_back(round(none).wallMs);
        // The truncated file is removed first, because QFile::rename does not overwrite an
        // existing target.
        QFile::remove(dir.filePath(QStringLiteral("sensorbase.txt")));
        QFile::rename(dir.filePath(QStringLiteral("full.txt")),
                      dir.filePath(QStringLiteral("sensorbase.txt")));
        // The median scan time is subtracted from every full round, so the per-sensor figure
        // counts only the reading of sensors.
        const double scan = bench::median(scans);

        for (int r = 0; r < runs; ++r) {
            const RoundFigures f = round(settings);
            // Any round that reads fewer than all 100 sensors ends the benchmark with status 1, so
            // partial rounds never enter the medians.
            if (f.read != kSensors) {
                bench::out() << "only " << f.read << " sensors read" << Qt::endl;
                return 1;
            }
            // For example, a 150 ms round minus a 30 ms scan gives (150 − 30) / 100 = 1.2 ms per
            // sensor.
            perSensor.push_back((f.wallMs - scan) / kSensors);
            cpuPerSensor.push_back(f.cpuMs / kSensors);
        }
        bench::out() << "kelvarn-poll: one round of " << kSensors
                     << " sensors on two controllers (kelvarn-sim, "
                     << "answering at once), median of " << runs << " rounds" << Qt::endl;
        bench::row(QStringLiteral("floor: a sensor's two round trips on an open port"), bench::median(floors),
                   QStringLiteral("ms"), QStringLiteral("(median of 201)"));
        bench::row(QStringLiteral("round: time per sensor (scan of 2 ports taken off)"),
                   bench::median(perSensor), QStringLiteral("ms"), QStringLiteral("report"));
        bench::row(QStringLiteral("round: over the floor, per sensor"),
                   bench::median(perSensor) - bench::median(floors), QStringLiteral("ms"),
                   QStringLiteral("≤ 0.5 ms"));
        // The two networks are read at once: each of its own sensors takes a network twice that.
        bench::row(QStringLiteral("round: over the floor, per sensor of one network"),
                   2 * bench::median(perSensor) - bench::median(floors), QStringLiteral("ms"),
                   QStringLiteral("report"));
        // Unlike the time figure, CPU is not corrected for the scan: it is the whole round's CPU
        // divided by 100.
        bench::row(QStringLiteral("round: CPU per sensor"), bench::median(cpuPerSensor), QStringLiteral("ms"),
                   QStringLiteral("report"));
        bench::row(QStringLiteral("scan of the 2 ports, empty registry"), scan, QStringLiteral("ms"),
                   QStringLiteral("report"));
    }
    {
        // A slow controller: 200 ms before each answer. The wait sleeps.
        SimProcess sim(ports, 200, kTwoControllers, kSensors);
        // The first four sensors of the same list; writeRegistry replaces the registry in the
        // folder.
        std::vector<SensorRecord> few(sensors.begin(), sensors.begin() + 4);
        pollbench::writeRegistry(dir.path(), few);
        const RoundFigures f = round(settings);
        bench::row(QStringLiteral("slow controller (200 ms a reply): round of 4, wall"), f.wallMs,
                   QStringLiteral("ms"), QString());
        // The share is CPU over wall time. For example, 4 ms of CPU over a 1600 ms round prints
        // 0.25.
        bench::row(QStringLiteral("slow controller: CPU of that round"), f.cpuMs, QStringLiteral("ms"),
                   QStringLiteral("%1 % of a core; ≤ 1 %").arg(100 * f.cpuMs / f.wallMs, 0, 'f', 2));
    }
    {
        // 16 controllers of 20 sensors each, every answer after 150 ms: a round against one network's
        // own sequence (the same round with only that network's sensors registered).
        constexpr int kNetworks = 16, kPerNetwork = 20, kDelayMs = 150;
        QStringList controllers;
        std::vector<SensorRecord> all;
        for (int n = 1; n <= kNetworks; ++n) {
            // The port number, a colon, then the same number padded to three digits: n = 7 gives
            // "7:007".
            controllers << QStringLiteral("%1:%2").arg(n).arg(n, 3, 10, QLatin1Char('0'));
            for (int k = 1; k <= kPerNetwork; ++k) {
                SensorRecord r;
                // Uids run on across networks: network n holds (n − 1) × 20 + 1 to n × 20, so
                // network 3 has 41 to 60.
                r.uid = QString::number((n - 1) * kPerNetwork + k);
                r.nid = QString::number(n);
                r.sname = QStringLiteral("Sensor %1").arg(r.uid);
                all.push_back(r);
            }
        }
        // 320 sensors in all, and every answer waits 150 ms.
        SimProcess sim(ports, kDelayMs, controllers, kNetworks * kPerNetwork);
        PollSettings many = settings;
        // The list is emptied, then filled from 16 down to 1.
        many.ports = {};
        for (int n = kNetworks; n >= 1; --n)
            many.ports.append(n);
        // The last 20 records, uids 301 to 320, all with nid 16.
        const std::vector<SensorRecord> one(all.end() - kPerNetwork,
                                            all.end()); // network 16, asked last before
        std::vector<double> oneMs, allMs, cpuShare;
        // Half the runs, but at least one: 7 gives 3, and 1 gives max(1, 0) = 1.
        for (int r = 0; r < std::max(1, runs / 2); ++r) {
            // The registry is rewritten before each round, alternating the single network and all
            // 16, so both kinds of round in a pass run under the same conditions.
            pollbench::writeRegistry(dir.path(), one);
            const RoundFigures single = round(many);
            pollbench::writeRegistry(dir.path(), all);
            const RoundFigures full = round(many);
            if (single.read != kPerNetwork || full.read != kNetworks * kPerNetwork) {
                bench::out() << "only " << single.read << " and " << full.read << " sensors read" << Qt::endl;
                return 1;
            }
            oneMs.push_back(single.wallMs);
            allMs.push_back(full.wallMs);
            // Each full round's CPU is taken as a percentage of its own wall time before the
            // median is found.
            cpuShare.push_back(100 * full.cpuMs / full.wallMs);
        }
        const double oneNetwork = bench::median(oneMs), round16 = bench::median(allMs);
        bench::out() << "kelvarn-poll: " << kNetworks << " controllers x " << kPerNetwork << " sensors, "
                     << kDelayMs << " ms before each answer, median of " << oneMs.size() << " rounds"
                     << Qt::endl;
        bench::row(QStringLiteral("one network's own round (20 sensors, 16 ports probed)"), oneNetwork,
                   QStringLiteral("ms"), QString());
        bench::row(QStringLiteral("round of all 16 networks"), round16, QStringLiteral("ms"), QString());
        // For example, 3200 ms for all 16 networks against 3000 ms for one gives 1.07.
        bench::row(QStringLiteral("all 16 against one network"), round16 / oneNetwork, QStringLiteral("x"),
                   QStringLiteral("≤ 1.2"));
        // Sixteen times the single network's time: what reading the networks one after another
        // would take.
        bench::row(QStringLiteral("the same one network after the other (16 x one network)"),
                   kNetworks * oneNetwork, QStringLiteral("ms"), QStringLiteral("the sequential round"));
        bench::row(QStringLiteral("CPU of the round of all 16"), bench::median(cpuShare),
                   QStringLiteral("% of a core"), QStringLiteral("≤ 1 %"));
    }
    return 0;
}
