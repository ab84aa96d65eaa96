#pragma once

#include "controller/controllerport.h"
#include "ports/portturn.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class SerialPort;

// A controller's port opened only in its turn with the other programs of this system (the console, the
// poller), at the grain of one exchange or one sensor: the turn on the port's device is taken before the
// port opens and given back after it closes. While another program of ours holds it, the port waits for
// the turn without polling; a port held by a program that is not ours is not waited for (opening it then
// fails and names the holder, as before).
//
// The console opens one per exchange and waits for it inside the operator's click (waitForPortTurn); the
// poller keeps one per port for a round, opening them all at once (openInBackground), and, between two
// sensors, hands the port over to a program that waits for it, asking for it again behind that program.
class PortInTurn : public QObject {
    Q_OBJECT
public:
    PortInTurn(SerialPort &port, int comPort, QObject *parent = nullptr);
    ~PortInTurn() override; // closes the port, then gives the turn back

    int comPort() const { return m_comPort; }

    // Opens the port at "9600,N,8,1" in its turn. True when it is open now. False when it could not be
    // opened (failure() says why), or when another program of ours has the turn: then waiting() holds,
    // waitingFor() has been told, and opened() follows from the event loop.
    bool open();
    // As open(), but a port that connects over the network connects in the background, once the turn is
    // ours: false with waiting() holding, and opened() follows as after a wait for the turn. From now on
    // handOver() opens the port the same way.
    bool openInBackground();
    bool waiting() const { return m_waiting; }
    bool isOpen() const;
    // Why the last open failed; empty text when it did not.
    const OpenFailure &failure() const { return m_failure; }
    // Stops waiting for the turn, or for the port to connect; opened() does not follow.
    void cancel();
    // Closes the port and gives the turn back.
    void close();

    // Between two sensors: whether another program of ours waits for this port now.
    bool wanted();
    // Closes the port, gives the turn to the program that waits and asks for it again behind that program:
    // what open() returns.
    bool handOver();

    // "COM12 is busy with kelvarn-poll; waiting": what a waiting port tells.
    QString waitingText() const;

signals:
    // After a wait: the turn is ours and the port open, or failure() says why it could not be opened.
    void opened();
    // While waiting, at the start and whenever the turn passes to another program: waitingText().
    void waitingFor(const QString &text);

private:
    bool openNow();
    bool took(bool open);
    void turnTaken();

    SerialPort &m_port;
    int m_comPort;
    std::unique_ptr<PortTurn> m_turn; // none for a COM number that names no device: nothing to share
    OpenFailure m_failure;
    bool m_waiting = false; // opened() follows
    bool m_background = false; // a port that connects over the network does so in the background
    bool m_connecting = false; // the port is connecting in the background: the turn is ours
    bool m_heard = false; // someone may wait: look at the waiting line at the next question
};

// "COM12 is busy with kelvarn-poll; waiting"; a holder that does not say its name is "another program".
QString busyText(int comPort, const std::optional<PortTurn::Party> &holder);
