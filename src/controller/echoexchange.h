#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QTimer>
#include <functional>

class SerialPort;

// One command at a time to a controller on an open port, without blocking: the answer comes back through
// a callback from the event loop, so many controllers can be asked at once on one thread.
//
// What was received before the command is dropped, and only what follows the command's own echo counts
// as its answer: a controller's late answer to an earlier command never passes for this one's.
class EchoExchange
{
public:
    struct Answer
    {
        enum class End { Marker, TimedOut, PortLost } end = End::Marker;
        QByteArray reply; // from the echo on; empty when the echo never came
    };

    explicit EchoExchange(SerialPort &port);
    EchoExchange(const EchoExchange &) = delete;
    EchoExchange &operator=(const EchoExchange &) = delete;

    // Writes `command` and CR, then waits up to `ms` for one of `markers` behind the echo. `done` is
    // called once, from the event loop, never from within ask().
    void ask(const QByteArray &command, int ms, const QByteArrayList &markers,
             std::function<void(const Answer &)> done);
    // The port went away: the text the platform gave, empty while it is there.
    const QString &lostBecause() const { return m_lost; }

private:
    void collect();
    void finish(Answer::End end);

    SerialPort &m_port;
    QTimer m_timer;
    QByteArray m_echo;
    QByteArrayList m_markers;
    QByteArray m_buffer;
    bool m_echoSeen = false;
    qsizetype m_searched = 0; // bytes of the buffer before this cannot begin a marker not yet found
    std::function<void(const Answer &)> m_done;
    QString m_lost;
};
