#pragma once

#include "poll/history/historypoints.h"

#include <QSize>
#include <QString>
#include <memory>

class QChart;

// The chart of a history: °F over time, one line per sensor (its name and UID), and the readings taken
// with the battery LOW marked on a series of their own. Drawn off screen, to PNG or SVG.
namespace historychart {

inline const QString kLowSeries = QStringLiteral("Battery LOW");
constexpr QSize kSize(1200, 700);
constexpr size_t kLegendSensors = 40; // the most sensors the legend names

// The chart of the readings collected, each line thinned to what the picture's width can show; nothing
// when there are none. A sensor's label is shortened in the legend when it is too long to show whole.
std::unique_ptr<QChart> build(historypoints::Collection &points);

// Draws `chart` to `path`, a PNG or an SVG by its suffix. False with `error` set when it cannot be written.
bool render(QChart &chart, const QString &path, QString *error);

} // namespace historychart
