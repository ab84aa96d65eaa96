#pragma once

#include "registry/sensorbase.h"
#include "shell/globals.h"

// A registry of 32767 sensors, every field filled, written to the program folder's sensorbase.txt as the
// console writes it; the shared table is left empty.
namespace bench {

inline bool writeRegistry()
{
    std::vector<SensorRecord> records;
    for (int i = 1; i <= SensorTable::kMaxCount; ++i) {
        const QString n = QString::number(i);
        records.push_back(
            { QString::number(i % 125 + 1), QString::number(i / 125 % 125 + 1),
              QStringLiteral("Sensor %1").arg((i * 7919) % 32768), QStringLiteral("Temperature"),
              QStringLiteral("Field ") + n, QStringLiteral("2026-03-14"), QStringLiteral("2026-03-14"),
              QStringLiteral("KV-") + n, QStringLiteral("T-") + n, QStringLiteral("notes for ") + n });
    }
    globals::Sensors.assign(records);
    const bool saved = SaveSensorBase();
    globals::Sensors.assign({});
    return saved;
}

} // namespace bench
