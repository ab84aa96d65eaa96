/*
 * Gives every SerialPort the behaviour its backends share: OnComm delivery that never re-enters a
 * handler, a checked receive-buffer size, a background open that opens at once and reports through
 * `done`, and a Break request that a backend without break support leaves refused. closeQuietly
 * swallows any SerialError from closing.
 */
#include "serial/serialport.h"

#include <QPointer>

void SerialPort::raise(qint16 event)
{
    // While a handler runs, a new event is queued for the running loop; an event already waiting
    // is not queued twice.
    if (m_delivering) {
        if (!m_pending.contains(event))
            m_pending.append(event);
        return;
    }
    QPointer<SerialPort> alive(this);
    m_delivering = true;
    m_pending.append(event);
    while (!m_pending.isEmpty()) {
        m_commEvent = m_pending.takeFirst();
        emit OnComm();
        if (!alive)
            return; // a handler ended the port's owner
    }
    m_delivering = false;
}

void SerialPort::setInBufferSize(qint16 size)
{
    if (size < 1)
        throw SerialError(QStringLiteral("Invalid property value"));
    m_inBufferSize = size;
}

void closeQuietly(SerialPort &port)
{
    try {
        port.setPortOpen(false);
    } catch (const SerialError &) {
    }
}

void SerialPort::setBreak(bool)
{
    throw SerialError(QStringLiteral("This port cannot send a break"), SerialError::Kind::Unsupported);
}

void SerialPort::openInBackground(const OpenDone &done)
{
    try {
        setPortOpen(true);
    } catch (const SerialError &e) {
        done(e);
        return;
    }
    done(std::nullopt);
}
