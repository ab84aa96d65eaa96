#pragma once

#include <QString>
#include <optional>

// How the console reads and writes numbers held in text: operator input, file fields and controller replies.
namespace numeric {

// The decimal number a text begins with: leading blanks skipped, optional sign, digits with an optional
// decimal point. 0 when the text begins with no number.
double leadingValue(const QString &text);

// Nearest 16-bit signed integer, halves to the even neighbour; nothing when the value does not fit.
std::optional<qint16> toInt16(double value);

// The leading number as a 16-bit integer, 0 when there is none or it does not fit (0 = not found).
qint16 leadingInt16(const QString &text);

// A text that is one number and nothing else (blanks around it allowed), as a 16-bit integer.
std::optional<qint16> wholeInt16(const QByteArray &text);

// A single-precision value as text: at most seven significant digits, no trailing zeros, '.' as the
// point, a leading blank for zero and positive values, a minus sign otherwise, no 0 before the point.
QString singleToText(float value);

// The last three characters of "00" followed by `text`, as a controller takes a unit or network ID: 7
// gives 007, 1234 gives 234.
QString threeDigits(const QString &text);

} // namespace numeric
