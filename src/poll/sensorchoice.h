#pragma once

#include "registry/sensorrecord.h"

#include <QString>
#include <optional>

// One --sensor: a registry name, or NID:UID for a sensor whose name is not unique or may change.
struct SensorChoice
{
    QString text; // as given, for messages
    QString name;
    std::optional<qint16> nid;
    std::optional<qint16> uid;

    // Nothing, with `why` set, when the text names no sensor at all.
    static std::optional<SensorChoice> parse(const QString &text, QString *why);
    bool matches(const SensorRecord &sensor) const;
};
