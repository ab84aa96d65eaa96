#pragma once

#include <QString>
#include <functional>

class RequestStatus;

// Where the request sequence shows its readings: the main window's battery and temperature labels.
struct SensorPanel {
    std::function<void(bool low)> showBattery;
    // Shows the reading of a temperature reply's value; true when it was at or below 100 millivolts.
    std::function<bool(const QString &value)> showTemperature;
};

// Sends the sensor UnitIdText the requests ticked on `status` (battery, temperature, locator on, locator
// off, in that order) through the controller on ControllerPort, and shows their outcome. True when the
// sequence completed without a flagged failure. Hides `status` on every way out; the caller destroys it.
bool RunSensorRequests(RequestStatus &status, const SensorPanel &panel);
