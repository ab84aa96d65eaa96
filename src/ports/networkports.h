#pragma once

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

// COM numbers that name a serial port served over the network (ser2net on a small box beside the
// controller), from the file `network` in the port map folder, written by hand and only ever read here:
//
//     # the boiler house
//     COM12 = rfc2217://boilerhouse.local:4001
//     COM13 = tcp://10.0.4.7:4002
//     COM14 = rfc2217s://coldstore.example.org:4003?ca=/etc/kelvarn/site-ca.pem
//
// rfc2217 carries the line's settings and modem lines to the far end (the Telnet option ser2net's
// `telnet(rfc2217)` accepter speaks); tcp is the bare byte stream, the far end keeping its own settings.
// An "s" asks for TLS (ser2net's `ssl` accepter), checked against the system's certificate authorities or
// the file `ca=` names.
namespace networkports {

struct Address {
    enum class Protocol { Rfc2217, Tcp };
    Protocol protocol = Protocol::Rfc2217;
    bool tls = false;
    QString host;
    quint16 port = 0;
    QString caFile; // empty: the system's authorities

    QString text() const; // as the map writes it: "rfc2217://host:4001"
    // gensio's description of the connection: "telnet(rfc2217),tcp(nodelay),host,4001", with "ssl(...)" for
    // TLS. With `hostAddresses`, those are tried in their order in place of the host's name (which TLS
    // still checks the certificate against).
    QString gensioString(const QList<QHostAddress> &hostAddresses = {}) const;
};

// Parses one address; an error names what is wrong with it.
struct Parsed {
    std::optional<Address> address;
    QString error;
};
Parsed parse(const QString &text);

struct Entry {
    int comPort = 0;
    Address address;
};

struct MapFile {
    QMap<int, Address> ports;
    QStringList problems; // "network line 3: ...", for the operator; such lines name nothing
};

QString filePath(); // empty when no map folder is in force
MapFile read();

// The address a COM number names, if the map names one.
std::optional<Address> addressFor(int comPort);

} // namespace networkports
