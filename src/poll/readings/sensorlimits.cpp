/*
 * Parses --limit texts into a sensor choice with optional low and high bounds, and judges good
 * readings against them. Limit::parse splits the text at its last colon, passes the left side to
 * SensorChoice::parse and the right side, cut at "..", to bound(). Limits keeps the limits in the
 * order added and searches them from the back, so a later limit for the same sensor overrides an
 * earlier one.
 */
#include "poll/readings/sensorlimits.h"

#include "common/safetext.h"

#include <QRegularExpression>

namespace {

// "95F", "-5C", "35.5 c".
std::optional<Limit::Bound> bound(const QString &text)
{
    // Accepts "5", "5." and ".5" with an optional sign, then F or C in either case, with spaces
    // allowed around both.
    static const QRegularExpression number(
        QStringLiteral("^\\s*([-+]?[0-9]+(?:\\.[0-9]*)?|[-+]?\\.[0-9]+)\\s*([FC])\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return Limit::Bound { m.captured(1).toDouble(),
                          m.captured(2).compare(QLatin1String("F"), Qt::CaseInsensitive) == 0 };
}

} // namespace

std::optional<Limit> Limit::parse(const QString &text, QString *why, const Origin &origin)
{
    const auto refuse = [&](const QString &reason) -> std::optional<Limit> {
        *why = origin.tell(QStringLiteral("--limit %1: %2").arg(safetext::shown(text), reason));
        return std::nullopt;
    };
    const QString form = QStringLiteral("not NAME:LOW..HIGH or NID:UID:LOW..HIGH, as \"Pump House:..95F\"");
    // The name may hold a colon itself: the range follows the last one.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return refuse(form);
    Limit limit;
    QString unused;
    // The choice's own message is dropped: a blank sensor and a missing ".." both get the same
    // form message. For "17:12:-5C..5C", the last colon is at index 5, "17:12" parses as NID 17
    // and UID 12, and the range is "-5C..5C".
    const auto sensor = SensorChoice::parse(text.left(colon), &unused, QStringLiteral("limit"), origin);
    const QString range = text.mid(colon + 1);
    const qsizetype dots = range.indexOf(QLatin1String(".."));
    if (!sensor || dots < 0)
        return refuse(form);
    limit.sensor = *sensor;
    const QString low = range.left(dots).trimmed();
    const QString high = range.mid(dots + 2).trimmed();
    if (low.isEmpty() && high.isEmpty())
        return refuse(QStringLiteral("give a lower bound, an upper bound or both"));
    for (const auto &[side, target] : { std::pair { low, &limit.low }, std::pair { high, &limit.high } }) {
        if (side.isEmpty())
            continue;
        *target = bound(side);
        if (!*target)
            return refuse(QStringLiteral("%1 is not a temperature with F or C after it, as 95F").arg(side));
    }
    // Bounds are compared in °C so that mixed units order correctly: "50F..5C" gives a low of 10
    // °C above a high of 5 °C and is refused.
    if (limit.low && limit.high && limit.low->celsius() > limit.high->celsius())
        return refuse(QStringLiteral("the lower bound is above the upper one"));
    return limit;
}

QString Limit::alarmFor(double fahrenheit, double celsius) const
{
    const auto in = [&](const Bound &b) { return b.fahrenheit ? fahrenheit : celsius; };
    // Only a reading strictly beyond a bound raises an alarm; a reading equal to it is within. The
    // low bound is tried first.
    if (low && in(*low) < low->value)
        return alarms::kTooCold;
    if (high && in(*high) > high->value)
        return alarms::kTooWarm;
    return {};
}

void Limits::add(const Limit &limit)
{
    m_limits.append(limit);
}

const Limit *Limits::of(const QString &name, const QString &nid, const QString &uid) const
{
    for (auto it = m_limits.crbegin(); it != m_limits.crend(); ++it)
        if (it->sensor.matches(name, nid, uid))
            return &*it;
    return nullptr;
}

void Limits::mark(Reading &reading) const
{
    // Cleared first so that a failed reading, or one without a limit, carries no alarm.
    reading.alarm.clear();
    const Limit *limit = of(reading);
    if (!limit || !reading.ok())
        return;
    bool fOk = false;
    bool cOk = false;
    const double f = reading.fahrenheit.toDouble(&fOk);
    const double c = reading.celsius.toDouble(&cOk);
    // An empty or non-numeric temperature text leaves the alarm empty.
    if (fOk && cOk)
        reading.alarm = limit->alarmFor(f, c);
}
