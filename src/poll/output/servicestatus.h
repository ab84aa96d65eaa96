#pragma once

#include "poll/output/readingoutput.h"

#include <QObject>
#include <QTimer>

// Tells systemd how the poller is doing when it runs as a Type=notify service (NOTIFY_SOCKET set): READY
// once it runs, a STATUS line after each round (what `systemctl status` shows), WATCHDOG pings at half
// the unit's WatchdogSec while the event loop turns, and STOPPING at the end. Without systemd it does
// nothing.
class ServiceStatus : public QObject, public ReadingOutput {
public:
    ServiceStatus();
    ~ServiceStatus() override;

    void beginRound(const QDateTime &start) override;
    void take(const Reading &r) override;
    void endRound(const RoundSummary &summary) override;
    void endRun() override;

    // The line a round leaves in STATUS=.
    static QString statusLine(const RoundSummary &summary, int read, int failed, int alarms);

private:
    QTimer m_watchdog;
    int m_read = 0;
    int m_failed = 0;
    int m_alarms = 0;
    bool m_stopping = false;
};
