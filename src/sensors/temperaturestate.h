#pragma once

#include "temperaturetable.h"

// The console's temperature transfer table and the last conversion.
namespace globals {

inline ::TempTable TempTable;
inline bool TempTableLoaded = false;
inline float TempCelsius = 0;
inline float TempFahrenheit = 0;

} // namespace globals
