#pragma once

#include "poll/output/mqttsettings.h"
#include "poll/readings/sensorchoice.h"
#include "poll/readings/sensorlimits.h"
#include "poll/readings/units.h"

#include <QList>
#include <QString>
#include <optional>

// Where a run's readings go, and which sensors it reads with which limits.
struct OutputSettings {
    enum class Format { Table, Json, Influx };

    Format format = Format::Table; // what stdout carries
    QString csvPath; // the history to append to; empty: none
    bool byteOrderMark = false; // a new history starts with UTF-8's byte-order mark
    std::optional<Units> units; // of the table and Home Assistant; none: the table shows both
    std::optional<MqttSettings> mqtt; // publish to this broker
    QString prometheusPath; // the node exporter's textfile; empty: none
    Limits limits;
    QList<SensorChoice> sensors; // read only these; empty: every registered sensor
};
