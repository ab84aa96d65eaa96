#pragma once

#include "poll/output/mqttsettings.h"
#include "poll/readings/reading.h"
#include "registry/sensorrecord.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

// Home Assistant's MQTT discovery for one sensor: a device named as in the registry, with its serial number
// and its location as the suggested area, and three entities: temperature (in the run's units), battery
// low and alarm. Each entity is available while the poller is online and, when the poller repeats its
// rounds, until no state has come for a few of them. What a reading did not give (a sensor that did not
// answer, a temperature that could not be read) the entity shows as unknown, never as the last value or
// as "normal".
namespace mqttdiscovery {

struct Entity {
    QString topic; // <discovery prefix>/<component>/<node>/<object>/config
    QByteArray payload; // its JSON
};

// The sensor's entities. `record` is its registry entry, for the device's details; null when there is none.
std::vector<Entity> entities(const MqttSettings &settings, const Reading &r, const QString &key,
                             const SensorRecord *record);
// The discovery topics of the sensor with `key`: what is cleared when it leaves the registry.
QStringList entityTopics(const MqttSettings &settings, const QString &key);

// The device's and its entities' ID stem: the topic prefix and the key, so that pollers with prefixes of
// their own on one broker never take each other's entities ("kelvarn_n17_u7" under the prefix "kelvarn").
QString nodeId(const MqttSettings &settings, const QString &key);

// Earlier versions named every poller's entities "kelvarn_<key>", whatever its prefix. The discovery
// topics to read back for such entities of this poller (empty when its prefix is "kelvarn", whose IDs
// are as they were), and the key of one that is this poller's: its config points at this prefix's state.
QString legacyConfigsFilter(const MqttSettings &settings);
QString legacyKeyOf(const MqttSettings &settings, const QString &topic, const QByteArray &payload);

// The topics that say whether the poller runs, whether a sensor's last reading was good, and its reading.
QString statusTopic(const MqttSettings &settings);
QString availabilityTopic(const MqttSettings &settings, const QString &key);
QString stateTopic(const MqttSettings &settings, const QString &key);
// The key in a state topic of this prefix; empty when `topic` is none.
QString keyOfStateTopic(const MqttSettings &settings, const QString &topic);

inline const QByteArray kOnline = QByteArrayLiteral("online");
inline const QByteArray kOffline = QByteArrayLiteral("offline");

} // namespace mqttdiscovery
