/*
 * Formats the time between two instants as hh:mm:ss and a blank.
 */
#include "clock.h"

namespace termclock {

QString elapsedText(const QDateTime &from, const QDateTime &to)
{
    constexpr qint64 kDay = 24 * 3600;
    // The double modulo keeps negative spans in range: −10 s gives 86390, "23:59:50 ".
    const qint64 seconds = ((from.secsTo(to) % kDay) + kDay) % kDay;
    return QTime(0, 0).addSecs(static_cast<int>(seconds)).toString(QStringLiteral("hh:mm:ss"))
        + QLatin1Char(' ');
}

} // namespace termclock
