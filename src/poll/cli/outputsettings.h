#pragma once

#include "poll/output/mqttsettings.h"
#include "poll/cli/sensorchoice.h"
#include "poll/cli/sensorlimits.h"

#include <QList>
#include <QString>
#include <optional>

// Where a run's readings go besides the table and the CSV history, and which sensors it reads.
struct OutputSettings
{
    enum class Format { Table, Json };

    Format format = Format::Table;      // what stdout carries
    std::optional<MqttSettings> mqtt;   // publish to this broker
    QString prometheusPath;             // the node exporter's textfile; empty: none
    Limits limits;
    QList<SensorChoice> sensors;        // read only these; empty: every registered sensor
};
