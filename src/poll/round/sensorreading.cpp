#include "poll/round/sensorreading.h"

#include "common/codepage.h"
#include "common/numeric.h"
#include "registry/sensorrecord.h"
#include "sensors/temperaturetable.h"

namespace sensorreading {

namespace {

bool isOk(const QString &result) { return result.startsWith(QLatin1String("OK")); }
QString valueOf(const QString &result) { return result.section(QLatin1Char('\t'), 1); }
QString failure(const QString &result)
{
    return result == QLatin1String("NR") ? outcomes::kNoReply : outcomes::kRefused;
}

} // namespace

QByteArray command(const SensorRecord &sensor, SensorRequest request)
{
    return codepage::encode(QStringLiteral("AT#I") + numeric::threeDigits(sensor.uid))
        + (request == SensorRequest::Battery ? "D0?" : "A0?");
}

Reading begin(const SensorRecord &sensor, int port)
{
    Reading r;
    r.name = sensor.sname;
    r.uid = sensor.uid;
    r.nid = sensor.nid;
    r.port = port;
    return r;
}

bool takeBattery(Reading &r, const QString &result)
{
    if (isOk(result)) {
        r.battery = numeric::leadingValue(valueOf(result)) == 1 ? QStringLiteral("LOW") : QStringLiteral("OK");
        return true;
    }
    r.outcome = failure(result);
    return r.outcome == outcomes::kRefused;
}

void takeTemperature(Reading &r, const QString &result, const TempTable &table)
{
    if (!isOk(result)) {
        if (r.outcome.isEmpty())
            r.outcome = failure(result);
        return;
    }
    const TemperatureDisplay d = convertMillivolts(rawToMillivolts(valueOf(result)), table, table.exists);
    if (d.lowReading || d.fahrenheit == 999) {
        if (r.outcome.isEmpty())
            r.outcome = d.lowReading ? outcomes::kNoReading : outcomes::kOutOfRange;
        return;
    }
    r.fahrenheit = fahrenheitCaption(d.fahrenheit).trimmed();
    r.celsius = fahrenheitCaption(d.celsius).trimmed(); // the same one-decimal form
    if (r.outcome.isEmpty())
        r.outcome = outcomes::kOk;
}

} // namespace sensorreading
