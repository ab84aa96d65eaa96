#pragma once

#include "poll/output/mqttsettings.h"
#include "poll/cli/sensorchoice.h"
#include "poll/cli/sensorlimits.h"
#include "poll/round/units.h"

#include <QList>
#include <QString>
#include <optional>

// Where a run's readings go besides the table and the CSV history, and which sensors it reads.
struct OutputSettings
{
    enum class Format { Table, Json, Influx };

    Format format = Format::Table;      // what stdout carries
    std::optional<Units> units;         // of the table and Home Assistant; none: the table shows both
    std::optional<MqttSettings> mqtt;   // publish to this broker
    QString prometheusPath;             // the node exporter's textfile; empty: none
    Limits limits;
    QList<SensorChoice> sensors;        // read only these; empty: every registered sensor
};
