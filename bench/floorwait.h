#pragma once

#include "serial/serialport.h"

#include <QEventLoop>
#include <QTimer>

namespace bench {

// The least a client can do to collect a reply: read each arrival until `marker` is in, woken by the port
// (or by a time-out of `ms`). The floor the controllers' exchange is measured against.
inline QByteArray waitForMarker(SerialPort &port, const QByteArray &marker, int ms = 3000)
{
    QByteArray reply;
    QEventLoop loop;
    QObject::connect(&port, &SerialPort::dataArrived, &loop, [&] {
        reply += port.Input();
        if (reply.contains(marker))
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    reply += port.Input();
    if (!reply.contains(marker))
        loop.exec();
    return reply;
}

} // namespace bench
