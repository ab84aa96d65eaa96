#pragma once

#include <QDateTime>

// The connect clock's text.
namespace termclock {

// "hh:nn:ss" of the time between two instants taken as a time of day (wrapping after a full day), then
// one blank.
QString elapsedText(const QDateTime &from, const QDateTime &to);

} // namespace termclock
