/*
 * Lays the readings out as an aligned text table. Each reading becomes a fixed row of nine cells,
 * and empty cells turn into dashes. Columns are then dropped by the units and alarms asked for,
 * and each kept column is padded to its widest cell. Trailing blanks are cut from every line.
 */
#include "poll/output/readingtable.h"

#include "common/safetext.h"

#include <array>

namespace {

// The indexes below are positions in a Line and must follow the order in which lineOf and the
// header list the cells.
constexpr int kColumns = 9;
constexpr int kFahrenheit = 5;
constexpr int kCelsius = 6;
constexpr int kAlarm = 8;
using Line = std::array<QString, kColumns>;
// Only the two temperature columns are right-aligned, so their decimals line up.
constexpr std::array<bool, kColumns> kRightAligned
    = { false, false, false, false, false, true, true, false, false };

QString orDash(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("-") : safetext::replaced(text);
}

Line lineOf(const Reading &r)
{
    return { r.name,    r.uid,     r.nid,  r.port ? comName(r.port) : QString(), r.battery, r.fahrenheit,
             r.celsius, r.outcome, r.alarm };
}

} // namespace

QString readingTable(const std::vector<Reading> &readings, bool alarms, std::optional<Units> units)
{
    QList<int> columns;
    // An unset units keeps both temperature columns, Si drops °F, and Customary drops °C; the
    // Alarm column stays only when alarms is set.
    for (int c = 0; c < kColumns; ++c)
        if ((c != kFahrenheit || units != Units::Si) && (c != kCelsius || units != Units::Customary)
            && (c != kAlarm || alarms))
            columns.append(c);
    std::vector<Line> lines { { QStringLiteral("Name"), QStringLiteral("UID"), QStringLiteral("NID"),
                                QStringLiteral("Port"), QStringLiteral("Battery"), QStringLiteral("°F"),
                                QStringLiteral("°C"), QStringLiteral("Outcome"), QStringLiteral("Alarm") } };
    for (const Reading &r : readings) {
        Line line = lineOf(r);
        // Only the reading rows go through orDash; the header row is added before this loop and is
        // never replaced.
        for (QString &cell : line)
            cell = orDash(cell);
        lines.push_back(line);
    }
    // Widths count QString characters, so the header "°F" is 2 wide; a column is never narrower
    // than its header.
    std::array<qsizetype, kColumns> width {};
    for (const Line &line : lines)
        for (const int c : columns)
            width[c] = std::max(width[c], line[c].size());

    QString text;
    for (const Line &line : lines) {
        QString out;
        for (const int c : columns) {
            // Two blanks separate adjacent kept columns; none precede the first.
            if (!out.isEmpty())
                out += QStringLiteral("  ");
            out += kRightAligned[c] ? line[c].rightJustified(width[c]) : line[c].leftJustified(width[c]);
        }
        // The last column is left-aligned: no blanks at the line's end.
        while (out.endsWith(QLatin1Char(' ')))
            out.chop(1);
        text += out + QLatin1Char('\n');
    }
    return text;
}
