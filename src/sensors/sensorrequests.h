#pragma once

class frmconstat;
class QLabel;

// The main window's labels the request sequence writes.
struct SensorPanel
{
    QLabel *lblbatstat;
    QLabel *lbltemperature;
};

// Sends the sensor UnitIdText the requests ticked on `status` (battery, temperature, locator on, locator
// off, in that order) through the controller on ControllerPort, and shows their outcome. True when the
// sequence completed without a flagged failure. Hides `status` on every way out; the caller destroys it.
bool RunSensorRequests(frmconstat &status, const SensorPanel &panel);
