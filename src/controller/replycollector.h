#pragma once

#include <QByteArray>
#include <QByteArrayList>

// Gathers the reply to one command as it arrives and tells when one of its markers has come. Each arrival
// is searched only where a marker could newly end, so a flood costs what it brings, and the reply kept is
// bounded (kMaxReply): a flood keeps its latest bytes.
//
// With an echo to wait for, only what follows that echo counts: bytes before it are dropped (but for a tail
// that could still begin it), and the reply kept starts with the echo.
class ReplyCollector {
public:
    ReplyCollector() = default;
    ReplyCollector(QByteArrayList markers, QByteArray echo);

    // True once a marker is in; what comes after that is not taken.
    bool add(const QByteArray &bytes);
    bool complete() const { return m_complete; }
    // What counts so far: from the echo on, or all that came when no echo is waited for.
    const QByteArray &reply() const { return m_reply; }

private:
    QByteArrayList m_markers;
    QByteArray m_echo;
    QByteArray m_reply;
    qsizetype m_longest = 0;
    qsizetype m_kept = 0; // bytes at the front never dropped: the echo, once seen
    qsizetype m_searched = 0; // bytes before this cannot begin a marker not yet found
    bool m_echoSeen = false;
    bool m_complete = false;
};

// The value of an accepted reply: the line behind the echoed command (the 2 skips the line end behind the
// echo), cut before the next CR LF; empty when the echo is not in the reply.
QByteArray replyValue(const QByteArray &reply, const QByteArray &command);
