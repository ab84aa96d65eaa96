/*
 * Builds one sensor's reading from the results of its two exchanges, battery then temperature,
 * without sending anything itself. command gives the bytes to send, begin gives the empty reading,
 * and the two take functions fill it in that order.
 */
#include "poll/round/sensorreading.h"

#include "common/codepage.h"
#include "common/numeric.h"
#include "controller/exchangeresult.h"
#include "registry/sensorrecord.h"
#include "sensors/temperaturetable.h"

namespace sensorreading {

namespace {

    QString valueOf(const ExchangeResult &result)
    {
        return codepage::decode(result.value);
    }
    QString failure(const ExchangeResult &result)
    {
        // Any result that is neither accepted nor NoReply counts as a refusal.
        return result.outcome == ExchangeResult::Outcome::NoReply ? outcomes::kNoReply : outcomes::kRefused;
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

bool takeBattery(Reading &r, const ExchangeResult &result)
{
    if (result.accepted()) {
        r.battery
            = numeric::leadingValue(valueOf(result)) == 1 ? QStringLiteral("LOW") : QStringLiteral("OK");
        return true;
    }
    r.outcome = failure(result);
    // A refused battery request still lets the temperature be asked; a NoReply ends the reading
    // here.
    return r.outcome == outcomes::kRefused;
}

void takeTemperature(Reading &r, const ExchangeResult &result, const TempTable &table)
{
    if (!result.accepted()) {
        // An outcome already set by the battery step, such as a refusal, is kept over a later one.
        if (r.outcome.isEmpty())
            r.outcome = failure(result);
        return;
    }
    const TemperatureDisplay d = convertMillivolts(rawToMillivolts(valueOf(result)), table, table.exists);
    // A Fahrenheit of 999 is reported as out of range, and a low reading as no reading; neither
    // fills the temperature fields.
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
