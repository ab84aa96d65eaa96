#pragma once

#include "poll/readings/reading.h"

#include <QByteArray>
#include <QString>

struct ExchangeResult;
struct SensorRecord;
struct TempTable;

// Which of a reading's two requests is under way, for the progress line.
enum class SensorRequest { Battery, Temperature };

// A reading built as the console's Update builds it from the results of its two requests: the battery
// request, then the temperature request.
namespace sensorreading {

QByteArray command(const SensorRecord &sensor, SensorRequest request);
// The reading before any request: the sensor's names and the controller's port.
Reading begin(const SensorRecord &sensor, int port);
// Takes the battery request's result; false when the reading ends there (no reply: the console stops too).
bool takeBattery(Reading &r, const ExchangeResult &result);
// Takes the temperature request's result; the reading is then complete.
void takeTemperature(Reading &r, const ExchangeResult &result, const TempTable &table);

} // namespace sensorreading
