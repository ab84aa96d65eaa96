// `kelvarn-poll chart` over large histories, run as the program it is: the wall and CPU time from start
// to exit and the peak memory (resident set) of the process, for a million rows over ten sensors, 4000 and
// 20,000, 300,000 rows over 100,000 sensors, 100,000 rows of one sensor, a history that --since leaves out
// whole, and a name of 31,900 characters; then the CPU time of 4000 sensors against ten's, for the same rows.
#include "benchtime.h"
#include "poll/history/history.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

// The spawned program gets this process's environment through this, passed to posix_spawn in
// runChart.
extern char **environ;

namespace {

// Each case runs five times; the table shows the medians, with the wall time's lowest and highest
// beside the median.
constexpr int kRuns = 5;

// A history of `rounds` rounds of `sensors` sensors, one round a minute up to an hour ago; temperatures
// wander, and one sensor in ten has a LOW battery now and then.
void writeHistory(const QString &path, int sensors, int rounds,
                  const QString &name = QStringLiteral("Sensor %1"))
{
    // Opened write-only, so any earlier file at this path is replaced; the header goes first, then
    // every row follows it.
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray out = history::kHeader + '\n';
    // A fixed seed of 1 makes every run of the bench write the same temperatures, so the histories
    // and their sizes repeat from run to run.
    std::mt19937 random(1);
    std::normal_distribution<double> step(0, 0.3);
    // Each sensor starts at 50 and takes a random walk: every round adds a normal step with a
    // standard deviation of 0.3.
    std::vector<double> temperature(static_cast<size_t>(sensors), 50);
    // The newest round is an hour old, so a --since of 30 minutes leaves every row of these
    // histories out.
    const QDateTime end = QDateTime::currentDateTime().addSecs(-3600);
    for (int round = 0; round < rounds; ++round) {
        Reading r;
        // Round rounds-1 lands exactly on `end` and each earlier round one minute before it: with
        // 3 rounds the offsets are -120, -60 and 0 seconds.
        r.time = end.addSecs(60LL * (round - rounds + 1));
        for (int s = 0; s < sensors; ++s) {
            double &t = temperature[static_cast<size_t>(s)];
            t += step(random);
            // With the long-name pattern, each name is 31,900 'N's followed by the sensor's index,
            // so the names differ only at their end.
            r.name = name.arg(s);
            // Sensor uids start at 1, so sensor index 0 has uid "1".
            r.uid = QString::number(s + 1);
            r.nid = QStringLiteral("17");
            r.port = 12;
            // LOW only where both hold: sensors 0, 10, 20 … in rounds 0, 50, 100 …; every other
            // reading is OK.
            r.battery = s % 10 == 0 && round % 50 == 0 ? QStringLiteral("LOW") : QStringLiteral("OK");
            r.fahrenheit = QString::number(t, 'f', 1);
            // Celsius is derived from the Fahrenheit value, so a t of 50 gives "50.0" and "10.0".
            r.celsius = QString::number((t - 32) * 5 / 9, 'f', 1);
            r.outcome = outcomes::kOk;
            out += history::row(r);
        }
        // Once the buffer passes 8 << 20 bytes (8,388,608), it is written and cleared, so a
        // million-row history never sits whole in this process's memory.
        if (out.size() > (8 << 20)) {
            f.write(out);
            out.clear();
        }
    }
    // Writes whatever the last rounds left in the buffer.
    f.write(out);
}

// One run's figures: wall ms, CPU ms, peak MB, and an exit status that stays -1 when the spawn
// fails or the program does not exit normally.
struct Run {
    double ms = 0;
    double cpuMs = 0;
    double peakMb = 0;
    int status = -1;
};

// The program to its exit; its own peak resident set from wait4.
Run runChart(const QStringList &arguments)
{
    // The program is looked for in the bench binary's own folder.
    const QByteArray program
        = QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/kelvarn-poll"));
    // argv[0] is the program's path, followed by the "chart" command and then the case's
    // arguments.
    std::vector<QByteArray> args { program, "chart" };
    for (const QString &a : arguments)
        args.push_back(QFile::encodeName(a));
    // These pointers point into the QByteArrays in `args`, which is not changed after this, so
    // they stay valid through posix_spawn.
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    // posix_spawn needs argv to end with a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stderr goes to /dev/null so its messages stay out of the table; its stdout is
    // inherited.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Run run;
    // The clock starts before the spawn, so the wall time includes starting the process.
    const auto t0 = bench::Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ) != 0)
        return run;
    int status = 0;
    rusage usage {};
    // wait4 blocks until this child exits and fills `usage` with that child's figures alone.
    wait4(pid, &status, 0, &usage);
    run.ms = bench::msSince(t0);
    // User plus system time: 1 s 200000 µs user and 0 s 50000 µs system give 1000 + 250 = 1250 ms.
    run.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives MB.
    run.peakMb = usage.ru_maxrss / 1024.0;
    // The program's exit code, or -1 when it ended by a signal.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// The median CPU time, in ms.
double measure(QTextStream &out, const QString &what, const QStringList &arguments, const QString &goal)
{
    // Runs the case kRuns times and prints one table row: median wall time (low – high), median
    // CPU, median peak memory, exit status and goal.
    std::vector<double> ms;
    std::vector<double> cpu;
    std::vector<double> mb;
    int status = -1;
    for (int i = 0; i < kRuns; ++i) {
        const Run r = runChart(arguments);
        ms.push_back(r.ms);
        cpu.push_back(r.cpuMs);
        mb.push_back(r.peakMb);
        // Only the last run's exit status reaches the table.
        status = r.status;
    }
    out << "| " << what << " | " << QString::number(bench::median(ms), 'f', 0) << " ms ("
        << QString::number(*std::min_element(ms.begin(), ms.end()), 'f', 0) << " – "
        << QString::number(*std::max_element(ms.begin(), ms.end()), 'f', 0) << ") | "
        << QString::number(bench::median(cpu), 'f', 0) << " ms | "
        << QString::number(bench::median(mb), 'f', 0) << " MB | " << status << " | " << goal << " |\n";
    // Flushed after each row so every result shows as soon as it is measured, since the cases take
    // long.
    out.flush();
    return bench::median(cpu);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    // The histories and charts live in a temporary folder that is removed when `dir` goes out of
    // scope.
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("chart.png"));

    const QString tenSensors = dir.filePath(QStringLiteral("10x100000.csv"));
    // Sensors × rounds gives the row counts: 10×100000, 4000×250 and 20000×50 are each 1,000,000;
    // 100000×3 is 300,000.
    writeHistory(tenSensors, 10, 100000);
    const QString manySensors = dir.filePath(QStringLiteral("4000x250.csv"));
    writeHistory(manySensors, 4000, 250);
    const QString moreSensors = dir.filePath(QStringLiteral("20000x50.csv"));
    writeHistory(moreSensors, 20000, 50);
    const QString mostSensors = dir.filePath(QStringLiteral("100000x3.csv"));
    writeHistory(mostSensors, 100000, 3);
    const QString oneSensor = dir.filePath(QStringLiteral("1x100000.csv"));
    writeHistory(oneSensor, 1, 100000);
    const QString longName = dir.filePath(QStringLiteral("long-name.csv"));
    writeHistory(longName, 1, 3, QString(31900, QLatin1Char('N')) + QStringLiteral("%1"));

    out << "kelvarn-poll chart, the whole program to its exit; median of " << kRuns
        << " runs (range), peak resident set\n\n"
        << "| history | wall time | CPU time | peak memory | exit status | goal "
           "|\n|---|---|---|---|---|---|\n";
    out.flush();
    // The size in MB is shifted down by 20 bits, so it is truncated to whole MB.
    const double ten = measure(
        out,
        QStringLiteral("1,000,000 rows, 10 sensors (%1 MB) to PNG").arg(QFileInfo(tenSensors).size() >> 20),
        { tenSensors, QStringLiteral("-o"), png }, QStringLiteral("≤ 3 s, ≤ 300 MB"));
    measure(out, QStringLiteral("1,000,000 rows, 10 sensors to SVG"),
            { tenSensors, QStringLiteral("-o"), dir.filePath(QStringLiteral("chart.svg")) },
            QStringLiteral("≤ 3 s, ≤ 300 MB"));
    // Its median CPU is divided by the ten-sensor case's in the closing line, against the 1.5 ×
    // goal.
    const double many = measure(out,
                                QStringLiteral("1,000,000 rows, 4000 sensors (%1 MB) to PNG")
                                    .arg(QFileInfo(manySensors).size() >> 20),
                                { manySensors, QStringLiteral("-o"), png },
                                QStringLiteral("≤ 1.5 × ten sensors' time, ≤ 150 MB"));
    measure(out, QStringLiteral("1,000,000 rows, 4000 sensors to SVG"),
            { manySensors, QStringLiteral("-o"), dir.filePath(QStringLiteral("chart.svg")) }, QString());
    measure(out,
            QStringLiteral("1,000,000 rows, 20,000 sensors (%1 MB) to PNG")
                .arg(QFileInfo(moreSensors).size() >> 20),
            { moreSensors, QStringLiteral("-o"), png }, QStringLiteral("(30 s, 695 MB before)"));
    measure(out,
            QStringLiteral("300,000 rows, 100,000 sensors (%1 MB) to PNG")
                .arg(QFileInfo(mostSensors).size() >> 20),
            { mostSensors, QStringLiteral("-o"), png }, QStringLiteral("(over 600 s, 2.1 GB before)"));
    measure(out, QStringLiteral("100,000 rows of one sensor"), { oneSensor, QStringLiteral("-o"), png },
            QStringLiteral("(78 s before)"));
    // Every row is at least an hour old, so a --since of 30m keeps none of the 1,000,000.
    measure(out, QStringLiteral("1,000,000 rows, 10 sensors, all left out by --since 30m"),
            { tenSensors, QStringLiteral("-o"), png, QStringLiteral("--since"), QStringLiteral("30m") },
            QStringLiteral("memory not following the rows (343 MB before)"));
    measure(out, QStringLiteral("3 rows of a 31,900-character name"), { longName, QStringLiteral("-o"), png },
            QStringLiteral("memory not following the name (1 GB before)"));
    out << "\n4000 sensors against 10, the same 1,000,000 rows to PNG, CPU time: "
        << QString::number(many / ten, 'f', 2) << " × (goal ≤ 1.5 ×)\n";
    return 0;
}
