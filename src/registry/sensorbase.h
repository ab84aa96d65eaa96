#pragma once

#include "sensorrecord.h"

#include <QByteArray>
#include <optional>
#include <vector>

// The registry file sensorbase.txt and its one-generation backup sensorbase.bak.
namespace sensorbase {

// Records of a registry file's text, or nothing when it breaks a limit of the format.
std::optional<std::vector<SensorRecord>> parse(const QByteArray &data);
// The file's text for these records, leaving out those marked "del".
QByteArray format(const std::vector<SensorRecord> &records, int *written = nullptr);

} // namespace sensorbase

// Reads sensorbase.txt from the program's folder into the shared table. False when there is no such file or
// it cannot be read; the table stays as it was then.
bool LoadSensorBase();

// Writes the shared table to sensorbase.txt, the previous file becoming sensorbase.bak, and closes up the
// table. The new file is written in full before the old ones are touched: on any failure both files and the
// table stay as they were, and the result is False.
bool SaveSensorBase();
