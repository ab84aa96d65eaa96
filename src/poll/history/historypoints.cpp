/*
 * Reads a history through history::Reader into one Collection of points per sensor, converted to
 * the asked units, while keeping the earliest and latest times and the coldest and warmest
 * temperatures; the sensors are sorted by label only once every row is in. `thin` cuts one
 * sensor's points down to at most two per pixel interval, the lowest and the highest. It first
 * calls `inTimeOrder`, which reorders the caller's vector in place, so a line's points come back
 * sorted by time.
 */
#include "poll/history/historypoints.h"

#include "poll/history/history.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace historypoints {

bool collect(QIODevice &history, qint64 sinceMs, Collection &out, QString *error, Units units)
{
    // Resetting `out` first means a failed or repeated call never carries over sensors, extremes
    // or counts from an earlier collection.
    out = {};
    out.units = units;
    history::Reader reader(history);
    history::RowView row;
    QHash<QByteArray, size_t> bySensor; // name and UID, as read
    // A history lists each round's sensors in the same order: the one after the last read is tried first,
    // which spares a look-up in a large table for nearly every row.
    std::vector<QByteArray> keys; // by the sensor's place in `out.sensors` as read
    size_t expected = 0;
    QByteArray key;
    while (reader.next(row)) {
        if (!row.hasTemperature || row.msecs < sinceMs)
            continue;
        if (!std::isfinite(row.fahrenheit)) {
            ++out.notFinite;
            continue;
        }
        key.resize(0);
        // The NUL between name and UID keeps name "ab" with UID "c" apart from name "a" with UID
        // "bc", as long as neither holds a NUL byte.
        key.append(row.name).append('\0').append(row.uid);
        size_t index = expected;
        // When the row's sensor is the one after the previous row's (rounds of A, B, C: after A at
        // 0, `expected` is 1 and B matches), the index is taken without hashing; otherwise the
        // table decides, and an unseen sensor is appended at the end.
        if (index >= keys.size() || keys[index] != key) {
            auto found = bySensor.constFind(key);
            if (found == bySensor.constEnd()) {
                found = bySensor.insert(key, out.sensors.size());
                keys.push_back(found.key());
                out.sensors.push_back(
                    { QStringLiteral("%1 (%2)").arg(QString::fromUtf8(row.name), QString::fromUtf8(row.uid)),
                      {},
                      {} });
            }
            index = *found;
        }
        expected = index + 1;
        Sensor &sensor = out.sensors[index];
        // The history's °F has the reading's precision; °C is worked out from it, as the round does.
        const Point p { row.msecs, units == Units::Si ? (row.fahrenheit - 32) * 5 / 9 : row.fahrenheit };
        sensor.points.push_back(p);
        if (row.battery == "LOW")
            sensor.low.push_back(p);
        out.first = std::min(out.first, p.msecs);
        out.last = std::max(out.last, p.msecs);
        out.coldest = std::min(out.coldest, p.degrees);
        out.warmest = std::max(out.warmest, p.degrees);
    }
    *error = reader.error();
    if (!error->isEmpty())
        return false;
    // Sorting only now matters: the indices in `bySensor` point into `out.sensors` as appended,
    // and would go stale if it were reordered mid-read.
    std::sort(out.sensors.begin(), out.sensors.end(),
              [](const Sensor &a, const Sensor &b) { return a.label < b.label; });
    return true;
}

void inTimeOrder(std::vector<Point> &points)
{
    const auto earlier = [](const Point &a, const Point &b) { return a.msecs < b.msecs; };
    if (!std::is_sorted(points.begin(), points.end(), earlier))
        std::stable_sort(points.begin(), points.end(), earlier);
}

QList<QPointF> thin(std::vector<Point> &points, qint64 first, qint64 last, int width)
{
    inTimeOrder(points);
    QList<QPointF> out;
    // At most two points per interval come out, so the list never needs more than twice `width`,
    // nor more than the points there are.
    out.reserve(static_cast<qsizetype>(std::min(points.size(), size_t(2) * static_cast<size_t>(width))));
    const qint64 span = last - first + 1;
    // The +1 keeps `last` inside the final interval: with first 0, last 999 and width 10, the span
    // is 1000 and 999 maps to 999 * 10 / 1000 = 9, not 10.
    const auto interval = [&](const Point &p) { return (p.msecs - first) * width / span; };
    for (size_t i = 0; i < points.size();) {
        const qint64 at = interval(points[i]);
        size_t lowest = i;
        size_t highest = i;
        size_t j = i + 1;
        for (; j < points.size() && interval(points[j]) == at; ++j) {
            if (points[j].degrees < points[lowest].degrees)
                lowest = j;
            if (points[j].degrees > points[highest].degrees)
                highest = j;
        }
        // Appending the lowest and highest by their place in the sorted vector keeps them in time
        // order; one point alone in its interval is appended once.
        const size_t a = std::min(lowest, highest);
        const size_t b = std::max(lowest, highest);
        out.append(QPointF(static_cast<qreal>(points[a].msecs), points[a].degrees));
        if (b != a)
            out.append(QPointF(static_cast<qreal>(points[b].msecs), points[b].degrees));
        i = j;
    }
    return out;
}

} // namespace historypoints
