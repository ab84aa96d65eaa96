#pragma once

#include "controller/controllerexchange.h"
#include "controller/controllerport.h"

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <functional>

class SerialPort;

// The console's command exchange: opens the controller's port, runs one exchange under the console's
// rule and waits for it inside the operator's click, closes the port, and gives the result as the console's
// text: "OK" + TAB + value, "NR" (no reply in time) or "XX" (refused, cancelled or port unusable).
class CommandExchange {
public:
    static constexpr int kAttempts = ControllerExchange::kAttempts;

    // `cancelled` is read after each "SORRY"; `abandoned` ends a wait at once (the window that shows the
    // exchange went away) when WaitWaker wakes it.
    CommandExchange(SerialPort &port, std::function<bool()> cancelled, std::function<bool()> abandoned);

    QString send(qint16 comPort, const QByteArray &command);

private:
    SerialPort &MSComm2;
    ControllerExchange m_exchange;
    std::function<bool()> m_cancelled;
    std::function<bool()> m_abandoned;

public:
    QTimer &timerMain;
    bool ReplyTimedOut = false;
    // Why the last send could not open its port; empty text when it could.
    OpenFailure openFailure;
};

// The console's text for a result.
QString consoleResult(const ExchangeResult &result);
