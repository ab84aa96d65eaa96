/*
 * Accumulates a reply and reports once any marker appears, counting only what follows an expected
 * echo. replyValue then cuts the line after the echoed command out of a finished reply.
 */
#include "controller/replycollector.h"

#include "controller/replymarkers.h"

#include <algorithm>

ReplyCollector::ReplyCollector(QByteArrayList markers, QByteArray echo)
    : m_markers(std::move(markers)), m_echo(std::move(echo))
{
    for (const QByteArray &m : std::as_const(m_markers))
        m_longest = std::max(m_longest, m.size());
}

bool ReplyCollector::add(const QByteArray &bytes)
{
    if (m_complete)
        return true;
    m_reply += bytes;
    if (!m_echo.isEmpty() && !m_echoSeen) {
        const qsizetype at = m_reply.indexOf(m_echo);
        if (at < 0) {
            // Only the end could still begin the echo.
            m_reply.remove(0, std::max<qsizetype>(0, m_reply.size() - (m_echo.size() - 1)));
            return false;
        }
        m_reply.remove(0, at);
        m_echoSeen = true;
        m_kept = m_echo.size();
        m_searched = m_kept;
    }
    if (m_reply.size() > kMaxReply) {
        const qsizetype drop = m_reply.size() - kMaxReply;
        // Drops bytes from just after the kept echo, so the echo stays at the front; m_searched
        // moves back by the same count.
        m_reply.remove(m_kept, drop);
        m_searched = std::max(m_kept, m_searched - drop);
    }
    // Starts m_longest-1 bytes before the old end so a marker split across two arrivals is still
    // found: with marker "OK" and 10 bytes already searched, the search starts at 9.
    const qsizetype from = std::max(m_kept, m_searched - (m_longest - 1));
    for (const QByteArray &m : std::as_const(m_markers)) {
        if (m_reply.indexOf(m, from) >= 0) {
            m_complete = true;
            return true;
        }
    }
    m_searched = m_reply.size();
    return false;
}

QByteArray replyValue(const QByteArray &reply, const QByteArray &command)
{
    const qsizetype at = reply.indexOf(command);
    if (at < 0)
        return {};
    // For command "ATI1" and reply "ATI1\r\nRM 1\r\nOK", at=0, value starts at 6 and is cut to "RM
    // 1".
    QByteArray value = reply.mid(at + command.size() + 2);
    const qsizetype end = value.indexOf(replymarkers::kCrLf);
    if (end >= 0)
        value.truncate(end);
    return value;
}
