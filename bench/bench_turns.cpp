// The console's Update clicked while kelvarn-poll reads one network of 200 sensors through the same
// controller, answering after 150 ms: the Update's time against the same Update with the port to itself.
// Usage: bench_turns [updates during the round, default 15]
#include "benchutil.h"
#include "pollbench.h"
#include "registry/sensorlist.h"
#include "shell/frmMain.h"
#include "shell/globals.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>

namespace {

// Also the divisor for the poller's time per sensor.
constexpr int kSensors = 200;
// The simulator's reply delay. It also sets the random spread between in-round clicks.
constexpr int kDelayMs = 150;

// A precise timer keeps waits close to the requested milliseconds. The nested loop keeps the
// poller QProcess's signals flowing.
void sleepMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The first three fields of /proc/loadavg (the 1, 5 and 15 minute averages), or "?" if the file
// cannot be read.
QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2)
                                       : QStringLiteral("?");
}

} // namespace

int main(int argc, char **argv)
{
    bench::Sandbox sandbox;
    QTemporaryDir work;
    qputenv("KELVARN_TURNS", QFile::encodeName(work.filePath(QStringLiteral("turns"))));
    QDir().mkpath(work.filePath(QStringLiteral("turns")));
    QApplication app(argc, argv);
    const int during = bench::runs(argc, argv, 15);
    bench::Answering answering(false);
    const QString loadBefore = loadAverage();

    const QString folder = work.path();
    const QString ports = pollbench::prepare(folder);
    std::vector<SensorRecord> registry;
    // All 200 sensors are on network "17", the single network the simulator serves.
    for (int uid = 1; uid <= kSensors; ++uid) {
        SensorRecord r;
        r.uid = QString::number(uid);
        r.nid = QStringLiteral("17");
        r.sname = QStringLiteral("Sensor %1").arg(uid);
        registry.push_back(r);
    }
    pollbench::writeRegistry(folder, registry);
    pollbench::SimProcess sim(ports, kDelayMs, { QStringLiteral("12:017") }, kSensors);

    // The console's own table holds the single sensor "7", and update() accepts a click only if
    // the label then reads "007".
    globals::Sensors.assign({ SensorRecord { "7", "17", "North" } });
    globals::TempTable.exists = true;
    globals::TempTable.rows = { { 2500, -40 }, { 1300, 23 }, { 1200, 24 } };
    globals::TempTableLoaded = true;
    frmMain window;
    auto *lstC = window.findChild<QListWidget *>("lstC");
    auto *lbluid = window.findChild<QLabel *>("lbluid");
    auto *cmdSrefresh = window.findChild<QPushButton *>("cmdSrefresh");
    FillSensorList(window.findChild<QListWidget *>("lstsensors"));
    lstC->addItem("Network ID: 017 (Com12)");
    lstC->setCurrentRow(0);
    // The label is reset first so a stale "007" from the previous click cannot pass. click() runs
    // the handler synchronously, so the time covers the whole Update. It returns -1 on a wrong
    // label, and main then exits with 1.
    const auto update = [&]() -> double {
        lbluid->setText("---");
        const auto t0 = bench::Clock::now();
        cmdSrefresh->click();
        const double ms = bench::msSince(t0);
        return lbluid->text() == QLatin1String("007") ? ms : -1;
    };

    std::vector<double> alone;
    // Nine Updates before the poller starts give the baseline with the port to itself.
    for (int r = 0; r < 9; ++r) {
        const double ms = update();
        if (ms < 0)
            return 1;
        alone.push_back(ms);
    }

    QDir().mkpath(QDir(folder).filePath(QStringLiteral("run")));
    // Owner-only permissions on the folder handed to the poller as XDG_RUNTIME_DIR.
    QFile::setPermissions(QDir(folder).filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QDir(folder).filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), QDir(folder).filePath(QStringLiteral("state")));
    QProcess poller;
    poller.setProcessEnvironment(env);
    poller.setStandardOutputFile(QProcess::nullDevice());
    // Taken before start(), so the round time includes process start-up and the scan.
    const auto roundStart = bench::Clock::now();
    poller.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kelvarn-poll"),
                 { QStringLiteral("--folder"), folder, QStringLiteral("--ports"), QStringLiteral("COM12") });
    if (!poller.waitForStarted())
        return 1;
    sleepMs(2000); // past the scan, into the sensors

    // Clicked at moments spread over the poller's sensors (a sensor is two exchanges of about 150 ms).
    std::vector<double> inRound;
    // Stops early if the poller has already exited, so inRound can hold fewer than "during" times.
    for (int r = 0; r < during && poller.state() == QProcess::Running; ++r) {
        const double ms = update();
        if (ms < 0)
            return 1;
        inRound.push_back(ms);
        // Gaps of 1000 ms plus 0 to 299 ms, so the clicks land at different points within the
        // poller's exchanges.
        sleepMs(1000 + static_cast<int>(QRandomGenerator::global()->bounded(2 * kDelayMs)));
    }
    QEventLoop finished;
    QObject::connect(&poller, &QProcess::finished, &finished, &QEventLoop::quit);
    // Skipped if the poller has already finished, since finished would not be emitted again.
    if (poller.state() != QProcess::NotRunning)
        finished.exec();
    const double roundMs = bench::msSince(roundStart);
    const QString pollerErr = QString::fromUtf8(poller.readAllStandardError());
    // Any text on the poller's standard error counts as a failure, just as a nonzero exit does.
    if (poller.exitCode() != 0 || !pollerErr.isEmpty()) {
        bench::out() << "kelvarn-poll: exit " << poller.exitCode() << ", " << pollerErr << Qt::endl;
        return 1;
    }

    const double aloneMs = bench::median(alone);
    std::vector<double> extra;
    // For example, an in-round Update of 480 ms with a baseline median of 180 ms gives 300 ms
    // extra.
    for (const double ms : inRound)
        extra.push_back(ms - aloneMs);
    // The round includes the Updates' turns. For example, 64 000 ms / 200 = 320 ms, which makes
    // the goal 340 ms.
    const double perSensor = roundMs / kSensors;
    bench::out() << "Update during a kelvarn-poll round: one network of " << kSensors
                 << " sensors, kelvarn-sim answering after " << kDelayMs << " ms" << Qt::endl;
    bench::out() << "load average before: " << loadBefore << "; after: " << loadAverage() << Qt::endl;
    bench::row("Update with the port to itself (median of 9)", aloneMs, "ms", "");
    bench::row(QStringLiteral("Update during the round (median of %1)").arg(inRound.size()),
               bench::median(inRound), "ms", "");
    bench::row("  more than alone: median", bench::median(extra), "ms",
               QStringLiteral("goal <= one sensor + 20 ms = %1 ms").arg(perSensor + 20, 0, 'f', 0));
    bench::row("  more than alone: worst", *std::max_element(extra.begin(), extra.end()), "ms", "");
    // Two kinds of wait: for the rest of the poller's current sensor only, or for that and one more sensor
    // that the poller read between the Update's two exchanges (each exchange takes its own turn).
    std::sort(extra.begin(), extra.end());
    // Sorted, the values show which Updates waited for one sensor and which waited for two.
    bench::out() << "  each, sorted (ms):";
    for (const double ms : extra)
        bench::out() << ' ' << QString::number(ms, 'f', 0);
    bench::out() << Qt::endl;
    bench::row("the poller's time per sensor (its round / 200)", perSensor, "ms", "");
    bench::row("the poller's whole round, Updates included", roundMs, "ms", "");
    return 0;
}
