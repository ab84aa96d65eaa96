/*
 * Wraps the system clocks: wall time from QDateTime, monotonic time from a QElapsedTimer started
 * at construction, and a wait that runs a local event loop until the due time or a stop.
 */
#include "poll/run/pollclock.h"

#include "controller/waitwaker.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>

SystemClock::SystemClock()
{
    m_started.start();
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

qint64 SystemClock::monotonicMs() const
{
    return m_started.elapsed();
}

void SystemClock::waitUntil(qint64 dueMs, const std::function<bool()> &stop)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // A stop signal wakes the loop through WaitWaker; the loop quits only if stop() then holds,
    // and otherwise sleeps on until the timer.
    QObject::connect(&WaitWaker::instance(), &WaitWaker::wake, &loop, [&] {
        if (stop())
            loop.quit();
    });
    // A timer's interval is an int of milliseconds: long waits go in steps.
    constexpr qint64 kStepMs = 24LL * 60 * 60 * 1000;
    while (!stop()) {
        const qint64 left = dueMs - monotonicMs();
        if (left <= 0)
            return;
        timer.start(static_cast<int>(std::min(left, kStepMs)));
        loop.exec();
    }
}
