#include "clock.h"

namespace termclock {

namespace {
    std::function<QDateTime()> & override()
    {
        static std::function<QDateTime()> f;
        return f;
    }
} // namespace

QDateTime now()
{
    return override() ? override()() : QDateTime::currentDateTime();
}

void setForTests(std::function<QDateTime()> clock)
{
    override() = std::move(clock);
}

QString elapsedText(const QDateTime &from, const QDateTime &to)
{
    constexpr qint64 kDay = 24 * 3600;
    const qint64 seconds = ((from.secsTo(to) % kDay) + kDay) % kDay;
    return QTime(0, 0).addSecs(static_cast<int>(seconds)).toString(QStringLiteral("hh:mm:ss"))
        + QLatin1Char(' ');
}

} // namespace termclock
