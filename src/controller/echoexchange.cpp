#include "controller/echoexchange.h"

#include "controller/replywait.h"
#include "serial/serialport.h"

EchoExchange::EchoExchange(SerialPort &port) : m_port(port)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { finish(Answer::End::TimedOut); });
    QObject::connect(&m_port, &SerialPort::dataArrived, &m_timer, [this] { collect(); });
    QObject::connect(&m_port, &SerialPort::portLost, &m_timer, [this](const QString &text) {
        m_lost = text.isEmpty() ? QStringLiteral("the port went away") : text;
        if (m_done)
            finish(Answer::End::PortLost);
    });
}

void EchoExchange::ask(const QByteArray &command, int ms, const QByteArrayList &markers,
                       std::function<void(const Answer &)> done)
{
    m_echo = command + '\r';
    m_markers = markers;
    m_buffer.clear();
    m_echoSeen = false;
    m_searched = 0;
    m_done = std::move(done);
    try {
        m_port.Input(); // whatever came before the command belongs to no one
        m_port.Output(command + '\r');
    } catch (const SerialError &) {
        // A write that fails is an answer that never comes: the time-out tells.
    }
    m_timer.start(ms);
    if (!m_lost.isEmpty())
        QTimer::singleShot(0, &m_timer, [this] { finish(Answer::End::PortLost); });
}

void EchoExchange::collect()
{
    if (!m_done)
        return; // nothing asked: dropped before the next command
    try {
        m_buffer += m_port.Input();
    } catch (const SerialError &) {
    }
    if (!m_echoSeen) {
        const qsizetype at = m_buffer.indexOf(m_echo);
        if (at < 0) {
            // Only the end could still begin the echo.
            m_buffer.remove(0, std::max<qsizetype>(0, m_buffer.size() - (m_echo.size() - 1)));
            return;
        }
        m_buffer.remove(0, at);
        m_echoSeen = true;
        m_searched = m_echo.size();
    }
    if (m_buffer.size() > kMaxReply) {
        // A flood keeps the echo and its latest bytes.
        const qsizetype drop = m_buffer.size() - kMaxReply;
        m_buffer.remove(m_echo.size(), drop);
        m_searched = std::max(m_echo.size(), m_searched - drop);
    }
    qsizetype longest = 0;
    for (const QByteArray &m : std::as_const(m_markers))
        longest = std::max(longest, m.size());
    const qsizetype from = std::max(m_echo.size(), m_searched - (longest - 1));
    for (const QByteArray &m : std::as_const(m_markers))
        if (m_buffer.indexOf(m, from) >= 0)
            return finish(Answer::End::Marker);
    m_searched = m_buffer.size();
}

void EchoExchange::finish(Answer::End end)
{
    m_timer.stop();
    auto done = std::move(m_done);
    m_done = nullptr;
    if (!done)
        return;
    Answer a { end, m_echoSeen ? m_buffer : QByteArray() };
    // Never from within ask(), nor with this exchange's own stack below the caller's next ask.
    QTimer::singleShot(0, &m_timer, [done = std::move(done), a = std::move(a)] { done(a); });
}
