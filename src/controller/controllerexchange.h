#pragma once

#include "controller/exchangeresult.h"
#include "controller/replycollector.h"

#include <QByteArrayList>
#include <QTimer>
#include <functional>

class SerialPort;

// What of a reply counts, decided once for the two programs.
//
// The poller keeps a port open for a whole round and asks sensor after sensor, so a controller's late
// answer to one command can arrive while the next one waits: it drops what arrived before its command and
// takes a reply only behind the command's echo, so that a late answer never becomes the next sensor's
// reading, and a port that goes away ends its wait at once (the network's other sensors are then failed).
// The console opens its port for each exchange and has always taken "OK" without the echo (value empty)
// and waited out the time-out when reads fail; its operators see what they always saw.
struct ExchangePolicy {
    bool echoRequired = false; // only what follows the echo counts; earlier bytes are dropped
    bool lostPortEndsWait = false; // a port that goes away ends the wait (else the time-out does)

    static ExchangePolicy console() { return { false, false }; }
    static ExchangePolicy poller() { return { true, true }; }
};

// One command at a time to the controller on an open port, without blocking: driven by the port's
// arrivals and a timer, the result is handed to a callback from the event loop (never from within the call
// that started it), so one thread can talk to many controllers at once. A program that must wait for the
// result waits for that callback.
class ControllerExchange {
public:
    static constexpr int kAttempts = 8;
    using Done = std::function<void(const ExchangeResult &)>;

    ControllerExchange(SerialPort &port, ExchangePolicy policy);
    ControllerExchange(const ControllerExchange &) = delete;
    ControllerExchange &operator=(const ControllerExchange &) = delete;

    // A sensor command: written with CR, then up to kAttempts attempts while the controller answers
    // "SORRY", each under the reply time-out armed afresh. `mayRetry`, asked after each "SORRY", stops the
    // attempts when it returns false (the operator's Cancel).
    void send(const QByteArray &command, Done done, std::function<bool()> mayRetry = {});
    // One step of the scan dialogue: one attempt under the scan's time-out, ended by "OK" + CR LF or the
    // time-out; the caller judges `reply` either way.
    void ask(const QByteArray &command, Done done);
    // Ends a running exchange at once, as refused.
    void abandon();

    bool running() const { return m_running; }
    // True when the last exchange ended by its time-out.
    bool timedOut() const { return m_timedOut; }
    // The port went away: the text the platform gave; empty while it is there.
    const QString &lostBecause() const { return m_lost; }
    // The time-out of the attempt under way.
    QTimer &timer() { return m_timer; }

    // Told the number of each attempt as it starts.
    std::function<void(int attempt)> attemptStarted;

private:
    void start(const QByteArray &command, int ms, QByteArrayList markers, int attempts, Done done,
               std::function<bool()> mayRetry);
    void attempt();
    void collect();
    void markerArrived();
    void finish(ExchangeResult::Outcome outcome);

    SerialPort &m_port;
    ExchangePolicy m_policy;
    QTimer m_timer;
    QByteArray m_command;
    QByteArrayList m_markers;
    int m_ms = 0;
    int m_attempts = 0;
    int m_attempt = 0;
    ReplyCollector m_collector;
    Done m_done;
    std::function<bool()> m_mayRetry;
    bool m_running = false;
    bool m_timedOut = false;
    QString m_lost;
};
