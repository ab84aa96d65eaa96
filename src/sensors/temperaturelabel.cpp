/*
 * Turns a temperature reply's value into the window's temperature label: the shared table converts
 * its millivolts, the shade picks the label's colour, and a scanned reading updates the shared
 * Celsius and Fahrenheit.
 */
#include "temperaturelabel.h"

#include "common/labelcolour.h"
#include "temperaturestate.h"

QColor shadeColour(TemperatureShade shade)
{
    switch (shade) {
    case TemperatureShade::Hot: return QColor(255, 0, 0);
    case TemperatureShade::Mild: return QColor(0, 128, 0);
    case TemperatureShade::Cold: return QColor(0, 0, 192);
    case TemperatureShade::Grey: break;
    }
    return kGrey;
}

QColor fahrenheitColour(float fahrenheit)
{
    return shadeColour(fahrenheitShade(fahrenheit));
}

bool ShowTemperatureReading(const QString &valueText, QLabel *lbltemperature)
{
    const TemperatureDisplay d
        = convertMillivolts(rawToMillivolts(valueText), globals::TempTable, globals::TempTableLoaded);
    // A reading at or below 100 mV skips the scan, so the last kept temperatures stay.
    if (d.scanned) {
        globals::TempCelsius = d.celsius;
        globals::TempFahrenheit = d.fahrenheit;
    }
    lbltemperature->setText(d.caption);
    setTextColour(lbltemperature, shadeColour(d.shade));
    return d.lowReading;
}
