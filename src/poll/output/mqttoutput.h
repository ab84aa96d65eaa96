#pragma once

#include "poll/output/mqttsettings.h"
#include "poll/readings/reading.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <map>
#include <vector>

class QTextStream;
struct mosquitto;

// Publishes the readings to an MQTT broker: per sensor a retained state under <prefix>/<key>/state and its
// Home Assistant discovery, <prefix>/status "online" while the poller runs and "offline" as its last
// will. QoS 1.
//
// libmosquitto's own network thread keeps the connection: it reconnects with a growing pause and answers
// the broker's keep-alives while the round waits on its serial ports. Its callbacks only hand events to
// this object's thread. While the broker is away nothing is queued: each sensor's latest state is kept
// (one per sensor, however many rounds pass) and published when the broker is back.
class MqttOutput : public QObject
{
    Q_OBJECT
public:
    MqttOutput(MqttSettings settings, QTextStream &err, QObject *parent = nullptr);
    ~MqttOutput() override;

    // Starts connecting; false (and a line on stderr) when the client cannot even be set up.
    bool start();
    void publish(const std::vector<Reading> &readings);
    // Waits up to `ms` for the broker to take what was published, then says "offline" and disconnects.
    void finish(int ms);

    bool connected() const { return m_connected; }
    // Each sensor's topic key: from its network and unit numbers, not its name, so it stays put.
    static QString keyOf(const Reading &r);

signals:
    void changed(); // connected, refused, lost, or a message delivered

private:
    void onConnected(int rc);
    void onDisconnected(int rc);
    void onDelivered(int mid);
    void send(const QString &topic, const QByteArray &payload);
    void sendAll();
    QByteArray discovery(const Reading &r, const QString &key, const char *component, const char *object) const;
    void tell(const QString &what);

    MqttSettings m_settings;
    QTextStream &m_err;
    mosquitto *m_mosq = nullptr;
    bool m_connected = false;
    bool m_told = false; // the present outage has had its line on stderr
    std::map<QString, QByteArray> m_retained; // topic -> latest payload: discovery and states
    QSet<int> m_inFlight;
};
