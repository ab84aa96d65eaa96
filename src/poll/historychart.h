#pragma once

#include "history.h"

#include <QDateTime>
#include <QSize>
#include <QString>
#include <memory>
#include <vector>

class QChart;

// The chart of a history: °F over time, one line per sensor (its name and UID), and the readings taken
// with the battery LOW marked on a series of their own. Drawn off screen, to PNG or SVG.
namespace historychart {

inline const QString kLowSeries = QStringLiteral("Battery LOW");
constexpr QSize kSize(1200, 700);

// The chart of the rows at or after `since` (all of them when it is not valid); nothing when none of
// them has a temperature.
std::unique_ptr<QChart> build(const std::vector<history::Row> &rows, const QDateTime &since);

// Draws `chart` to `path`, a PNG or an SVG by its suffix. False with `error` set when it cannot be written.
bool render(QChart &chart, const QString &path, QString *error);

} // namespace historychart
