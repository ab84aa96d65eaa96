#include "controller/controllerexchange.h"

#include "common/timeouts.h"
#include "controller/replymarkers.h"
#include "serial/serialport.h"

ControllerExchange::ControllerExchange(SerialPort &port, ExchangePolicy policy)
    : m_port(port), m_policy(policy)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
        if (!m_running)
            return;
        m_timedOut = true;
        finish(ExchangeResult::Outcome::NoReply);
    });
    QObject::connect(&m_port, &SerialPort::dataArrived, &m_timer, [this] { collect(); });
    QObject::connect(&m_port, &SerialPort::portLost, &m_timer, [this](const QString &text) {
        m_lost = text.isEmpty() ? QStringLiteral("the port went away") : text;
        if (m_running && m_policy.lostPortEndsWait)
            finish(ExchangeResult::Outcome::NoReply);
    });
}

void ControllerExchange::send(const QByteArray &command, Done done, std::function<bool()> mayRetry)
{
    start(command, timeouts::replyMs(), { replymarkers::kOkLine, replymarkers::kSorryLine }, kAttempts,
          std::move(done), std::move(mayRetry));
}

void ControllerExchange::ask(const QByteArray &command, Done done)
{
    start(command, timeouts::scanMs(), { replymarkers::kOkLine }, 1, std::move(done), {});
}

void ControllerExchange::start(const QByteArray &command, int ms, QByteArrayList markers, int attempts,
                               Done done, std::function<bool()> mayRetry)
{
    m_command = command;
    m_ms = ms;
    m_markers = std::move(markers);
    m_attempts = attempts;
    m_attempt = 0;
    m_done = std::move(done);
    m_mayRetry = std::move(mayRetry);
    m_running = true;
    m_timedOut = false;
    if (m_port.PortOpen())
        m_lost.clear(); // opened again since it went away
    attempt();
}

void ControllerExchange::attempt()
{
    ++m_attempt;
    if (attemptStarted)
        attemptStarted(m_attempt);
    if (!m_lost.isEmpty() && m_policy.lostPortEndsWait)
        return finish(ExchangeResult::Outcome::NoReply);
    m_collector = ReplyCollector(m_markers, m_policy.echoRequired ? m_command + '\r' : QByteArray());
    try {
        if (m_policy.echoRequired)
            m_port.Input(); // whatever came before the command belongs to no one
        m_port.Output(m_command + '\r');
    } catch (const SerialError &) {
        // A write that fails is an answer that never comes: the time-out tells.
    }
    if (!m_running)
        return; // the port went away within Output, and that ended the exchange
    m_timer.start(m_ms);
    if (!m_policy.echoRequired)
        collect(); // what came before the command counts in the console's reply, as it always has
}

void ControllerExchange::collect()
{
    if (!m_running)
        return; // nothing asked: left for the next command to drop or take
    try {
        if (m_collector.add(m_port.Input()))
            markerArrived();
    } catch (const SerialError &) {
        // A read that fails adds nothing.
    }
}

void ControllerExchange::markerArrived()
{
    m_timer.stop();
    if (m_collector.reply().contains("OK"))
        return finish(ExchangeResult::Outcome::Accepted);
    // "SORRY": the controller could not reach the sensor this time.
    if (m_attempt < m_attempts && (!m_mayRetry || m_mayRetry()))
        return attempt();
    finish(ExchangeResult::Outcome::Refused);
}

void ControllerExchange::abandon()
{
    if (m_running)
        finish(ExchangeResult::Outcome::Refused);
}

void ControllerExchange::finish(ExchangeResult::Outcome outcome)
{
    m_timer.stop();
    m_running = false;
    ExchangeResult r;
    r.outcome = outcome;
    r.reply = m_collector.reply();
    r.echoed = r.reply.contains(m_command);
    if (outcome == ExchangeResult::Outcome::Accepted)
        r.value = replyValue(r.reply, m_command);
    r.attempts = m_attempt;
    if (outcome == ExchangeResult::Outcome::NoReply)
        r.lost = m_lost;
    auto done = std::move(m_done);
    m_done = nullptr;
    m_mayRetry = nullptr;
    if (done)
        QTimer::singleShot(0, &m_timer, [done = std::move(done), r = std::move(r)] { done(r); });
}
