#pragma once

#include "poll/output/mqttbacklog.h"
#include "poll/output/mqttsettings.h"
#include "poll/readings/reading.h"
#include "registry/sensorrecord.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <optional>
#include <vector>

class QTextStream;
struct mosquitto;

// Publishes the readings to an MQTT broker: per sensor a retained state under <prefix>/<key>/state, whether
// its last reading was good under <prefix>/<key>/availability, and its Home Assistant discovery;
// <prefix>/status "online" while the poller runs and "offline" when it stops or, as its last will, dies.
// QoS 1. A sensor that leaves the registry has its retained topics emptied, so that Home Assistant drops it:
// those published in this run, and those the broker still holds from earlier runs, which the first
// connection reads back (the broker knows what it holds, wherever and however often the poller ran before).
//
// libmosquitto's own network thread keeps the connection once made: it reconnects with a growing pause and
// answers the broker's keep-alives while the round waits on its serial ports. Its callbacks only hand
// events to this object's thread. A broker that is not there at the start is tried again here with the
// same growing pause. What the broker is to hold waits in a backlog of one latest payload per topic.
class MqttOutput : public QObject {
    Q_OBJECT
public:
    // How long a connection may take before stderr hears of it.
    static constexpr int kConnectPatienceMs = 5000;

    MqttOutput(MqttSettings settings, QTextStream &err, QObject *parent = nullptr);
    ~MqttOutput() override;

    // Starts connecting; false (and a line on stderr) when the client cannot even be set up.
    bool start();
    // The round's readings, each sensor's latest replacing what it had, and `registry` as the round read
    // it: its sensors' device details, and what is no longer in it is cleared. Without a registry nothing
    // is cleared. Returns how many readings were refused because another sensor of the round has the same
    // key (each pair told once).
    int publish(const std::vector<Reading> &readings, const std::vector<SensorRecord> *registry = nullptr);
    // Waits for the broker to take everything, as long as it keeps taking messages (`stallMs` without one
    // ends the wait), says "offline", and disconnects. Returns how many sensors' latest states the broker
    // did not get; stderr says how many when any.
    int finish(int stallMs);

    bool connected() const { return m_connected; }
    // The broker's retained states have been read back.
    bool readBack() const { return m_readBack; }
    const MqttBacklog &backlog() const { return m_backlog; }

signals:
    void changed(); // connected, refused, lost, or a message delivered
    void delivered(); // a message delivered

private:
    void connectNow();
    void onConnected(int rc);
    void onDisconnected(int rc);
    void onDelivered(int mid);
    void onPatienceOver();
    void onSubscribed(int mid);
    void onRetained(const QString &topic, const QByteArray &payload);
    // Asks the broker for the retained states of this prefix (and the discovery topics that may hold
    // entities of this poller under their earlier names); the last subscription's answer comes after all
    // of them.
    void readBackNow();
    void clearRemoved();
    void clear(const QString &key);
    // One line for a connection not made yet, with libmosquitto's reason when it gave one.
    void tellNotConnected(const QString &what, bool stillTrying);
    void set(const QString &topic, const QByteArray &payload);
    void sendNow(const QString &topic);
    void tell(const QString &what);
    QString hint(bool refusedLogin) const;
    QString reason(int rc) const;

    MqttSettings m_settings;
    QTextStream &m_err;
    mosquitto *m_mosq = nullptr;
    bool m_looping = false; // libmosquitto's thread runs
    bool m_connected = false;
    bool m_told = false; // the present outage has had its line on stderr
    unsigned m_pauseSeconds = 0;
    QTimer m_retry; // the next try of a broker not reached at the start
    QTimer m_patience; // a connection that takes too long
    MqttBacklog m_backlog;
    QSet<QString> m_collisionsTold;
    QString m_lastLibraryError; // libmosquitto's last error line (a TLS failure's reason)
    std::optional<QSet<QString>> m_registered; // the keys of the registry as last read; none before a round
    QSet<QString> m_published; // keys whose topics the broker holds or is to hold
    QSet<QString> m_clearedStates; // state topics emptied, not counted as states undelivered
    bool m_readBack = false;
    int m_readBackMid = 0; // the read-back's closing subscription, while it is on its way
};
