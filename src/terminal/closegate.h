#pragma once

#include "sessionquestions.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>

class SerialPort;

// The wait before the terminal closes: until the port has sent what it holds, asking what to do each time
// ten seconds pass without that. Driven by the port's output progress, its loss and a short tick; one wait
// at a time, however often closing is asked for meanwhile.
class CloseGate : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMs = 20; // the driver's queue gives no signal as it empties
    static constexpr int kDeadlineSecs = 10;

    using Ask = std::function<SessionQuestions::Stuck()>;
    CloseGate(SerialPort &port, std::function<QDateTime()> clock, Ask ask, QObject *parent = nullptr);

    // Starts the wait; passed() comes at once when there is nothing to wait for. Does nothing while a
    // wait runs.
    void request();
    bool waiting() const { return m_waiting; }

signals:
    // The output left, the port closed, or the operator chose Ignore: closing goes on. After Abort nothing
    // comes: the terminal stays as it is.
    void passed();

private:
    void look();

    SerialPort &m_port;
    std::function<QDateTime()> m_clock;
    Ask m_ask;
    QTimer m_tick;
    QDateTime m_deadline;
    bool m_waiting = false;
    bool m_asking = false;
};
