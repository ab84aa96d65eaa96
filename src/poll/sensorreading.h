#pragma once

#include "reading.h"

class CommandExchange;
struct SensorRecord;
struct TempTable;

// Reads one sensor through the controller on `port`, as the console's Update does: the battery request,
// then the temperature request, each with the console's exchange. A battery request that gets no reply
// ends the reading there; so does a port that cannot be opened.
Reading readSensor(CommandExchange &exchange, const SensorRecord &sensor, int port, const TempTable &table);

// Which of the two requests is under way, for the progress line.
enum class SensorRequest { Battery, Temperature };
