#include "temperaturelabel.h"

#include "common/labelcolour.h"
#include "temperaturestate.h"

bool ShowTemperatureReading(const QString &valueText, QLabel *lbltemperature)
{
    const TemperatureDisplay d
        = convertMillivolts(rawToMillivolts(valueText), globals::TempTable, globals::TempTableLoaded);
    if (d.scanned) {
        globals::TempCelsius = d.celsius;
        globals::TempFahrenheit = d.fahrenheit;
    }
    lbltemperature->setText(d.caption);
    setTextColour(lbltemperature, d.colour);
    return d.lowReading;
}
