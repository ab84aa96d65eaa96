#include "poll/cli/outputoptions.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace outputoptions {

namespace {

const QString kFormat = QStringLiteral("format");
const QString kMqtt = QStringLiteral("mqtt");
const QString kMqttCa = QStringLiteral("mqtt-ca");
const QString kMqttPasswordFile = QStringLiteral("mqtt-password-file");
const QString kHaPrefix = QStringLiteral("ha-prefix");
const QString kNoHa = QStringLiteral("no-ha");
const QString kPrometheus = QStringLiteral("prometheus");
const QString kLimit = QStringLiteral("limit");
const QString kSensor = QStringLiteral("sensor");

} // namespace

QList<QCommandLineOption> all()
{
    return {
        { kFormat, QStringLiteral("What stdout carries: table (default), or json, one object per reading."),
          QStringLiteral("table|json") },
        { kMqtt,
          QStringLiteral("Publish each reading, retained, to this MQTT broker, with Home Assistant discovery: "
                         "mqtt://[user@]host[:port][/prefix] or mqtts://... (TLS). The password comes from "
                         "--mqtt-password-file or KELVARN_MQTT_PASSWORD."),
          QStringLiteral("url") },
        { kMqttCa, QStringLiteral("The certificate authorities to check an mqtts:// broker against (default: the "
                                  "system's)."),
          QStringLiteral("file") },
        { kMqttPasswordFile, QStringLiteral("The MQTT password: the file's first line."), QStringLiteral("file") },
        { kHaPrefix, QStringLiteral("The Home Assistant discovery prefix (default: homeassistant)."),
          QStringLiteral("prefix") },
        { kNoHa, QStringLiteral("Publish no Home Assistant discovery.") },
        { kPrometheus,
          QStringLiteral("Write the readings after every round to this file, in the node exporter's textfile "
                         "format."),
          QStringLiteral("file") },
        { kLimit,
          QStringLiteral("A sensor's limits, as \"Cold Store:-5C..5C\" or \"Pump House:..95F\"; a good reading "
                         "outside them is an alarm and the run's status 3. Repeatable."),
          QStringLiteral("name:low..high") },
        { kSensor, QStringLiteral("Read only this sensor: its registry name, or NID:UID. Repeatable."),
          QStringLiteral("name") },
    };
}

std::optional<QString> read(const QCommandLineParser &parser, OutputSettings &s)
{
    if (parser.isSet(kFormat)) {
        const QString format = parser.value(kFormat);
        if (format == QLatin1String("table"))
            s.format = OutputSettings::Format::Table;
        else if (format == QLatin1String("json"))
            s.format = OutputSettings::Format::Json;
        else
            return QStringLiteral("--format %1: the format is table or json").arg(format);
    }
    QString why;
    for (const QString &text : parser.values(kLimit)) {
        const auto limit = Limit::parse(text, &why);
        if (!limit)
            return why;
        s.limits.add(*limit);
    }
    for (const QString &text : parser.values(kSensor)) {
        const auto choice = SensorChoice::parse(text, &why);
        if (!choice)
            return why;
        s.sensors.append(*choice);
    }
    s.prometheusPath = parser.value(kPrometheus);
    if (parser.isSet(kPrometheus) && s.prometheusPath.isEmpty())
        return QStringLiteral("--prometheus needs a file");

    if (!parser.isSet(kMqtt)) {
        for (const QString &name : { kMqttCa, kMqttPasswordFile, kHaPrefix, kNoHa })
            if (parser.isSet(name))
                return QStringLiteral("--%1 goes with --mqtt").arg(name);
        return std::nullopt;
    }
    auto mqtt = MqttSettings::parse(parser.value(kMqtt), &why);
    if (!mqtt)
        return why;
    if (parser.isSet(kMqttPasswordFile)) {
        // A password goes with a user name; without one it would go unused without a word.
        if (mqtt->user.isEmpty())
            return QStringLiteral("--mqtt-password-file needs a user in the address: mqtt://USER@%1").arg(mqtt->host);
        if (!mqtt->readPasswordFile(parser.value(kMqttPasswordFile), &why))
            return why;
    }
    if (parser.isSet(kMqttCa)) {
        if (!mqtt->tls)
            return QStringLiteral("--mqtt-ca goes with an mqtts:// broker");
        mqtt->caFile = parser.value(kMqttCa);
        const QFileInfo ca(mqtt->caFile);
        if (!ca.isFile() || !ca.isReadable())
            return QStringLiteral("--mqtt-ca %1: %2; give the file of the authority that signed the broker's certificate (PEM)")
                .arg(mqtt->caFile, ca.exists() ? QStringLiteral("not a readable file") : QStringLiteral("no such file"));
    }
    if (parser.isSet(kHaPrefix)) {
        mqtt->discoveryPrefix = parser.value(kHaPrefix);
        while (mqtt->discoveryPrefix.endsWith(QLatin1Char('/')))
            mqtt->discoveryPrefix.chop(1);
        if (mqtt->discoveryPrefix.isEmpty() || mqtt->discoveryPrefix.contains(QLatin1Char('+'))
            || mqtt->discoveryPrefix.contains(QLatin1Char('#')))
            return QStringLiteral("--ha-prefix %1: a topic prefix without + or #").arg(parser.value(kHaPrefix));
    }
    mqtt->discovery = !parser.isSet(kNoHa);
    s.mqtt = std::move(*mqtt);
    return std::nullopt;
}

} // namespace outputoptions
