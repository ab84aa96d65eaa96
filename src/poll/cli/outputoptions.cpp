/*
 * Declares the output options of the command line and turns their collected values into
 * OutputSettings. all() lists them for the parser. read() checks them in a fixed order and returns
 * the first mistake as text, or nothing when all are good. Settings filled before a mistake stay
 * filled. s.mqtt is set only at the very end.
 */
#include "poll/cli/outputoptions.h"

#include "poll/cli/optionvalues.h"

#include <QFileInfo>

namespace outputoptions {

namespace {

    // The option names, written once for both all() and read().
    const QString kFormat = QStringLiteral("format");
    const QString kMqtt = QStringLiteral("mqtt");
    const QString kMqttCa = QStringLiteral("mqtt-ca");
    const QString kMqttPasswordFile = QStringLiteral("mqtt-password-file");
    const QString kHaPrefix = QStringLiteral("ha-prefix");
    const QString kNoHa = QStringLiteral("no-ha");
    const QString kPrometheus = QStringLiteral("prometheus");
    const QString kLimit = QStringLiteral("limit");
    const QString kSensor = QStringLiteral("sensor");
    const QString kUnits = QStringLiteral("units");

} // namespace

// Options given a value name take an argument; --no-ha has none and is a plain switch.
QList<QCommandLineOption> all()
{
    return {
        { kFormat,
          QStringLiteral("What stdout carries: table (default); json, one object per reading; or influx, "
                         "InfluxDB's line protocol, one line per reading (for Telegraf)."),
          QStringLiteral("table|json|influx") },
        { kUnits,
          QStringLiteral("The temperatures of the table, the chart and Home Assistant: si (°C) or customary "
                         "(°F); without it the table shows both, the others °F."),
          QStringLiteral("si|customary") },
        { kMqtt,
          QStringLiteral(
              "Publish each reading, retained, to this MQTT broker, with Home Assistant discovery: "
              "mqtt://[user@]host[:port][/prefix] or mqtts://... (TLS). The password comes from "
              "--mqtt-password-file or KELVARN_MQTT_PASSWORD."),
          QStringLiteral("url") },
        { kMqttCa,
          QStringLiteral("The certificate authorities to check an mqtts:// broker against (default: the "
                         "system's)."),
          QStringLiteral("file") },
        { kMqttPasswordFile, QStringLiteral("The MQTT password: the file's first line."),
          QStringLiteral("file") },
        { kHaPrefix, QStringLiteral("The Home Assistant discovery prefix (default: homeassistant)."),
          QStringLiteral("prefix") },
        { kNoHa, QStringLiteral("Publish no Home Assistant discovery.") },
        { kPrometheus,
          QStringLiteral("Write the readings after every round to this file, in the node exporter's textfile "
                         "format."),
          QStringLiteral("file") },
        { kLimit,
          QStringLiteral(
              "A sensor's limits, as \"Cold Store:-5C..5C\", \"Pump House:..95F\" or \"17:12:..5C\" "
              "(NID:UID); a good reading outside them is an alarm and the run's status 3. Repeatable; "
              "one given here replaces the config file's for the same sensor only."),
          QStringLiteral("sensor:low..high") },
        { kSensor, QStringLiteral("Read only this sensor: its registry name, or NID:UID. Repeatable."),
          QStringLiteral("name") },
    };
}

std::optional<QString> read(const OptionValues &o, OutputSettings &s)
{
    // Only the last --format counts, since value() gives the last one; an unset option leaves s's
    // default untouched.
    if (o.isSet(kFormat)) {
        const QString format = o.value(kFormat);
        if (format == QLatin1String("table"))
            s.format = OutputSettings::Format::Table;
        else if (format == QLatin1String("json"))
            s.format = OutputSettings::Format::Json;
        else if (format == QLatin1String("influx"))
            s.format = OutputSettings::Format::Influx;
        else
            return o.wrongValue(kFormat, QStringLiteral("the format is table, json or influx"));
    }
    if (o.isSet(kUnits)) {
        // s.units is set before the test, so a wrong value leaves it empty.
        s.units = parseUnits(o.value(kUnits));
        if (!s.units)
            return o.wrongValue(kUnits, QStringLiteral("the units are si or customary"));
    }
    QString why;
    // Every --limit counts, in the order the values were added, and the first bad one ends the
    // read with Limit::parse's own message.
    for (const OptionValue &v : o.values(kLimit)) {
        const auto limit = Limit::parse(v.text, &why, v.origin);
        if (!limit)
            return why;
        s.limits.add(*limit);
    }
    // Every --sensor counts likewise, each told with its own origin when wrong.
    for (const OptionValue &v : o.values(kSensor)) {
        const auto choice = SensorChoice::parse(v.text, &why, kSensor, v.origin);
        if (!choice)
            return why;
        s.sensors.append(*choice);
    }
    s.prometheusPath = o.path(kPrometheus);
    // path() is empty both when the option is unset and when it is given empty, so isSet tells the
    // two apart.
    if (o.isSet(kPrometheus) && s.prometheusPath.isEmpty())
        return o.wrongUse(kPrometheus, QStringLiteral("needs a file"));

    // Without --mqtt, any MQTT option is refused rather than ignored, checked in the order
    // --mqtt-ca, --mqtt-password-file, --ha-prefix, --no-ha.
    if (!o.isSet(kMqtt)) {
        for (const QString &name : { kMqttCa, kMqttPasswordFile, kHaPrefix, kNoHa })
            if (o.isSet(name))
                return o.wrongUse(name, QStringLiteral("goes with --mqtt"));
        return std::nullopt;
    }
    // MqttSettings::parse is given no origin, so its message is placed at the --mqtt value's
    // origin here.
    const Origin mqttOrigin = o.last(kMqtt).origin;
    auto mqtt = MqttSettings::parse(o.value(kMqtt), &why);
    if (!mqtt)
        return mqttOrigin.tell(why);
    if (o.isSet(kMqttPasswordFile)) {
        // A password goes with a user name; without one it would go unused without a word.
        if (mqtt->user.isEmpty())
            return o.last(kMqttPasswordFile)
                .origin.tell(
                    QStringLiteral("--mqtt-password-file needs a user in the address: mqtt://USER@%1")
                        .arg(mqtt->host));
        // The file is resolved like any config-file path before it is read, and a read failure is
        // told at the password option's origin.
        if (!mqtt->readPasswordFile(o.path(kMqttPasswordFile), &why))
            return o.last(kMqttPasswordFile).origin.tell(why);
    }
    if (o.isSet(kMqttCa)) {
        if (!mqtt->tls)
            return o.wrongUse(kMqttCa, QStringLiteral("goes with an mqtts:// broker"));
        mqtt->caFile = o.path(kMqttCa);
        const QFileInfo ca(mqtt->caFile);
        // The file is checked here, and the message says whether it is missing or unreadable.
        if (!ca.isFile() || !ca.isReadable())
            return o.wrongValue(kMqttCa,
                                QStringLiteral("%1; give the file of the authority that signed the broker's "
                                               "certificate (PEM)")
                                    .arg(ca.exists() ? QStringLiteral("not a readable file")
                                                     : QStringLiteral("no such file")));
    }
    if (o.isSet(kHaPrefix)) {
        mqtt->discoveryPrefix = o.value(kHaPrefix);
        // Trailing slashes are dropped, so "homeassistant//" becomes "homeassistant"; a prefix of
        // only slashes ends empty and is refused.
        while (mqtt->discoveryPrefix.endsWith(QLatin1Char('/')))
            mqtt->discoveryPrefix.chop(1);
        // + and # are MQTT wildcards, which a topic that is published to may not contain.
        if (mqtt->discoveryPrefix.isEmpty() || mqtt->discoveryPrefix.contains(QLatin1Char('+'))
            || mqtt->discoveryPrefix.contains(QLatin1Char('#')))
            return o.wrongValue(kHaPrefix, QStringLiteral("a topic prefix without + or #"));
    }
    // --no-ha only turns discovery off; a given --ha-prefix has still been checked above.
    mqtt->discovery = !o.isSet(kNoHa);
    // s.mqtt is set only once every MQTT check has passed, so a failed read leaves it as it was.
    s.mqtt = std::move(*mqtt);
    return std::nullopt;
}

} // namespace outputoptions
