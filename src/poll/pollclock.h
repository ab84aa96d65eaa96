#pragma once

#include <QDateTime>
#include <functional>

// The time of day for the poller: readings are stamped with now(), and repeated rounds wait for their
// start. Tests give a clock of their own, so that no test sleeps.
class PollClock
{
public:
    virtual ~PollClock() = default;
    virtual QDateTime now() const = 0;
    // Returns at `when`, or earlier once `stop()` holds.
    virtual void waitUntil(const QDateTime &when, const std::function<bool()> &stop) = 0;
};

// The system's clock, in local time. Its wait sleeps in the event loop, woken by its timer or by
// WaitWaker (a stop signal), and uses no CPU meanwhile.
class SystemClock : public PollClock
{
public:
    QDateTime now() const override;
    void waitUntil(const QDateTime &when, const std::function<bool()> &stop) override;
};
