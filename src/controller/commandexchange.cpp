/*
 * Runs one console command on a controller port and turns its result into console text. send keeps
 * one PortInTurn while the port number stays the same and waits for the port's turn. It then waits
 * for one ControllerExchange send under the console policy. It closes the port on both the opened
 * and unopened paths.
 */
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
    // Accepted is the only case left; its value bytes are decoded with codepage::decode.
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

CommandExchange::~CommandExchange() = default;

QString CommandExchange::send(qint16 comPort, const QByteArray &command)
{
    ExchangeResult result; // refused until it runs
    ReplyTimedOut = false;
    openFailure = {};
    // One for the sequence's exchanges on one port: the turn's files are found once.
    if (!m_inTurn || m_inTurn->comPort() != comPort) {
        m_inTurn = std::make_unique<PortInTurn>(MSComm2, comPort);
        QObject::connect(m_inTurn.get(), &PortInTurn::waitingFor, [this](const QString &text) {
            m_waited = true;
            if (turnWaiting)
                turnWaiting(text);
        });
    }
    PortInTurn &port = *m_inTurn;
    m_waited = false;
    // The wait for the turn ends early when either callback returns true. Whenever open is false,
    // openFailure takes what the turn reports as its failure.
    const bool open = waitForPortTurn(port, [this] { return m_cancelled() || m_abandoned(); });
    // The empty text tells the listener the wait is over; it is sent only if waitingFor fired
    // during this send.
    if (m_waited && turnWaiting)
        turnWaiting(QString());
    if (open) {
        result = waitForExchange(
            m_exchange,
            [&](ControllerExchange::Done done) {
                // mayRetry stops the SORRY attempts as soon as cancelled or abandoned holds;
                // abandoned also ends the wait itself.
                m_exchange.send(command, std::move(done),
                                [this] { return !m_cancelled() && !m_abandoned(); });
            },
            m_abandoned);
        // Only an exchange that ran can have timed out; on the unopened path the flag keeps the
        // false set at the start.
        ReplyTimedOut = m_exchange.timedOut();
    } else {
        openFailure = port.failure();
    }
    port.close();
    // Lets queued events run once before the console text is returned.
    QCoreApplication::processEvents();
    return consoleResult(result);
}
