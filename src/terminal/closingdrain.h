#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>
#include <limits>

class SerialPort;

// The terminal's close of its port: what the port holds goes to the line first, as long as the line keeps
// taking it, without holding the window. The wait is over when the output has left, when it has not moved
// for kStallMs, or kLimitMs after the start, whichever comes first; a line held back by flow control or a
// device that stopped reading ends it at the stall. Driven by the port's output progress and a short tick
// (the driver's queue gives no signal as it empties); a loss of the port is its owner's to act on, since
// what follows the close must not run before the owner has heard of the loss.
class ClosingDrain : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMs = 20;
    static constexpr int kStallMs = 100;
    static constexpr int kLimitMs = 2000;
    static constexpr qint64 kCountCeiling = std::numeric_limits<qint16>::max(); // of OutBufferCount

    ClosingDrain(SerialPort &port, std::function<QDateTime()> clock, QObject *parent = nullptr);

    // Starts the wait; over() comes at once when there is nothing to wait for. Does nothing while a wait
    // runs.
    void start();
    // Ends the wait without a word: the port was closed, or kept, another way.
    void stop();
    bool running() const { return m_running; }

signals:
    // The port may close now; what it still holds the line did not take in time.
    void over();

private:
    void look();

    SerialPort &m_port;
    std::function<QDateTime()> m_clock;
    QTimer m_tick;
    QDateTime m_limit;
    QDateTime m_moved; // when the held output last shrank
    qint64 m_held = 0;
    bool m_progressed = false; // the port reported bytes leaving since the last look
    bool m_running = false;
};
