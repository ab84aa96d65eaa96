#pragma once

#include "reading.h"

#include <functional>

class CommandExchange;
struct SensorRecord;
struct TempTable;

// Which of a reading's two requests is under way, for the progress line.
enum class SensorRequest { Battery, Temperature };

// Reads one sensor through the controller on `port`, as the console's Update does: the battery request,
// then the temperature request, each with the console's exchange. A battery request that gets no reply
// ends the reading there; so does a port that cannot be opened. `started` is told each request.
Reading readSensor(CommandExchange &exchange, const SensorRecord &sensor, int port, const TempTable &table,
                   const std::function<void(SensorRequest)> &started = {});
