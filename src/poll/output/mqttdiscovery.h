#pragma once

#include "poll/output/mqttsettings.h"
#include "poll/readings/reading.h"

#include <QByteArray>
#include <QString>
#include <vector>

// Home Assistant's MQTT discovery for one sensor: a device named as in the registry with three
// entities, each available only while the poller is online and the sensor's own last reading was good,
// and, when the poller repeats its rounds, unavailable once no state has come for a few of them.
namespace mqttdiscovery {

struct Entity {
    QString topic; // <discovery prefix>/<component>/kelvarn_<key>/<object>/config
    QByteArray payload; // its JSON
};

// The sensor's entities: temperature, battery low, alarm.
std::vector<Entity> entities(const MqttSettings &settings, const Reading &r, const QString &key);

// The topics that say whether the poller runs and whether a sensor's last reading was good.
QString statusTopic(const MqttSettings &settings);
QString availabilityTopic(const MqttSettings &settings, const QString &key);
QString stateTopic(const MqttSettings &settings, const QString &key);

inline const QByteArray kOnline = QByteArrayLiteral("online");
inline const QByteArray kOffline = QByteArrayLiteral("offline");

} // namespace mqttdiscovery
