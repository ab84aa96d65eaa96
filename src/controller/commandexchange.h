#pragma once

#include "controller/replywait.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class SerialPort;

// One command to the controller on a port: written with CR, up to 8 attempts while the controller
// answers "SORRY", each under its own time-out. The result is "OK" + TAB + value, "NR" (no reply in
// time) or "XX" (refused, cancelled or port unusable).
class CommandExchange : public QObject
{
    Q_OBJECT
public:
    static constexpr int kAttempts = 8;

    // `cancelled` is read between attempts; `abandoned` ends a wait at once (the window that shows the
    // exchange went away).
    CommandExchange(SerialPort &port, std::function<bool()> cancelled, std::function<bool()> abandoned,
                    QObject *parent = nullptr);

    QString send(qint16 comPort, const QByteArray &command);

    QTimer timerMain;
    bool ReplyTimedOut = false;

    // Told the number of each attempt as it starts.
    std::function<void(int attempt)> attemptStarted;
    // Why the last send could not open its port; empty text when it could.
    OpenFailure openFailure;

private:
    SerialPort &MSComm2;
    std::function<bool()> m_cancelled;
    std::function<bool()> m_abandoned;
};

// The value of an accepted reply: the line behind the echoed command.
QByteArray replyValue(const QByteArray &reply, const QByteArray &command);
