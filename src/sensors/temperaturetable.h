#pragma once

#include <QString>
#include <vector>

class QIODevice;

// One row of the transfer table.
struct TempPoint {
    qint16 millivolts = 0;
    qint16 celsius = 0;
};

// The transfer table: millivolts falling and Celsius rising from row to row. Rows number from 1.
struct TempTable {
    bool exists = false; // false until a load has dimensioned it
    std::vector<TempPoint> rows;

    int size() const { return static_cast<int>(rows.size()); }
    const TempPoint &row(int i) const { return rows[i - 1]; }
};

// Reads `path` into `table`. A missing file, or one of three lines or fewer, leaves the table as it was;
// any other failure leaves the rows read before it filled and the rest zero.
bool loadTransferTable(const QString &path, TempTable &table);
// The same from an open device.
bool loadTransferTable(QIODevice &file, TempTable &table);

// Reads temptransfer.txt from the program's folder into the shared table.
bool LoadTemperatureTable();

// Which colour a reading is shown in; the window gives each its colour.
enum class TemperatureShade { Grey, Cold, Mild, Hot };

// What a reading shows in the temperature label.
struct TemperatureDisplay {
    QString caption;
    TemperatureShade shade = TemperatureShade::Grey; // grey: no value to show
    bool lowReading = false; // at or below 100 mV: no sensor reading to speak of
    bool scanned = false; // the table scan ran, so celsius and fahrenheit are new
    float celsius = 999;
    float fahrenheit = 999;
};

TemperatureDisplay convertMillivolts(double millivolts, const TempTable &table, bool tableLoaded);
double rawToMillivolts(const QString &valueText);
QString fahrenheitCaption(float fahrenheit);
TemperatureShade fahrenheitShade(float fahrenheit);
