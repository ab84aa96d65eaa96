// Start-up to the main window shown, with no ports and no files. Median of several runs.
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

    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = bench::Clock::now();
        frmMain *main = startConsole();
        times.push_back(bench::msSince(t0));
        delete main;
        QApplication::processEvents();
    }
    bench::out() << "Start-up, no ports in the map, no files; median of " << runs << " runs (first run "
                 << QString::number(times.front(), 'f', 1) << " ms)" << Qt::endl;
    bench::row("splash shown to main window shown", bench::median(times), "ms", "report");
    return 0;
}
