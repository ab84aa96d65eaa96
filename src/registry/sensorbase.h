#pragma once

#include "sensorrecord.h"

#include <QByteArray>
#include <QIODevice>
#include <optional>
#include <vector>

// The registry file sensorbase.txt and its one-generation backup sensorbase.bak.
namespace sensorbase {

// Records of a registry file's text, or nothing when it breaks a limit of the format (`problem` then
// says which, in words for the operator).
std::optional<std::vector<SensorRecord>> parse(const QByteArray &data, QString *problem = nullptr);
// The same, read from an open device a block at a time; a read error is a problem too.
std::optional<std::vector<SensorRecord>> read(QIODevice &device, QString *problem = nullptr);
// The first of the file's tags that `text` holds, or nothing: a field holding one would read back
// differently (or as another sensor).
QString tagIn(const QString &text);
// The file's text for these records, leaving out those marked "del".
QByteArray format(const std::vector<SensorRecord> &records, int *written = nullptr);

} // namespace sensorbase

// Reads sensorbase.txt from the program's folder into the shared table. False when there is no such file or
// it cannot be read; the table stays as it was then.
bool LoadSensorBase();

// Why the last load could not read a registry file that exists and is not empty, in words for the
// operator; empty when it could. While it is set, SaveSensorBase leaves that file alone and fails.
QString registryLoadProblem();

// Writes the shared table to sensorbase.txt, the previous file becoming sensorbase.bak, and closes up the
// table. The new file keeps the old one's permissions, owner and group; when sensorbase.txt is a symbolic
// link, the file it names is written (and copied to the backup), and the link stays. The new file is written
// in full before the old ones are touched: on any failure both files and the table stay as they were, and the
// result is False.
bool SaveSensorBase();
