/*
 * Reports the poller's state to systemd through sd_notify. READY is sent at construction, and a
 * STATUS line with the round's read, failed and out-of-limits counts is sent after each round. A
 * timer sends watchdog pings, and STOPPING is sent once, from endRun or the destructor.
 */
#include "poll/output/servicestatus.h"

#include <systemd/sd-daemon.h>

namespace {

void notify(const QString &state)
{
    sd_notify(0, state.toUtf8().constData());
}

} // namespace

ServiceStatus::ServiceStatus()
{
    uint64_t usec = 0;
    // With a watchdog set, usec is its interval in microseconds, and usec / 2000 is half of it in
    // milliseconds: 30 s gives 30,000,000 / 2000 = 15,000 ms, never less than 1.
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
        // Pinged from the event loop: a poller stuck outside it (a blocked write, a hung device) is
        // restarted.
        m_watchdog.setInterval(int(std::max<uint64_t>(usec / 2000, 1)));
        connect(&m_watchdog, &QTimer::timeout, this, [] { sd_notify(0, "WATCHDOG=1"); });
        m_watchdog.start();
    }
    notify(QStringLiteral("READY=1\nSTATUS=Reading the first round"));
}

ServiceStatus::~ServiceStatus()
{
    // Calling endRun here sends STOPPING even when the run ends without it; m_stopping keeps it
    // from being sent twice.
    endRun();
}

void ServiceStatus::beginRound(const QDateTime &)
{
    m_read = m_failed = m_alarms = 0;
}

void ServiceStatus::take(const Reading &r)
{
    // A failed reading counts only as failed; a read one with an alarm counts both as read and as
    // outside limits.
    if (!r.ok())
        ++m_failed;
    else if (!r.alarm.isEmpty())
        ++m_alarms, ++m_read;
    else
        ++m_read;
}

QString ServiceStatus::statusLine(const RoundSummary &summary, int read, int failed, int alarms)
{
    QString line = QStringLiteral("Round of %1: %2 read").arg(summary.start.toString(Qt::ISODate)).arg(read);
    if (failed > 0)
        line += QStringLiteral(", %1 failed").arg(failed);
    if (alarms > 0)
        line += QStringLiteral(", %1 outside limits").arg(alarms);
    // Only kBadUsage and kNotDelivered add a note; any other status leaves the counts alone in the
    // line.
    if (summary.exitCode == exitcodes::kBadUsage)
        line += QStringLiteral("; a file could not be used (see the journal)");
    else if (summary.exitCode == exitcodes::kNotDelivered)
        line += QStringLiteral("; not every state reached the MQTT broker (see the journal)");
    return line;
}

void ServiceStatus::endRound(const RoundSummary &summary)
{
    notify(QStringLiteral("STATUS=") + statusLine(summary, m_read, m_failed, m_alarms));
}

void ServiceStatus::endRun()
{
    if (m_stopping)
        return;
    m_stopping = true;
    m_watchdog.stop();
    notify(QStringLiteral("STOPPING=1"));
}
