#pragma once

#include "poll/history/historypoints.h"

#include <QSize>
#include <QString>
#include <memory>

class QChart;
class QScatterSeries;

// The chart of a history: °F over time, one line per sensor (its name and UID), and the readings taken
// with the battery LOW marked on a series of their own. Drawn off screen, to PNG or SVG.
namespace historychart {

inline const QString kLowSeries = QStringLiteral("Battery LOW");
constexpr QSize kSize(1200, 700);
constexpr size_t kLegendSensors = 40; // the most sensors the legend names
// The most sensors drawn as a Qt Charts series each; past them the chart draws the lines itself, in the
// same pens, at a cost that follows the readings rather than the sensors.
constexpr size_t kSeriesSensors = 50;
static_assert(kSeriesSensors >= kLegendSensors, "lines the chart draws itself have no legend entry");

// The chart of the readings collected, each line thinned to what the picture's width can show; nothing
// when there are none. A sensor's label is shortened in the legend when it is too long to show whole.
// Past kSeriesSensors sensors the chart takes the sensors out of `points` for the lines it draws.
std::unique_ptr<QChart> build(historypoints::Collection &points);

// The series that marks the readings taken while the battery was LOW, named and coloured, still empty.
QScatterSeries *newLowSeries();

// Draws `chart` to `path`, a PNG or an SVG by its suffix. False with `error` set when it cannot be written.
bool render(QChart &chart, const QString &path, QString *error);

} // namespace historychart
