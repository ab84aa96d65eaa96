#pragma once

#include "sensorrecord.h"

// The console's sensor registry, shared by its windows for the whole run.
namespace globals {

inline SensorTable Sensors;
inline qint16 SensorCount()
{
    return Sensors.count();
}
inline qint16 EditIndex = 0; // entry open in the editor, 0 while adding

} // namespace globals
