#pragma once

#include <QString>
#include <functional>

// One poller at a time for a user: an flock on kelvarn-poll.lock in the runtime folder, held for the
// run's life and released by the system whatever way the process ends (a killed poller leaves no lock).
// The holder writes its PID into the file, for the one that finds it taken.
class PollerLock {
public:
    enum class Result { Held, Taken, Interrupted, Failed };

    PollerLock() = default;
    ~PollerLock();
    PollerLock(const PollerLock &) = delete;
    PollerLock &operator=(const PollerLock &) = delete;

    // Takes the lock at `path`; with `wait`, sleeps until it is free (a stop signal ends the wait).
    // Otherwise `holder` gets the running poller's PID (0 when it has not written it yet); on failure
    // `why` says why.
    Result take(const QString &path, bool wait, qint64 *holder, QString *why);

    static QString defaultPath();

private:
    int m_fd = -1;
};
