#pragma once

#include "controller/controllerexchange.h"
#include "controller/controllerport.h"

#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class ControllerProbe;

class SerialPort;

// The network ID and COM port of a controller entry; 0 where the entry does not give one.
struct ControllerAddress {
    qint16 nid = 0;
    qint16 port = 0;
};

// "Network ID: 017 (Com12)" for the controller with ID characters 017 on COM12.
QString ControllerEntry(const QString &id, int port);
ControllerAddress ParseControllerEntry(const QString &entry);

// The scan's tests of the replies to "AT" and "ATI1", and the network ID cut from the reply to "ATS104?":
// the three characters after the first CR LF, when the reply is long enough to hold them.
namespace scanreplies {
bool answersAt(const QByteArray &reply);
bool namesRadioModem(const QByteArray &reply);
std::optional<QString> networkId(const QByteArray &reply);
} // namespace scanreplies

// The console's scan of COM16 down to COM1, waited for inside the operator's click: each port that the
// probe finds a controller on becomes one entry. Ports the map names by network address connect all at
// once when the scan begins, each on a port of its own, and are probed in their place in the order: a far
// port slow to connect holds the others no longer than itself.
class ControllerScan {
public:
    explicit ControllerScan(SerialPort &port);
    ~ControllerScan();

    static constexpr int kFirstPort = 16;

    // The ports a full scan looks at, highest first.
    static QList<int> allPorts();

    // Reports each controller as it is found, highest port first.
    void run(const std::function<void(const QString &entry)> &found);
    // The same over the given ports, in their order; `unopened`, when given, is told each port that could
    // not be opened, and why.
    void run(const QList<int> &ports, const std::function<void(const QString &entry)> &found,
             const std::function<void(int port, const OpenFailure &why)> &unopened = {});

private:
    struct FarPort;
    void probe(ControllerExchange &exchange, int port, const std::function<void(const QString &)> &found);

    SerialPort &MSComm1;
    ControllerExchange m_exchange;
    std::unique_ptr<ControllerProbe> m_probe;

public:
    QTimer &timerHelp;
    // The last wait of the scan ended by its time-out.
    bool ScanTimedOut = false;
};
