/*
 * Reads numbers the way the forms do. leadingValue takes the number after leading spaces or tabs
 * and ignores the rest. wholeInt16 needs the trimmed text to be exactly one number. Both round to
 * 16 bits, halves to even, and give no value when the number is not finite or out of range.
 * singleToText writes a float with seven significant digits.
 */
#include "numeric.h"

#include <cmath>
#include <limits>

namespace numeric {

namespace {

    bool isBlank(QChar c)
    {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t');
    }

    // Length of the number at `from` (sign, digits, point, digits), 0 when there is none.
    template<class Text, class At> qsizetype numberLength(const Text &text, qsizetype from, At at)
    {
        qsizetype i = from;
        const qsizetype n = text.size();
        if (i < n && (at(i) == '+' || at(i) == '-'))
            ++i;
        qsizetype digits = 0;
        while (i < n && at(i) >= '0' && at(i) <= '9') {
            ++i;
            ++digits;
        }
        if (i < n && at(i) == '.') {
            ++i;
            while (i < n && at(i) >= '0' && at(i) <= '9') {
                ++i;
                ++digits;
            }
        }
        // A sign or point with no digit is no number: "+" and "-." give 0, while "5." and ".5"
        // count.
        return digits > 0 ? i - from : 0;
    }

    double parseNumber(const QByteArray &ascii)
    {
        bool ok = false;
        const double v = ascii.toDouble(&ok);
        if (ok)
            return v;
        // A well-formed number out of the double's range: too large when its whole part has more digits than
        // the largest double, else too small, which is 0.
        qsizetype i = (ascii.startsWith('-') || ascii.startsWith('+')) ? 1 : 0;
        // Skipping leading zeros keeps them out of the whole part's length, so "000…05" is judged
        // by its "5".
        while (i < ascii.size() && ascii[i] == '0')
            ++i;
        qsizetype whole = 0;
        while (i + whole < ascii.size() && ascii[i + whole] >= '0' && ascii[i + whole] <= '9')
            ++whole;
        // max_exponent10 is 308, so a whole part of 309 digits or more is above the double's
        // maximum. Example: "1" followed by 400 zeros gives infinity, while "0." followed by 400
        // zeros and a "1" has no whole digits and gives 0.
        if (whole <= std::numeric_limits<double>::max_exponent10)
            return 0.0;
        return ascii.startsWith('-') ? -std::numeric_limits<double>::infinity()
                                     : std::numeric_limits<double>::infinity();
    }

} // namespace

double leadingValue(const QString &text)
{
    qsizetype start = 0;
    while (start < text.size() && isBlank(text[start]))
        ++start;
    const qsizetype len = numberLength(text, start, [&](qsizetype i) { return text[i].unicode(); });
    // A text with no number, such as "abc" or " -x", reads as 0.
    return len ? parseNumber(text.mid(start, len).toLatin1()) : 0.0;
}

std::optional<qint16> toInt16(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double r = std::nearbyint(value); // default rounding: halves to even
    // 32767.5 rounds to 32768 and gives none; -32768.4 rounds to -32768 and is kept.
    if (r < std::numeric_limits<qint16>::min() || r > std::numeric_limits<qint16>::max())
        return std::nullopt;
    return static_cast<qint16>(r);
}

qint16 leadingInt16(const QString &text)
{
    return toInt16(leadingValue(text)).value_or(0);
}

std::optional<qint16> wholeInt16(const QByteArray &text)
{
    const QByteArray t = text.trimmed();
    const qsizetype len = numberLength(t, 0, [&](qsizetype i) { return t[i]; });
    // The number must fill the trimmed text: " 12 " passes, while "12x" and "" give none.
    if (len == 0 || len != t.size())
        return std::nullopt;
    return toInt16(parseNumber(t));
}

QString singleToText(float value)
{
    if (value == 0.0f)
        return QStringLiteral(" 0");
    // toUpper makes the exponent read "E". For 0.5f the text "0.5" becomes ".5" and is returned as
    // " .5"; -0.25f gives "-.25".
    QString s = QString::number(static_cast<double>(value), 'g', 7).toUpper();
    if (s.startsWith(QLatin1String("0.")))
        s.remove(0, 1);
    else if (s.startsWith(QLatin1String("-0.")))
        s.remove(1, 1);
    return value > 0 ? QLatin1Char(' ') + s : s;
}

QString threeDigits(const QString &text)
{
    // Pads on the left to three characters: "7" gives "007", and a longer text keeps its last
    // three, so "1234" gives "234".
    return (QStringLiteral("00") + text).right(3);
}

} // namespace numeric
