#include "temperaturetable.h"

#include "common/appfolder.h"
#include "common/numeric.h"
#include "common/textlines.h"
#include "temperaturestate.h"

#include <QFile>
#include <QIODevice>
#include <cmath>

namespace {
constexpr int kHeaderLines = 3;
constexpr int kMaxLines = 32767; // the line count is a 16-bit number
constexpr qsizetype kMaxLineLength = 64 * 1024; // far beyond any row of two numbers
} // namespace

bool loadTransferTable(const QString &path, TempTable &table)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    return loadTransferTable(file, table);
}

bool loadTransferTable(QIODevice &file, TempTable &table)
{
    // Read a line at a time and stop at the first line past the limit: a huge file costs no more memory
    // or time than a full table.
    std::vector<TempPoint> rows;
    LineReader reader(file, kMaxLineLength);
    int count = 0;
    bool rowsOk = true;
    for (QByteArray line; reader.next(line);) {
        if (++count > kMaxLines)
            return false;
        if (count <= kHeaderLines || !rowsOk)
            continue;
        const qsizetype tab = line.indexOf('\t');
        const auto mv = tab < 0 ? std::nullopt : numeric::wholeInt16(line.left(tab));
        const auto c = tab < 0 ? std::nullopt : numeric::wholeInt16(line.mid(tab + 1));
        if (!mv || !c)
            rowsOk = false; // the limit is still checked on the lines that follow
        else
            rows.push_back({ *mv, *c });
    }
    if (reader.failed() || count <= kHeaderLines)
        return false;
    table.exists = true;
    rows.resize(count - kHeaderLines); // a failed row and those after it stay zero
    table.rows = std::move(rows);
    return rowsOk;
}

bool LoadTemperatureTable()
{
    return loadTransferTable(appfolder::file(QStringLiteral("temptransfer.txt")), globals::TempTable);
}

double rawToMillivolts(const QString &valueText)
{
    const double raw = numeric::leadingValue(valueText);
    return raw * 2500.0 / 4095.0;
}

QString fahrenheitCaption(float fahrenheit)
{
    QString text = numeric::singleToText(fahrenheit);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point >= 0)
        text.truncate(point + 2);
    return text;
}

TemperatureShade fahrenheitShade(float fahrenheit)
{
    const double whole = std::floor(fahrenheit);
    if (whole >= 90)
        return TemperatureShade::Hot;
    if (whole > 40)
        return TemperatureShade::Mild;
    return TemperatureShade::Cold;
}

TemperatureDisplay convertMillivolts(double millivolts, const TempTable &table, bool tableLoaded)
{
    TemperatureDisplay d;
    if (millivolts <= 100.0) {
        d.caption = QStringLiteral("999");
        d.lowReading = true;
        return d;
    }
    d.scanned = true;

    // A table that failed to load, and a reading colder than its last row, have no row pair to
    // interpolate: both show the out-of-range 999.
    int found = 0;
    if (tableLoaded && table.exists) {
        for (int i = table.size(); i >= 1; --i) {
            if (table.row(i).millivolts > millivolts) {
                found = i;
                break;
            }
        }
    }
    if (found == 0 || found == table.size()) {
        d.caption = fahrenheitCaption(999.0f);
        return d;
    }

    const TempPoint &row = table.row(found);
    const TempPoint &next = table.row(found + 1);
    const float difference = static_cast<float>(millivolts - next.millivolts);
    const int span = row.millivolts - next.millivolts; // positive: row i+1 is at or below the reading
    const float fraction = difference / static_cast<float>(span);
    const float celsius = static_cast<float>(next.celsius) - fraction;
    float f = celsius * 9.0f;
    f = f / 5.0f;
    f = f + 32.0f;
    d.celsius = celsius;
    d.fahrenheit = f;
    d.caption = fahrenheitCaption(f);
    d.shade = fahrenheitShade(f);
    return d;
}
