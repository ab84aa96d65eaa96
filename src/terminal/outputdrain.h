#pragma once

#include <QObject>
#include <functional>

class SerialPort;

// Wakes the waits for the output to drain, so that they test their stop condition at once (a Cancel).
class DrainWaker : public QObject {
    Q_OBJECT
public:
    static DrainWaker &instance();
signals:
    void wake();
};

// Lets pending window events run until the port has sent everything (OutBufferCount 0, or the port
// closed) or `stop()` holds. Sleeps between its tests: woken by output leaving, the port closing, a
// DrainWaker wake, and a short tick for what the driver still holds. Returns whether the output drained.
bool waitForDrain(SerialPort &port, const std::function<bool()> &stop);
