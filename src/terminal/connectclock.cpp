/*
 * Measures the time since start() with the injected clock and reports it through text() on each
 * one-second tick; stop() halts the ticks and clears the shown text.
 */
#include "connectclock.h"

#include "clock.h"

ConnectClock::ConnectClock(std::function<QDateTime()> clock, QObject *parent)
    : QObject(parent), m_clock(std::move(clock)), m_timer(this)
{
    m_timer.setObjectName(QStringLiteral("Timer1"));
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &ConnectClock::tick);
}

void ConnectClock::start()
{
    m_start = m_clock();
    m_timer.start();
}

void ConnectClock::stop()
{
    m_timer.stop();
    emit text(QString());
}

void ConnectClock::tick()
{
    emit text(termclock::elapsedText(m_start, m_clock()));
}
