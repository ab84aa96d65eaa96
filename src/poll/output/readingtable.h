#pragma once

#include "poll/readings/reading.h"
#include "poll/readings/units.h"

#include <QString>
#include <optional>
#include <vector>

// The readings of a round as a table for the terminal: a header and a line per sensor, columns as wide as
// their widest entry, "-" where a reading has no value.
// With `alarms`, a last column says which readings are outside their limits. The temperatures are in both
// °F and °C, or only in `units` when the run asks for them.
QString readingTable(const std::vector<Reading> &readings, bool alarms = false,
                     std::optional<Units> units = std::nullopt);
