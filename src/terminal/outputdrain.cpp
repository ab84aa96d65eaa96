/*
 * waitForDrain runs a nested event loop. It wakes on a 20 ms tick, the port's output progress,
 * port loss, or DrainWaker's shared wake, and checks after each wake whether the port still holds
 * output. It returns true once the output is gone or the port is closed, and false when stop asks
 * to quit first.
 */
#include "outputdrain.h"

#include "link/serialport.h"

#include <QEventLoop>
#include <QTimer>

namespace {
constexpr int kTickMs = 20; // the driver's queue gives no signal as it empties; the deadlines need a look too
}

DrainWaker &DrainWaker::instance()
{
    static DrainWaker waker;
    return waker;
}

bool waitForDrain(SerialPort &port, const std::function<bool()> &stop)
{
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(kTickMs);
    QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&port, &SerialPort::outputProgress, &loop, &QEventLoop::quit);
    QObject::connect(&port, &SerialPort::portLost, &loop, &QEventLoop::quit);
    QObject::connect(&DrainWaker::instance(), &DrainWaker::wake, &loop, &QEventLoop::quit);
    for (;;) {
        try {
            if (!port.PortOpen() || port.OutBufferCount() == 0)
                return true;
        } catch (const SerialError &) {
            // A port that throws on the count can send nothing more, so it counts as drained.
            return true;
        }
        if (stop())
            return false;
        tick.start();
        loop.exec();
    }
}
