#pragma once

#include "sensors/temperaturetable.h"

#include <QColor>
#include <QString>

class QLabel;

inline const QColor kGrey(128, 128, 128);

// The colour of each shade of a reading on the window.
QColor shadeColour(TemperatureShade shade);
QColor fahrenheitColour(float fahrenheit);

// Shows the reading of a temperature reply's value in `lbltemperature` and keeps TempCelsius and
// TempFahrenheit. True when the reading was at or below 100 millivolts.
bool ShowTemperatureReading(const QString &valueText, QLabel *lbltemperature);
