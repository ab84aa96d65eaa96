#pragma once

#include "poll/readings/reading.h"
#include "poll/readings/sensorchoice.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// A sensor's limits, from --limit "Pump House:..95F", "Cold Store:-5C..5C" or "17:12:-5C..5C" (NID:UID):
// either bound may be left out, each number carries its unit (F or C). A good reading outside them is an
// alarm.
struct Limit {
    // A bound in the unit it was given in: a reading is held against it in the same unit, as shown, so
    // that 50.1 °F is above "..50F" even where its °C rounds to 10.0.
    struct Bound {
        double value = 0;
        bool fahrenheit = false;
        double celsius() const { return fahrenheit ? (value - 32) * 5 / 9 : value; }
    };

    SensorChoice sensor; // its registry name, or NID:UID
    std::optional<Bound> low;
    std::optional<Bound> high;

    // Parses one --limit; nothing, with `why` set, when the text is not a limit.
    static std::optional<Limit> parse(const QString &text, QString *why, const Origin &origin = {});
    // "too cold", "too warm", or empty within the limits.
    QString alarmFor(double fahrenheit, double celsius) const;
};

namespace alarms {
inline const QString kTooCold = QStringLiteral("too cold");
inline const QString kTooWarm = QStringLiteral("too warm");
} // namespace alarms

// The limits of a run, found by sensor name or NID:UID.
class Limits {
public:
    void add(const Limit &limit);
    // The limit of the sensor with this name and IDs; of several for it, the last given wins: the command
    // line's come after the config file's.
    const Limit *of(const QString &name, const QString &nid, const QString &uid) const;
    const Limit *of(const Reading &r) const { return of(r.name, r.nid, r.uid); }
    bool isEmpty() const { return m_limits.isEmpty(); }
    // Sets the alarm of a good reading that is outside its sensor's limits.
    void mark(Reading &reading) const;
    const QList<Limit> &all() const { return m_limits; }

private:
    QList<Limit> m_limits;
};
