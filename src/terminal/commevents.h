#pragma once

#include <QString>

// What a port notification means to the terminal's operator.
namespace commevents {

enum class Kind { None, Data, Event, Error };

Kind kindOf(qint16 code);
// The text shown for an event or error code; empty for 1 and 2.
QString textOf(qint16 code);

// Title of the question asked about a line error.
inline QString errorQuestionTitle()
{
    return QStringLiteral("Click Cancel to quit, OK to ignore.");
}

} // namespace commevents
