/*
 * Waits for a reply in a local event loop that port data, the caller's timer or the shared
 * WaitWaker quits, and reads after each wake.
 */
#include "replywait.h"

#include "serialport.h"

#include <QEventLoop>
#include <QTimer>

WaitWaker &WaitWaker::instance()
{
    static WaitWaker waker;
    return waker;
}

QByteArray collectReply(SerialPort &port, QTimer &timer, const std::function<bool(const QByteArray &)> &finished)
{
    QByteArray buffer;
    QEventLoop loop;
    QObject::connect(&port, &SerialPort::dataArrived, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&WaitWaker::instance(), &WaitWaker::wake, &loop, &QEventLoop::quit);
    for (;;) {
        try {
            buffer += port.Input();
        } catch (const SerialError &) {
        }
        // Only finished ends the wait, so it must also test the time-out flag.
        if (finished(buffer))
            return buffer;
        loop.exec();
    }
}
