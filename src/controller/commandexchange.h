#pragma once

#include "controller/controllerexchange.h"
#include "controller/controllerport.h"

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class PortInTurn;
class SerialPort;

// The console's command exchange: opens the controller's port in its turn with the other programs of this
// system (waiting, inside the operator's click, while one of them has it), runs one exchange under the
// console's rule and waits for it, closes the port and gives the turn back, and gives the result as the
// console's text: "OK" + TAB + value, "NR" (no reply in time) or "XX" (refused, cancelled, port unusable).
class CommandExchange {
public:
    static constexpr int kAttempts = ControllerExchange::kAttempts;

    // `cancelled` is read after each "SORRY"; `abandoned` ends a wait at once (the window that shows the
    // exchange went away) when WaitWaker wakes it. Either ends a wait for the port's turn at such a wake.
    CommandExchange(SerialPort &port, std::function<bool()> cancelled, std::function<bool()> abandoned);
    ~CommandExchange();

    QString send(qint16 comPort, const QByteArray &command);

private:
    SerialPort &MSComm2;
    ControllerExchange m_exchange;
    std::function<bool()> m_cancelled;
    std::function<bool()> m_abandoned;
    std::unique_ptr<PortInTurn> m_inTurn; // the port of the last exchange, in its turn with other programs
    bool m_waited = false;

public:
    QTimer &timerMain;
    bool ReplyTimedOut = false;
    // Why the last send could not open its port; empty text when it could (or when its wait for the port
    // was cancelled).
    OpenFailure openFailure;
    // Told "COM12 is busy with kelvarn-poll; waiting" while the port's turn is another program's, and an
    // empty text when that wait is over.
    std::function<void(const QString &text)> turnWaiting;
};

// The console's text for a result.
QString consoleResult(const ExchangeResult &result);
