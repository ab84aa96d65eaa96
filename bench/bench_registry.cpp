// Registry of 32767 sensors: loading and listing, and saving. Medians of several runs.
#include "benchregistry.h"
#include "benchutil.h"
#include "common/appfolder.h"
#include "registry/sensorbase.h"
#include "registry/sensorlist.h"
#include "shell/globals.h"

#include <QApplication>
#include <QFile>
#include <QListWidget>

int main(int argc, char **argv)
{
    bench::Sandbox sandbox;
    QApplication app(argc, argv);
    const int runs = bench::runs(argc, argv, 7);

    if (!bench::writeRegistry())
        return 1;
    const qint64 bytes = QFile(appfolder::file("sensorbase.txt")).size();

    // Shown, as on the main window: a list laid out row by row costs more than filling it.
    QListWidget list;
    list.resize(145, 82);
    list.show();
    QApplication::processEvents();
    std::vector<double> load, fill, save, cpuBoth, cpuSave;
    for (int r = 0; r < runs; ++r) {
        globals::Sensors.assign({});
        double c0 = bench::cpuMs();
        auto t0 = bench::Clock::now();
        if (!LoadSensorBase())
            return 1;
        load.push_back(bench::msSince(t0));
        t0 = bench::Clock::now();
        FillSensorList(&list);
        QApplication::processEvents(); // its layout and paint
        fill.push_back(bench::msSince(t0));
        cpuBoth.push_back(bench::cpuMs() - c0);
        c0 = bench::cpuMs();
        t0 = bench::Clock::now();
        if (!SaveSensorBase())
            return 1;
        save.push_back(bench::msSince(t0));
        cpuSave.push_back(bench::cpuMs() - c0);
    }
    std::vector<double> both;
    for (int r = 0; r < runs; ++r)
        both.push_back(load[r] + fill[r]);

    bench::out() << "Registry of " << globals::SensorCount() << " sensors, " << bytes << " bytes; median of "
                 << runs << " runs" << Qt::endl;
    bench::row("LoadSensorBase", bench::median(load), "ms", "");
    bench::row("FillSensorList, the shown list laid out and painted", bench::median(fill), "ms", "");
    bench::row("LoadSensorBase + FillSensorList", bench::median(both), "ms", "goal <= 50 ms");
    bench::row("  the same, CPU time", bench::median(cpuBoth), "ms", "");
    // The first run is the start of the console: an empty table and an empty list. The later ones replace
    // a full table and clear a full list first, as a reload does.
    bench::row("  the first run (empty list, as at start)", both.front(), "ms", "");
    bench::row("SaveSensorBase (written, flushed to disk, rotated)", bench::median(save), "ms",
               "goal <= 40 ms");
    bench::row("  the same, CPU time", bench::median(cpuSave), "ms", "");
    return 0;
}
