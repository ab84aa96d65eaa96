// kelvarn-poll over 100 sensors on two simulated controllers (kelvarn-sim, another process, answering at
// once): the time per sensor against the round trips of its two requests on an open port, the physical
// floor of a pseudo-terminal; and the CPU a round uses while it waits for a slow controller.
#include "benchtime.h"
#include "link/qtserialport.h"
#include "link/replywait.h"
#include "outputlist.h"
#include "pollclock.h"
#include "poller.h"
#include "procstats.h"
#include "registry/sensorbase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

namespace {

constexpr int kSensors = 100;

// kelvarn-sim on COM12 (network 017) and COM3 (network 005), each reaching every sensor.
class SimProcess
{
public:
    SimProcess(const QString &ports, int delayMs)
    {
        QStringList args { QStringLiteral("--ports"), ports, QStringLiteral("--controller"), QStringLiteral("12:017"),
                           QStringLiteral("--controller"), QStringLiteral("3:005"), QStringLiteral("--delay"),
                           QString::number(delayMs) };
        for (int uid = 1; uid <= kSensors; ++uid)
            args << QStringLiteral("--sensor") << QStringLiteral("%1:0:2457").arg(uid);
        m_sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kelvarn-sim"), args);
        m_sim.waitForStarted();
        for (int i = 0; i < 500 && !QFile::exists(QDir(ports).filePath(QStringLiteral("COM3"))); ++i)
            QThread::msleep(10);
    }
    ~SimProcess()
    {
        m_sim.terminate();
        m_sim.waitForFinished();
    }

private:
    QProcess m_sim;
};

// Round trip of one command on an open port: written, to its reply's last "OK" line collected.
double roundTripMs(QtSerialPort &port, const QByteArray &command)
{
    QTimer timer;
    timer.setSingleShot(true);
    const auto t0 = bench::Clock::now();
    port.Output(command + '\r');
    timer.start(3000);
    collectReply(port, timer, { replymarkers::kOkLine }, {});
    return bench::msSince(t0);
}

struct RoundFigures
{
    double wallMs = 0;
    double cpuMs = 0;
    int read = 0;
};

RoundFigures round(const PollSettings &settings)
{
    SystemClock clock;
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    Poller poller(settings, [] { return std::make_unique<QtSerialPort>(); }, clock, [] { return false; }, outputsFor(settings, outStream, errStream), outStream,
                  errStream, false);
    const double cpu0 = procstats::cpuSeconds();
    const auto t0 = bench::Clock::now();
    poller.runRound();
    RoundFigures f { bench::msSince(t0), (procstats::cpuSeconds() - cpu0) * 1000, 0 };
    for (const Reading &r : poller.readings())
        f.read += r.ok() ? 1 : 0;
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = bench::runs(argc, argv, 7);
    QTemporaryDir dir;
    const QString ports = dir.filePath(QStringLiteral("ports"));
    QDir().mkpath(ports);
    qputenv("KELVARN_PORTS", ports.toLocal8Bit());
    QFile::copy(QStringLiteral(KELVARN_SOURCE_DIR "/data/temptransfer.txt"), dir.filePath(QStringLiteral("temptransfer.txt")));
    std::vector<SensorRecord> sensors;
    for (int uid = 1; uid <= kSensors; ++uid) {
        SensorRecord r;
        r.uid = QString::number(uid);
        r.nid = uid % 2 ? QStringLiteral("17") : QStringLiteral("5");
        r.sname = QStringLiteral("Sensor %1").arg(uid);
        sensors.push_back(r);
    }
    QFile registry(dir.filePath(QStringLiteral("sensorbase.txt")));
    registry.open(QIODevice::WriteOnly);
    registry.write(sensorbase::format(sensors));
    registry.close();

    PollSettings settings;
    settings.folder = dir.path();
    settings.ports = { 12, 3 };
    settings.csvPath = dir.filePath(QStringLiteral("history.csv"));

    std::vector<double> floors, perSensor, cpuPerSensor;
    {
        SimProcess sim(ports, 0);
        // The floor: both requests of a sensor on a port held open, as a client that never lets go would.
        QtSerialPort port;
        port.setCommPort(12);
        port.setSettings(QStringLiteral("9600,N,8,1"));
        port.setPortOpen(true);
        for (int i = 0; i < 201; ++i)
            floors.push_back(roundTripMs(port, "AT#I001D0?") + roundTripMs(port, "AT#I001A0?"));
        port.setPortOpen(false);

        // The scan of the two ports alone, taken off each round's time.
        PollSettings none = settings;
        QFile::copy(dir.filePath(QStringLiteral("sensorbase.txt")), dir.filePath(QStringLiteral("full.txt")));
        registry.open(QIODevice::WriteOnly);
        registry.close();
        std::vector<double> scans;
        for (int r = 0; r < runs; ++r)
            scans.push_back(round(none).wallMs);
        QFile::remove(dir.filePath(QStringLiteral("sensorbase.txt")));
        QFile::rename(dir.filePath(QStringLiteral("full.txt")), dir.filePath(QStringLiteral("sensorbase.txt")));
        const double scan = bench::median(scans);

        for (int r = 0; r < runs; ++r) {
            const RoundFigures f = round(settings);
            if (f.read != kSensors) {
                bench::out() << "only " << f.read << " sensors read" << Qt::endl;
                return 1;
            }
            perSensor.push_back((f.wallMs - scan) / kSensors);
            cpuPerSensor.push_back(f.cpuMs / kSensors);
        }
        bench::out() << "kelvarn-poll: one round of " << kSensors << " sensors on two controllers (kelvarn-sim, "
                     << "answering at once), median of " << runs << " rounds" << Qt::endl;
        bench::row(QStringLiteral("floor: a sensor's two round trips on an open port"), bench::median(floors),
                   QStringLiteral("ms"), QStringLiteral("(median of 201)"));
        bench::row(QStringLiteral("round: time per sensor (scan of 2 ports taken off)"), bench::median(perSensor),
                   QStringLiteral("ms"), QStringLiteral("≤ floor + 2 ms"));
        bench::row(QStringLiteral("round: over the floor, per sensor"),
                   bench::median(perSensor) - bench::median(floors), QStringLiteral("ms"), QStringLiteral("≤ 2 ms"));
        bench::row(QStringLiteral("round: CPU per sensor"), bench::median(cpuPerSensor), QStringLiteral("ms"),
                   QStringLiteral("report"));
        bench::row(QStringLiteral("scan of the 2 ports, empty registry"), scan, QStringLiteral("ms"),
                   QStringLiteral("report"));
    }
    {
        // A slow controller: 200 ms before each answer. The wait sleeps.
        SimProcess sim(ports, 200);
        std::vector<SensorRecord> few(sensors.begin(), sensors.begin() + 4);
        registry.open(QIODevice::WriteOnly);
        registry.write(sensorbase::format(few));
        registry.close();
        const RoundFigures f = round(settings);
        bench::row(QStringLiteral("slow controller (200 ms a reply): round of 4, wall"), f.wallMs, QStringLiteral("ms"),
                   QString());
        bench::row(QStringLiteral("slow controller: CPU of that round"), f.cpuMs, QStringLiteral("ms"),
                   QStringLiteral("%1 % of a core; ≤ 1 %").arg(100 * f.cpuMs / f.wallMs, 0, 'f', 2));
    }
    return 0;
}
