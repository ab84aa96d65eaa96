#pragma once

#include <QDateTime>
#include <functional>

// The terminal's clock: the local date and time, replaceable in tests so that the connect clock and the
// closing deadline can be tried without sleeping.
namespace termclock {

QDateTime now();
// nullptr goes back to the system clock.
void setForTests(std::function<QDateTime()> clock);

// "hh:nn:ss" of the time between two instants taken as a time of day (wrapping after a full day), then
// one blank.
QString elapsedText(const QDateTime &from, const QDateTime &to);

} // namespace termclock
