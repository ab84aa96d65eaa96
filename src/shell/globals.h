#pragma once

#include "registry/sensorrecord.h"
#include "sensors/temperaturetable.h"

#include <QString>

// State shared by the console's windows for the whole run.
namespace globals {

// Sensor registry
inline SensorTable Sensors;
inline qint16 SensorCount() { return Sensors.count(); }
inline qint16 EditIndex = 0; // entry open in the editor, 0 while adding

// Temperature transfer table
inline ::TempTable TempTable;
inline bool TempTableLoaded = false;
inline float TempCelsius = 0;
inline float TempFahrenheit = 0;

// Selected controller and sensor for the request sequence
inline qint16 ControllerNID = 0;
inline qint16 ControllerPort = 0;
inline QString UnitIdText = QStringLiteral("0");

// Raised by the status window's Cancel, cleared when that window is created
inline bool CancelRequest = false;

// True while a scan or a request sequence owns the controller link; commands that would use it meanwhile
// are refused quietly.
inline bool LinkBusy = false;

} // namespace globals
