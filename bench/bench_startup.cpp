// Start-up to the main window shown and painted, with no ports and no files, and again on a registry of
// 32767 sensors (the list filled). Median of several runs.
#include "benchregistry.h"
#include "benchutil.h"
#include "common/appfolder.h"
#include "common/prompter.h"
#include "shell/frmMain.h"
#include "shell/globals.h"
#include "shell/startup.h"

#include <QApplication>

int main(int argc, char **argv)
{
    bench::Sandbox sandbox;
    QApplication app(argc, argv);
    const int runs = bench::runs(argc, argv, 9);
    bench::Answering answering(true);

    std::vector<double> cpu;
    // Each run clears the sensor table, starts the console, and lets one processEvents pass paint
    // it before the clock stops. The window is deleted and events are flushed, so the next run
    // starts with no window. cpu is refilled on each call, so it must be read right after each
    // measure().
    const auto measure = [&] {
        std::vector<double> times;
        cpu.clear();
        for (int r = 0; r < runs; ++r) {
            globals::Sensors.assign({});
            const double c0 = bench::cpuMs();
            const auto t0 = bench::Clock::now();
            frmMain *main = startConsole();
            QApplication::processEvents(); // painted, the list laid out
            times.push_back(bench::msSince(t0));
            cpu.push_back(bench::cpuMs() - c0);
            delete main;
            QApplication::processEvents();
        }
        return times;
    };
    // Measured before writeRegistry, when no registry file exists.
    const std::vector<double> empty = measure();
    bench::out() << "Start-up, no ports in the map; median of " << runs << " runs (first run "
                 << QString::number(empty.front(), 'f', 1) << " ms)" << Qt::endl;
    bench::row("no files: splash shown to main window shown", bench::median(empty), "ms", "report");
    bench::row("  the same, CPU time", bench::median(cpu), "ms", "");
    if (!bench::writeRegistry())
        return 1;
    // The same runs, now loading the registry written just above.
    const std::vector<double> full = measure();
    bench::row("32767 sensors: splash to main window, list filled", bench::median(full), "ms",
               "goal <= 150 ms");
    // Holds the CPU figures from the second measure() only.
    bench::row("  the same, CPU time", bench::median(cpu), "ms", "");
    return 0;
}
