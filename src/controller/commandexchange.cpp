#include "controller/commandexchange.h"

#include "common/codepage.h"
#include "controller/exchangewait.h"
#include "controller/portinturn.h"
#include "serial/serialport.h"

#include <QCoreApplication>

QString consoleResult(const ExchangeResult &result)
{
    switch (result.outcome) {
    case ExchangeResult::Outcome::NoReply: return QStringLiteral("NR");
    case ExchangeResult::Outcome::Refused: return QStringLiteral("XX");
    case ExchangeResult::Outcome::Accepted: break;
    }
    return QStringLiteral("OK\t") + codepage::decode(result.value);
}

CommandExchange::CommandExchange(SerialPort &port, std::function<bool()> cancelled,
                                 std::function<bool()> abandoned)
    : MSComm2(port),
      m_exchange(port, ExchangePolicy::console()),
      m_cancelled(std::move(cancelled)),
      m_abandoned(std::move(abandoned)),
      timerMain(m_exchange.timer())
{
}

QString CommandExchange::send(qint16 comPort, const QByteArray &command)
{
    ExchangeResult result; // refused until it runs
    ReplyTimedOut = false;
    openFailure = {};
    PortInTurn port(MSComm2, comPort);
    bool waited = false;
    QObject::connect(&port, &PortInTurn::waitingFor, [this, &waited](const QString &text) {
        waited = true;
        if (turnWaiting)
            turnWaiting(text);
    });
    const bool open = waitForPortTurn(port, [this] { return m_cancelled() || m_abandoned(); });
    if (waited && turnWaiting)
        turnWaiting(QString());
    if (open) {
        result = waitForExchange(
            m_exchange,
            [&](ControllerExchange::Done done) {
                m_exchange.send(command, std::move(done),
                                [this] { return !m_cancelled() && !m_abandoned(); });
            },
            m_abandoned);
        ReplyTimedOut = m_exchange.timedOut();
    } else {
        openFailure = port.failure();
    }
    port.close();
    QCoreApplication::processEvents();
    return consoleResult(result);
}
