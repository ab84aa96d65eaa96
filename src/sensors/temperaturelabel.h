#pragma once

#include <QString>

class QLabel;

// Shows the reading of a temperature reply's value in `lbltemperature` and keeps TempCelsius and
// TempFahrenheit. True when the reading was at or below 100 millivolts.
bool ShowTemperatureReading(const QString &valueText, QLabel *lbltemperature);
