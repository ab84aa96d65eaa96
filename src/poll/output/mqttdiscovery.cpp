#include "poll/output/mqttdiscovery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace mqttdiscovery {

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

namespace {

    QJsonObject availableWhen(const QString &topic)
    {
        return { { QStringLiteral("topic"), topic },
                 { QStringLiteral("payload_available"), QString::fromLatin1(kOnline) },
                 { QStringLiteral("payload_not_available"), QString::fromLatin1(kOffline) } };
    }

    QJsonObject common(const MqttSettings &settings, const Reading &r, const QString &key, const char *object)
    {
        const QString node = QStringLiteral("kelvarn_") + key;
        QJsonObject config {
            { QStringLiteral("unique_id"), node + QLatin1Char('_') + QLatin1String(object) },
            { QStringLiteral("object_id"), node + QLatin1Char('_') + QLatin1String(object) },
            { QStringLiteral("state_topic"), stateTopic(settings, key) },
            // Both must say online: the poller runs (its will says offline when it dies), and this sensor's
            // last reading was good.
            { QStringLiteral("availability"),
              QJsonArray { availableWhen(statusTopic(settings)),
                           availableWhen(availabilityTopic(settings, key)) } },
            { QStringLiteral("availability_mode"), QStringLiteral("all") },
            { QStringLiteral("has_entity_name"), true },
            { QStringLiteral("device"),
              QJsonObject { { QStringLiteral("identifiers"), QJsonArray { node } },
                            { QStringLiteral("name"), r.name },
                            { QStringLiteral("manufacturer"), QStringLiteral("Kelvarn") },
                            { QStringLiteral("model"),
                              QStringLiteral("Wireless sensor, network %1 unit %2").arg(r.nid, r.uid) } } },
        };
        // A broker or a link that stops passing states leaves the last one standing: this turns it
        // unavailable once a few rounds have gone by without one.
        if (settings.expireAfterSeconds > 0)
            config.insert(QStringLiteral("expire_after"), settings.expireAfterSeconds);
        return config;
    }

    Entity entity(const MqttSettings &settings, const QString &key, const char *component, const char *object,
                  const QJsonObject &config)
    {
        return { QStringLiteral("%1/%2/kelvarn_%3/%4/config")
                     .arg(settings.discoveryPrefix, QLatin1String(component), key, QLatin1String(object)),
                 QJsonDocument(config).toJson(QJsonDocument::Compact) };
    }

} // namespace

std::vector<Entity> entities(const MqttSettings &settings, const Reading &r, const QString &key)
{
    QJsonObject temperature = common(settings, r, key, "temperature");
    temperature.insert(QStringLiteral("name"), QStringLiteral("Temperature"));
    temperature.insert(QStringLiteral("device_class"), QStringLiteral("temperature"));
    temperature.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
    temperature.insert(QStringLiteral("unit_of_measurement"), QStringLiteral("°F"));
    temperature.insert(QStringLiteral("value_template"), QStringLiteral("{{ value_json.fahrenheit }}"));

    QJsonObject battery = common(settings, r, key, "battery");
    battery.insert(QStringLiteral("name"), QStringLiteral("Battery low"));
    battery.insert(QStringLiteral("device_class"), QStringLiteral("battery"));
    battery.insert(QStringLiteral("value_template"),
                   QStringLiteral("{{ 'ON' if value_json.battery == 'LOW' else 'OFF' }}"));

    QJsonObject alarm = common(settings, r, key, "alarm");
    alarm.insert(QStringLiteral("name"), QStringLiteral("Alarm"));
    alarm.insert(QStringLiteral("device_class"), QStringLiteral("problem"));
    alarm.insert(QStringLiteral("value_template"),
                 QStringLiteral("{{ 'ON' if value_json.alarm else 'OFF' }}"));

    return { entity(settings, key, "sensor", "temperature", temperature),
             entity(settings, key, "binary_sensor", "battery", battery),
             entity(settings, key, "binary_sensor", "alarm", alarm) };
}

} // namespace mqttdiscovery
