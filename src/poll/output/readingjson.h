#pragma once

#include "poll/readings/reading.h"

#include <QByteArray>
#include <QJsonObject>

// A reading as one JSON object: the line of --format json and the MQTT state message. Numbers are
// numbers; what a reading does not have is null.
namespace readingjson {

QJsonObject object(const Reading &r);
QByteArray line(const Reading &r); // compact, without a line end

} // namespace readingjson
