#pragma once

#include "poll/readings/units.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <limits>
#include <vector>

class QIODevice;

// The temperatures of a history gathered for its chart, sensor by sensor, without a window: only what
// the chart will draw is kept, one label for each sensor however many readings it has.
namespace historypoints {

struct Point {
    qint64 msecs; // since the epoch
    double degrees; // in the collection's units
};

struct Sensor {
    QString label; // "name (UID)"
    std::vector<Point> points; // every reading with a temperature
    std::vector<Point> low; // those taken while the battery was LOW
};

struct Collection {
    std::vector<Sensor> sensors; // by label
    qint64 first = std::numeric_limits<qint64>::max();
    qint64 last = std::numeric_limits<qint64>::min();
    double coldest = std::numeric_limits<double>::infinity();
    double warmest = -std::numeric_limits<double>::infinity();
    qint64 notFinite = 0; // readings left out: their temperature is no number (nan, inf)
    Units units = Units::Customary;
};

constexpr qint64 kAll = std::numeric_limits<qint64>::min();

// Reads a history to its end, keeping the readings with a temperature taken at or after `sinceMs`, in
// `units`. False with `error` set when the history cannot be read to its end.
bool collect(QIODevice &history, qint64 sinceMs, Collection &out, QString *error,
             Units units = Units::Customary);

// Puts `points` in time order, keeping the file's order among readings of the same time: a clock set back
// between rounds leaves the file out of time order.
void inTimeOrder(std::vector<Point> &points);

// A line's points as a picture `width` pixels wide can show them: the span from `first` to `last` cut into
// `width` equal intervals, and of each interval's points the lowest and the highest, in time order.
// `points` is put in time order first.
QList<QPointF> thin(std::vector<Point> &points, qint64 first, qint64 last, int width);

} // namespace historypoints
