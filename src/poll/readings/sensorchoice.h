#pragma once

#include "poll/run/origin.h"
#include "registry/sensorrecord.h"

#include <QList>
#include <QString>
#include <optional>
#include <vector>

// One --sensor: a registry name, or NID:UID for a sensor whose name is not unique or may change.
struct SensorChoice {
    QString text; // as given, for messages
    QString name;
    std::optional<qint16> nid;
    std::optional<qint16> uid;
    QString option = QStringLiteral("sensor"); // the option that gave it, for messages
    Origin origin;

    // Nothing, with `why` set, when the text names no sensor at all.
    static std::optional<SensorChoice> parse(const QString &text, QString *why,
                                             const QString &option = QStringLiteral("sensor"),
                                             const Origin &origin = {});
    bool matches(const SensorRecord &sensor) const { return matches(sensor.sname, sensor.nid, sensor.uid); }
    // A sensor by the registry's texts of its name, NID and UID.
    bool matches(const QString &sname, const QString &nid, const QString &uid) const;
};

class Limits;

// The sensors a run reads: those the choices name, in registry order, or all of them without choices.
// Nothing, with `why` set, when a choice or a limit names no registered sensor: a mistyped name would
// otherwise leave a sensor unwatched without a word.
std::optional<std::vector<SensorRecord>> selectSensors(const std::vector<SensorRecord> &registry,
                                                       const QList<SensorChoice> &choices,
                                                       const Limits &limits, QString *why);
