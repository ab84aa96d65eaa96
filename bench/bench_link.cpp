// The controller link over pseudo-terminals: scan, reply latency, exchange, Update, and the CPU a wait costs.
#include "benchutil.h"
#include "common/appfolder.h"
#include "common/prompter.h"
#include "controller/commandexchange.h"
#include "controller/controllerscan.h"
#include "controller/exchangewait.h"
#include "floorwait.h"
#include "registry/sensorlist.h"
#include "serial/qtserialport.h"
#include "shell/frmMain.h"
#include "shell/globals.h"
#include "sim/controllersim.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

int main(int argc, char **argv)
{
    bench::Sandbox sandbox;
    QApplication app(argc, argv);
    // By default there are 200 runs of the latency and exchange loops.
    const int runs = bench::runs(argc, argv, 200);
    const QString ports = sandbox.ports();
    bench::Answering answering(false);

    SimOptions options;
    options.sensors.insert(7, SimSensor { "0", "2231" });
    ControllerSim controller(options);
    // The only controller is on COM12, so the scan finds one port answering and 15 missing.
    controller.open(ports, 12);
    QtSerialPort port;

    // The scan: one controller answering at once, 15 ports missing.
    std::vector<double> scans, replies;
    // 21 scans; the bench exits with 1 unless each scan finds exactly one controller.
    for (int r = 0; r < 21; ++r) {
        ControllerScan scan(port);
        int found = 0;
        const auto t0 = bench::Clock::now();
        scan.run([&](const QString &) { ++found; });
        scans.push_back(bench::msSince(t0));
        if (found != 1)
            return 1;
    }
    // The controller's own three replies, as one client sees them.
    port.setCommPort(12);
    port.setPortOpen(true);
    for (int r = 0; r < 21; ++r) {
        const auto t0 = bench::Clock::now();
        // Each command waits for its "OK\r\n" before the next is sent, so the time is the sum of
        // three round trips.
        for (const char *c : { "AT\r", "ATI1\r", "ATS104?\r" }) {
            port.Output(c);
            bench::waitForMarker(port, "OK\r\n");
        }
        replies.push_back(bench::msSince(t0));
    }

    // Latency: last reply byte written by the peer to the end of the console's wait for a scan step.
    std::vector<double> latency;
    {
        // Silent, so the simulator does not answer "AT" itself; the timer writes the reply
        // instead, at a known moment.
        controller.options().silent = true;
        ControllerExchange step(port, ExchangePolicy::console());
        for (int r = 0; r < runs; ++r) {
            bench::Clock::time_point written;
            // Fires 2 ms later, inside the event loop that waitForExchange runs; latency runs from
            // this write to the end of that wait.
            QTimer::singleShot(2, [&] {
                written = bench::Clock::now();
                controller.write("\r\nOK\r\n");
            });
            waitForExchange(step, [&](ControllerExchange::Done done) { step.ask("AT", std::move(done)); });
            latency.push_back(bench::msSince(written));
        }
        controller.options().silent = false;
    }
    port.setPortOpen(false);

    // One exchange: last reply byte to the result.
    std::vector<double> exchanges;
    CommandExchange exchange(
        port, [] { return false; }, [] { return false; });
    bench::Clock::time_point lastByte;
    // Stamps the time each time the simulator reports a received command; an exchange's time runs
    // from the latest stamp until send returns.
    QObject::connect(&controller, &ControllerSim::commandReceived, [&] { lastByte = bench::Clock::now(); });
    for (int r = 0; r < runs; ++r) {
        const QString result = exchange.send(12, "AT#I007D0?");
        exchanges.push_back(bench::msSince(lastByte));
        // The bench exits with 1 on any reply other than "OK\t0".
        if (result != QLatin1String("OK\t0"))
            return 1;
    }

    // "Update" end to end, from the click to the labels.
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
    // Row 0 selected, so Update has the network-17 controller on Com12 to ask.
    lstC->setCurrentRow(0);
    std::vector<double> updates, updateCpu;
    for (int r = 0; r < 51; ++r) {
        // Reset to "---" before each click, so a "007" left by the previous run cannot pass the
        // check.
        lbluid->setText("---");
        const auto t0 = bench::Clock::now();
        const double cpu0 = bench::cpuMs();
        // click() emits clicked synchronously, so the handler has run before the wall and CPU
        // times are taken.
        cmdSrefresh->click();
        updates.push_back(bench::msSince(t0));
        updateCpu.push_back(bench::cpuMs() - cpu0);
        if (lbluid->text() != QLatin1String("007"))
            return 1;
    }

    // CPU used by a silent port's 3000 ms scan wait and a 7000 ms exchange wait.
    controller.options().silent = true;
    // With the controller silent, the scan's wait runs to its end; CPU against wall time shows
    // whether the waiting spins.
    ControllerScan scan(port);
    double cpu0 = bench::cpuMs();
    auto t0 = bench::Clock::now();
    scan.run([](const QString &) {});
    const double scanWall = bench::msSince(t0), scanCpu = bench::cpuMs() - cpu0;
    cpu0 = bench::cpuMs();
    t0 = bench::Clock::now();
    // With no answer, the exchange is expected to return "NR" after its wait; anything else makes
    // the bench exit with 1.
    const QString nr = exchange.send(12, "AT#I007D0?");
    const double exchangeWall = bench::msSince(t0), exchangeCpu = bench::cpuMs() - cpu0;
    if (nr != QLatin1String("NR"))
        return 1;

    bench::out() << "Controller link over pseudo-terminals against kelvarn-sim (answering at once)"
                 << Qt::endl;
    bench::row("scan, 1 controller + 15 missing ports (median of 21)", bench::median(scans), "ms",
               "goal <= the three replies + 20 ms");
    bench::row("  the controller's own three replies (median of 21)", bench::median(replies), "ms", "");
    bench::row(QStringLiteral("last reply byte to end of wait (median of %1)").arg(runs),
               bench::median(latency), "ms", "goal <= 1 ms");
    bench::row(QStringLiteral("exchange: reply written by the controller to result (median of %1)").arg(runs),
               bench::median(exchanges), "ms", "goal <= 1 ms");
    bench::row("Update end to end, two exchanges (median of 51)", bench::median(updates), "ms",
               "goal <= 1.5 ms");
    // The wall time above includes the disk: each open makes QSerialPort write and sync a lock file.
    bench::row("  its CPU, this process (median of 51)", bench::median(updateCpu), "ms", "report");
    bench::row("silent port: scan wait, wall time", scanWall, "ms", "goal 3000 ms +- 2%");
    // CPU as a share of one core over the wait: 15 ms of CPU in 3000 ms of wall time is 0.500%.
    bench::row("silent port: scan wait, CPU", scanCpu, "ms",
               QStringLiteral("= %1% of a core, goal <= 1%").arg(100 * scanCpu / scanWall, 0, 'f', 3));
    bench::row("silent controller: 7000 ms exchange wait, wall time", exchangeWall, "ms", "");
    bench::row(
        "silent controller: exchange wait, CPU", exchangeCpu, "ms",
        QStringLiteral("= %1% of a core, goal <= 1%").arg(100 * exchangeCpu / exchangeWall, 0, 'f', 3));
    return 0;
}
