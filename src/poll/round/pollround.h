#pragma once

#include "poll/readings/reading.h"
#include "registry/sensorrecord.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SerialPort;
struct TempTable;

// A new, closed port object for each controller: they are all open at once.
using PortFactory = std::function<std::unique_ptr<SerialPort>()>;

// One round over every network at once, on the calling thread's event loop: first each port is opened
// and probed for a controller (all ports together, those over the network connecting at the same time),
// then each network's sensors are read one after the other through its controller, all networks together.
// The readings are handed on in registry order, whatever order they come in. Ports are opened in their
// turn with the other programs of this system (PortInTurn): one that a console's exchange holds is waited
// for, a console that waits for a port gets it between two sensors, and no port or turn is kept once the
// round is over.
class PollRound {
public:
    struct Hooks {
        std::function<bool()> stop; // no sensor is begun once it holds
        std::function<QDateTime()> now; // stamps each reading
        std::function<void(const QString &)> note; // a line for stderr, without the program's name
        std::function<void(const QString &)> progress; // what the round is doing
        std::function<void(const Reading &)> deliver; // each reading, in registry order
    };

    // `ports` to look at in order (the first controller of a network serves it); `named` when the user
    // chose them, so that a missing one is worth a line. `lastSeen` is the network that last answered on
    // a port, for the sensors of a network whose port another program holds now.
    PollRound(const std::vector<SensorRecord> &sensors, const TempTable &table, PortFactory factory,
              QList<int> ports, bool named, QMap<int, qint16> lastSeen, Hooks hooks);
    ~PollRound();

    void run();

    // Which network last answered on each port, this round's findings over `lastSeen`.
    QMap<int, qint16> lastSeenNow() const;
    // True when no port had a controller.
    bool noController() const { return m_seen.isEmpty(); }

private:
    struct Port;
    void scan();
    void probe(Port *p);
    void unopened(Port *p);
    void read();
    void arrived(int index, Reading r);
    void waitForAll();
    void oneDone();

    const std::vector<SensorRecord> &m_sensors;
    const TempTable &m_table;
    PortFactory m_factory;
    QList<int> m_ports;
    bool m_named;
    QMap<int, qint16> m_lastSeen;
    Hooks m_hooks;
    std::vector<std::unique_ptr<Port>> m_open;
    QMap<qint16, Port *> m_controllers; // network ID to the port of its controller
    QMap<qint16, int> m_noEcho; // network ID to the port of a controller found that does not echo
    QMap<qint16, int> m_heldElsewhere; // network ID to a port held by another program where it was last seen
    QMap<int, qint16> m_seen; // port to the network found there this round
    QList<int> m_probed; // the ports that could be opened and asked
    std::vector<std::optional<Reading>> m_slots;
    size_t m_next = 0; // the first reading not yet handed on
    int m_pending = 0;
    int m_read = 0;
    std::function<void()> m_quit;
};
