#include "poll/output/mqttdiscovery.h"

#include "poll/output/mqttkey.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace mqttdiscovery {

namespace {

    const QString kLegacyNode = QStringLiteral("kelvarn_");

    // What lies between `head` + "/" and "/" + `tail` in `topic`; empty when it is no such topic.
    QString between(const QString &topic, const QString &head, const QString &tail)
    {
        const qsizetype from = head.size() + 1;
        const qsizetype to = topic.size() - tail.size() - 1;
        if (to <= from || !topic.startsWith(head + QLatin1Char('/'))
            || !topic.endsWith(QLatin1Char('/') + tail))
            return {};
        return topic.mid(from, to - from);
    }

} // namespace

QString statusTopic(const MqttSettings &settings)
{
    return settings.prefix + QStringLiteral("/status");
}

QString availabilityTopic(const MqttSettings &settings, const QString &key)
{
    return QStringLiteral("%1/%2/availability").arg(settings.prefix, key);
}

QString stateTopic(const MqttSettings &settings, const QString &key)
{
    return QStringLiteral("%1/%2/state").arg(settings.prefix, key);
}

QString keyOfStateTopic(const MqttSettings &settings, const QString &topic)
{
    const QString key = between(topic, settings.prefix, QStringLiteral("state"));
    return mqttkey::isKey(key) ? key : QString();
}

QString nodeId(const MqttSettings &settings, const QString &key)
{
    return mqttkey::escaped(settings.prefix) + QLatin1Char('_') + key;
}

QString legacyConfigsFilter(const MqttSettings &settings)
{
    if (nodeId(settings, {}) == kLegacyNode)
        return {};
    return settings.discoveryPrefix + QStringLiteral("/+/+/+/config");
}

QString legacyKeyOf(const MqttSettings &settings, const QString &topic, const QByteArray &payload)
{
    const QStringList levels = between(topic, settings.discoveryPrefix, QStringLiteral("config")).split('/');
    if (levels.size() != 3 || !levels[1].startsWith(kLegacyNode))
        return {};
    const QString key = levels[1].mid(kLegacyNode.size());
    if (!mqttkey::isKey(key) || nodeId(settings, key) == levels[1])
        return {};
    const QString stateTopicOfIt
        = QJsonDocument::fromJson(payload).object().value(QStringLiteral("state_topic")).toString();
    return stateTopicOfIt == stateTopic(settings, key) ? key : QString();
}

namespace {

    struct Kind {
        const char *component;
        const char *object;
    };
    constexpr Kind kTemperature { "sensor", "temperature" };
    constexpr Kind kBattery { "binary_sensor", "battery" };
    constexpr Kind kAlarm { "binary_sensor", "alarm" };

    QString topicOf(const MqttSettings &settings, const QString &key, const Kind &kind)
    {
        return QStringLiteral("%1/%2/%3/%4/config")
            .arg(settings.discoveryPrefix, QLatin1String(kind.component), nodeId(settings, key),
                 QLatin1String(kind.object));
    }

    QJsonObject device(const MqttSettings &settings, const Reading &r, const QString &key,
                       const SensorRecord *record)
    {
        QJsonObject d { { QStringLiteral("identifiers"), QJsonArray { nodeId(settings, key) } },
                        { QStringLiteral("name"), r.name },
                        { QStringLiteral("manufacturer"), QStringLiteral("Kelvarn") },
                        { QStringLiteral("model"),
                          QStringLiteral("Wireless sensor, network %1 unit %2").arg(r.nid, r.uid) } };
        // Home Assistant takes the area only for a device it has not placed yet: the operator's choice in
        // Home Assistant stays.
        if (record && !record->serialnumber.trimmed().isEmpty())
            d.insert(QStringLiteral("serial_number"), record->serialnumber.trimmed());
        if (record && !record->deployloc.trimmed().isEmpty())
            d.insert(QStringLiteral("suggested_area"), record->deployloc.trimmed());
        return d;
    }

    QJsonObject common(const MqttSettings &settings, const QString &key, const Kind &kind,
                       const QJsonObject &deviceBlock)
    {
        // Home Assistant names every MQTT entity by its device's name and its own, and makes the entity's ID
        // of them once; the unique ID keeps that ID when the sensor is renamed.
        QJsonObject config {
            { QStringLiteral("unique_id"),
              nodeId(settings, key) + QLatin1Char('_') + QLatin1String(kind.object) },
            { QStringLiteral("state_topic"), stateTopic(settings, key) },
            // Unavailable when the poller stops or dies (its will says offline); a sensor that failed its
            // reading stays available with its unknown values.
            { QStringLiteral("availability"),
              QJsonArray { QJsonObject {
                  { QStringLiteral("topic"), statusTopic(settings) },
                  { QStringLiteral("payload_available"), QString::fromLatin1(kOnline) },
                  { QStringLiteral("payload_not_available"), QString::fromLatin1(kOffline) } } } },
            { QStringLiteral("device"), deviceBlock },
            { QStringLiteral("origin"),
              QJsonObject { { QStringLiteral("name"), QStringLiteral("kelvarn-poll") },
                            { QStringLiteral("sw_version"), QStringLiteral(KELVARN_VERSION) } } },
        };
        // A broker or a link that stops passing states leaves the last one standing: this turns it
        // unavailable once a few rounds have gone by without one.
        if (settings.expireAfterSeconds > 0)
            config.insert(QStringLiteral("expire_after"), settings.expireAfterSeconds);
        return config;
    }

    void binary(QJsonObject &config)
    {
        config.insert(QStringLiteral("payload_on"), QStringLiteral("ON"));
        config.insert(QStringLiteral("payload_off"), QStringLiteral("OFF"));
    }

} // namespace

QStringList entityTopics(const MqttSettings &settings, const QString &key)
{
    return { topicOf(settings, key, kTemperature), topicOf(settings, key, kBattery),
             topicOf(settings, key, kAlarm) };
}

std::vector<Entity> entities(const MqttSettings &settings, const Reading &r, const QString &key,
                             const SensorRecord *record)
{
    const QJsonObject deviceBlock = device(settings, r, key, record);
    const bool si = settings.units == Units::Si;

    // A template that renders "None" makes the entity unknown: a null in the state does.
    QJsonObject temperature = common(settings, key, kTemperature, deviceBlock);
    temperature.insert(QStringLiteral("name"), QStringLiteral("Temperature"));
    temperature.insert(QStringLiteral("device_class"), QStringLiteral("temperature"));
    temperature.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
    temperature.insert(QStringLiteral("unit_of_measurement"), units::symbol(settings.units));
    temperature.insert(QStringLiteral("value_template"),
                       si ? QStringLiteral("{{ value_json.celsius }}")
                          : QStringLiteral("{{ value_json.fahrenheit }}"));

    QJsonObject battery = common(settings, key, kBattery, deviceBlock);
    battery.insert(QStringLiteral("name"), QStringLiteral("Battery low"));
    battery.insert(QStringLiteral("device_class"), QStringLiteral("battery"));
    binary(battery);
    battery.insert(QStringLiteral("value_template"),
                   QStringLiteral("{{ {'LOW': 'ON', 'OK': 'OFF'}.get(value_json.battery) }}"));

    // No alarm is known of a reading that failed.
    QJsonObject alarm = common(settings, key, kAlarm, deviceBlock);
    alarm.insert(QStringLiteral("name"), QStringLiteral("Alarm"));
    alarm.insert(QStringLiteral("device_class"), QStringLiteral("problem"));
    binary(alarm);
    alarm.insert(QStringLiteral("value_template"),
                 QStringLiteral(
                     "{{ ('ON' if value_json.alarm else 'OFF') if value_json.outcome == 'ok' else None }}"));

    const auto entity = [&](const Kind &kind, const QJsonObject &config) {
        return Entity { topicOf(settings, key, kind), QJsonDocument(config).toJson(QJsonDocument::Compact) };
    };
    return { entity(kTemperature, temperature), entity(kBattery, battery), entity(kAlarm, alarm) };
}

} // namespace mqttdiscovery
