#include "closingdrain.h"

#include "outputdrain.h"
#include "serial/serialport.h"

ClosingDrain::ClosingDrain(SerialPort &port, std::function<QDateTime()> clock, QObject *parent)
    : QObject(parent), m_port(port), m_clock(std::move(clock))
{
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &ClosingDrain::look);
    // The port is never closed from inside its own report: the look is queued, and only while waiting.
    connect(&m_port, &SerialPort::outputProgress, this, [this] {
        if (!m_running)
            return;
        m_progressed = true;
        QMetaObject::invokeMethod(this, &ClosingDrain::look, Qt::QueuedConnection);
    });
}

void ClosingDrain::start()
{
    if (m_running)
        return;
    m_running = true;
    const QDateTime now = m_clock();
    m_limit = now.addMSecs(kLimitMs);
    m_moved = now;
    m_held = heldOutput(m_port);
    m_progressed = false;
    m_tick.start();
    look();
}

void ClosingDrain::stop()
{
    m_running = false;
    m_tick.stop();
}

void ClosingDrain::look()
{
    if (!m_running)
        return;
    const qint64 held = heldOutput(m_port);
    const QDateTime now = m_clock();
    // The port's count stops at its ceiling: above it only the port's report of bytes leaving shows that
    // the line still takes them.
    if (held < m_held || (held >= kCountCeiling && m_progressed))
        m_moved = now;
    m_held = held;
    m_progressed = false;
    if (held > 0 && now < m_limit && m_moved.msecsTo(now) < kStallMs)
        return;
    stop();
    emit over();
}
