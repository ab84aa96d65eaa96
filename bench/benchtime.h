#pragma once

#include <QByteArray>
#include <QString>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <sys/resource.h>
#include <vector>

// Timing, medians and the table rows every benchmark prints; none of them needs a window.
namespace bench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// CPU time (user + system) this process has used, in milliseconds.
inline double cpuMs()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval &t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

inline QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

inline void row(const QString &what, double value, const QString &unit, const QString &goal)
{
    out() << qSetFieldWidth(58) << Qt::left << what << qSetFieldWidth(12) << Qt::right
          << QString::number(value, 'f', 3) << qSetFieldWidth(0) << " " << unit << "   " << goal << Qt::endl;
}

// The number of runs: the first argument, or `fallback`.
inline int runs(int argc, char **argv, int fallback)
{
    return argc > 1 ? QByteArray(argv[1]).toInt() : fallback;
}

} // namespace bench
