#pragma once

#include "controller/controllerexchange.h"
#include "controller/controllerport.h"
#include "poll/readings/reading.h"
#include "poll/round/sensorreading.h"
#include "registry/sensorrecord.h"

#include <QObject>
#include <functional>
#include <vector>

class PortInTurn;
class SerialPort;
struct TempTable;

// Reads the sensors of one network through its controller's open port, one after the other (a controller
// answers one command at a time), without blocking: many networks run at once on one event loop. Each
// request is the controllers' exchange under the poller's rule (a reply counts only behind its echo):
// up to 8 attempts while the controller answers "SORRY", each under its own time-out; the first request
// without a reply ends that sensor's reading.
class NetworkReader {
public:
    struct Item {
        int index; // in the registry
        SensorRecord sensor;
    };
    struct Events {
        std::function<void(const Item &, SensorRequest, int attempt)> started;
        std::function<void(int index, Reading)> read;
        std::function<void(const QString &why)> portLost; // once, before the readings it ends
        std::function<void()> finished;
        // The port could not be had back after handing it over: the outcome of the sensors left (and the
        // line that tells why said).
        std::function<QString(const OpenFailure &why)> unopened;
    };

    // `stop` is looked at before each sensor: the reading under way is finished, no other begun.
    NetworkReader(SerialPort &port, int comPort, std::vector<Item> items, const TempTable &table,
                  std::function<bool()> stop, Events events);

    ~NetworkReader();

    // The port is shared with the other programs of this system through `turn`: before each sensor, one
    // that waits for the port (the console's Update) gets it, and the reading goes on once it is back.
    void shareTurns(PortInTurn *turn);

    void start();

private:
    void next();
    bool handOver();
    void portBack();
    void send(SensorRequest request);
    void answered(const ExchangeResult &r);
    void done();

    ControllerExchange m_exchange;
    int m_comPort;
    std::vector<Item> m_items;
    const TempTable &m_table;
    std::function<bool()> m_stop;
    Events m_events;
    size_t m_at = 0;
    SensorRequest m_request = SensorRequest::Battery;
    Reading m_reading;
    bool m_lostTold = false;
    PortInTurn *m_turn = nullptr;
    QMetaObject::Connection m_backConnection;
    QString m_failed; // the outcome of every sensor left: the port could not be had back
};
