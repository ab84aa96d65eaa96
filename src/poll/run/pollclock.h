#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <functional>

// Time for the poller. Rows are stamped with the wall clock (now()); the rounds of --every keep to a
// grid on the monotonic clock, so that a wall clock set back or forward (NTP, a hand) neither holds
// rounds back nor crowds them. Tests give a clock of their own, so that no test sleeps.
class PollClock {
public:
    virtual ~PollClock() = default;
    virtual QDateTime now() const = 0;
    // Milliseconds from an arbitrary start; never goes back.
    virtual qint64 monotonicMs() const = 0;
    // Returns once monotonicMs() reaches `dueMs`, or earlier once `stop()` holds.
    virtual void waitUntil(qint64 dueMs, const std::function<bool()> &stop) = 0;
};

// The system's clocks, local time for the wall. Its wait sleeps in the event loop, woken by its timer
// (itself on the monotonic clock) or by WaitWaker (a stop signal), and uses no CPU meanwhile.
class SystemClock : public PollClock {
public:
    SystemClock();
    QDateTime now() const override;
    qint64 monotonicMs() const override;
    void waitUntil(qint64 dueMs, const std::function<bool()> &stop) override;

private:
    QElapsedTimer m_started;
};
