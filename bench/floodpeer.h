#pragma once

#include <QByteArray>

#include <algorithm>
#include <ctime>
#include <unistd.h>

// The flooding peer of the terminal's benchmarks, run in a process of its own: 78-character lines + CR LF
// written to a pseudo-terminal's master at `rate` bytes a second, one write a millisecond.
struct PeerStats {
    long long written = 0;
    long long blocked = 0; // writes the terminal did not take at once
};

inline PeerStats flood(int master, long rate, int seconds)
{
    QByteArray line(78, 'x');
    for (int i = 0; i < 78; ++i)
        line[i] = char('!' + i % 90);
    line += "\r\n";
    const QByteArray stream = line.repeated(64);
    const long perWrite = rate / 1000;
    PeerStats s;
    qsizetype at = 0;
    timespec next {};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (int ms = 0; ms < seconds * 1000; ++ms) {
        long left = perWrite;
        while (left > 0) {
            const long n = std::min<long>(left, stream.size() - at);
            const ssize_t w = ::write(master, stream.constData() + at, n);
            if (w <= 0) {
                ++s.blocked;
                break;
            }
            s.written += w;
            left -= w;
            at = (at + w) % (stream.size() - stream.size() % line.size());
            if (w < n) {
                ++s.blocked;
                break;
            }
        }
        next.tv_nsec += 1000000;
        if (next.tv_nsec >= 1000000000) {
            next.tv_nsec -= 1000000000;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    return s;
}
