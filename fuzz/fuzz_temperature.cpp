// The temperature table reader and the conversion: a table that loads has one row per line after the
// three header lines; any reading converts to a caption whose shade follows its value, with Celsius
// no colder than a degree below the table's coldest row, or the grey 999 of "no value".
#include "fuzzcheck.h"
#include "sensors/temperaturetable.h"

#include <QBuffer>
#include <QColor>
#include <algorithm>
#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    TempTable table;
    const bool loaded = loadTransferTable(device, table);
    if (loaded) {
        FUZZ_CHECK(table.exists);
        FUZZ_CHECK(table.size() >= 1 && table.size() <= 32764);
    }
    if (!table.exists)
        return 0;
    // Readings taken from the input's own bytes, and the table's own millivolts.
    std::vector<double> readings = { 0, 100, 100.01, 2500, -5 };
    for (size_t i = 0; i + 1 < size && readings.size() < 16; i += 2)
        readings.push_back((data[i] << 8 | data[i + 1]) * 2500.0 / 65535.0);
    for (const TempPoint &p : table.rows)
        if (readings.size() < 32)
            readings.push_back(p.millivolts);
    int lowest = 32767, highest = -32768;
    for (const TempPoint &p : table.rows) {
        lowest = std::min<int>(lowest, p.celsius);
        highest = std::max<int>(highest, p.celsius);
    }
    for (double mv : readings) {
        const TemperatureDisplay d = convertMillivolts(mv, table, loaded);
        FUZZ_CHECK(!d.caption.isEmpty());
        if (mv <= 100.0) {
            FUZZ_CHECK(d.lowReading && d.caption == QLatin1String("999"));
            continue;
        }
        if (d.shade == TemperatureShade::Grey) { // no value to show
            FUZZ_CHECK(d.caption == QLatin1String(" 999"));
            continue;
        }
        FUZZ_CHECK(std::isfinite(d.celsius) && std::isfinite(d.fahrenheit));
        // The interpolation takes a degree from the warmer row's Celsius (rows are one degree apart).
        FUZZ_CHECK(d.celsius >= lowest - 1.01f && d.celsius <= highest + 0.01f);
        FUZZ_CHECK(d.shade == fahrenheitShade(d.fahrenheit));
    }
    return 0;
}
