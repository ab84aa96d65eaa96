/*
 * Reads one sensor through a blocking exchange on its controller's port: the battery request
 * first, then the temperature request, turning each reply string into the reading's fields and
 * outcome. The started callback, when given, is told before each request so that a progress line
 * can follow.
 */
#include "sensorreading.h"

#include "common/codepage.h"
#include "common/numeric.h"
#include "link/commandexchange.h"
#include "registry/sensorrecord.h"
#include "sensors/temperaturetable.h"

namespace {

bool isOk(const QString &result) { return result.startsWith(QLatin1String("OK")); }
// The value is everything after the first tab of the reply, e.g. "OK\t1" gives "1".
QString valueOf(const QString &result) { return result.section(QLatin1Char('\t'), 1); }

// The outcome of an exchange that did not end in OK.
QString failure(const QString &result, const CommandExchange &exchange, int port)
{
    if (result == QLatin1String("NR"))
        return outcomes::kNoReply;
    // A reply that is neither OK nor NR is put down to the port when the exchange recorded an open
    // failure, and to the controller refusing otherwise.
    if (!exchange.openFailure.text.isEmpty())
        return exchange.openFailure.inUse ? outcomes::inUse(port) : outcomes::portFailed(port);
    return outcomes::kRefused;
}

} // namespace

Reading readSensor(CommandExchange &exchange, const SensorRecord &sensor, int port, const TempTable &table,
                   const std::function<void(SensorRequest)> &started)
{
    Reading r;
    r.name = sensor.sname;
    r.uid = sensor.uid;
    r.nid = sensor.nid;
    r.port = port;
    // Both requests share this prefix with the unit as three digits; only the suffix differs.
    const QByteArray unit = codepage::encode(QStringLiteral("AT#I") + numeric::threeDigits(sensor.uid));

    if (started)
        started(SensorRequest::Battery);
    const QString battery = exchange.send(static_cast<qint16>(port), unit + "D0?");
    if (isOk(battery)) {
        r.battery = numeric::leadingValue(valueOf(battery)) == 1 ? QStringLiteral("LOW") : QStringLiteral("OK");
    } else {
        r.outcome = failure(battery, exchange, port);
        // No reply, or no port: the console stops there too.
        if (r.outcome != outcomes::kRefused)
            return r;
    }

    if (started)
        started(SensorRequest::Temperature);
    const QString temperature = exchange.send(static_cast<qint16>(port), unit + "A0?");
    if (!isOk(temperature)) {
        // A battery refusal has already set the outcome, and it is kept.
        if (r.outcome.isEmpty())
            r.outcome = failure(temperature, exchange, port);
        return r;
    }
    const TemperatureDisplay d = convertMillivolts(rawToMillivolts(valueOf(temperature)), table, table.exists);
    if (d.lowReading || d.fahrenheit == 999) {
        if (r.outcome.isEmpty())
            r.outcome = d.lowReading ? outcomes::kNoReading : outcomes::kOutOfRange;
        return r;
    }
    r.fahrenheit = fahrenheitCaption(d.fahrenheit).trimmed();
    r.celsius = fahrenheitCaption(d.celsius).trimmed(); // the same one-decimal form
    if (r.outcome.isEmpty())
        r.outcome = outcomes::kOk;
    return r;
}
