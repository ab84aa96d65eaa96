#pragma once

#include <QString>
#include <optional>

// A length of time as a person writes it on a command line: a whole number and a unit, s, m, h or d
// ("90s", "5m", "2h", "7d"). Nothing for any other text, or for zero.
std::optional<qint64> parseDurationMs(const QString &text);
