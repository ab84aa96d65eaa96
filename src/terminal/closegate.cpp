/*
 * Holds off the terminal's close until outputDrained reports the port empty, looking on a 20 ms
 * tick, on each output progress and on port loss. Past the ten-second deadline it asks what to do.
 * Abort ends the wait with no passed(), Retry sets a fresh deadline, and any other answer lets
 * passed() go out as if the output had drained.
 */
#include "closegate.h"

#include "outputdrain.h"
#include "serial/serialport.h"

CloseGate::CloseGate(SerialPort &port, std::function<QDateTime()> clock, Ask ask, QObject *parent)
    : QObject(parent), m_port(port), m_clock(std::move(clock)), m_ask(std::move(ask))
{
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &CloseGate::look);
    // The port is never closed from inside its own report: the look is queued, and only while waiting.
    connect(&m_port, &SerialPort::outputProgress, this, [this] {
        if (m_waiting)
            QMetaObject::invokeMethod(this, &CloseGate::look, Qt::QueuedConnection);
    });
    connect(&m_port, &SerialPort::portLost, this, &CloseGate::look);
}

void CloseGate::request()
{
    if (m_waiting)
        return;
    m_waiting = true;
    m_deadline = m_clock().addSecs(kDeadlineSecs);
    m_tick.start();
    look();
}

void CloseGate::look()
{
    if (!m_waiting || m_asking)
        return;
    if (!outputDrained(m_port)) {
        if (m_clock() <= m_deadline)
            return;
        // While m_ask runs, any look that arrives returns at once, so only one question is open at
        // a time.
        m_asking = true;
        const SessionQuestions::Stuck answer = m_ask();
        m_asking = false;
        if (answer == SessionQuestions::Stuck::Abort) {
            m_waiting = false;
            m_tick.stop();
            return;
        }
        if (answer == SessionQuestions::Stuck::Retry) {
            m_deadline = m_clock().addSecs(kDeadlineSecs);
            return;
        }
    }
    m_waiting = false;
    m_tick.stop();
    emit passed();
}
