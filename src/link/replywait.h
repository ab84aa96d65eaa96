#pragma once

#include <QByteArray>
#include <QObject>
#include <functional>

class QTimer;
class SerialPort;

// Wakes every wait for a reply at once, so that it can test its flags (a window closed, the program
// ending).
class WaitWaker : public QObject
{
    Q_OBJECT
public:
    static WaitWaker &instance();
signals:
    void wake();
};

// Collects what `port` receives until `finished(buffer)` holds. Pending window events run meanwhile;
// between arrivals the wait sleeps and is woken only by data, by `timer` (whose own handler raises the
// caller's time-out flag) or by WaitWaker. A failed read adds nothing.
QByteArray collectReply(SerialPort &port, QTimer &timer, const std::function<bool(const QByteArray &)> &finished);
