/*
 * Builds a run's outputs in the order they are fed. Exactly one writes to stdout (JSON, Influx, or
 * else the table), followed by CSV, Prometheus and MQTT when their settings ask for them.
 * ServiceStatus always comes last.
 */
#include "poll/output/outputlist.h"

#include "poll/output/csvoutput.h"
#include "poll/output/influxoutput.h"
#include "poll/output/jsonoutput.h"
#include "poll/output/mqttreadingoutput.h"
#include "poll/output/prometheusoutput.h"
#include "poll/output/servicestatus.h"
#include "poll/output/tableoutput.h"

ReadingOutputs outputsFor(const OutputSettings &o, QTextStream &out, QTextStream &err)
{
    ReadingOutputs outputs;
    if (o.format == OutputSettings::Format::Json)
        outputs.push_back(std::make_unique<JsonOutput>(out));
    else if (o.format == OutputSettings::Format::Influx)
        outputs.push_back(std::make_unique<InfluxOutput>(out));
    else
        outputs.push_back(std::make_unique<TableOutput>(out, !o.limits.isEmpty(), o.units));
    if (!o.csvPath.isEmpty())
        outputs.push_back(std::make_unique<CsvOutput>(o.csvPath, o.byteOrderMark, err));
    if (!o.prometheusPath.isEmpty())
        outputs.push_back(std::make_unique<PrometheusOutput>(o.prometheusPath, o.limits, err));
    if (o.mqtt) {
        // A copy, so the run's own settings keep their MQTT entry unchanged.
        MqttSettings mqtt = *o.mqtt;
        mqtt.units = o.units.value_or(Units::Customary); // the console's °F unless the run says otherwise
        outputs.push_back(std::make_unique<MqttReadingOutput>(mqtt, err));
    }
    outputs.push_back(std::make_unique<ServiceStatus>()); // last: it sums up the round the others took
    return outputs;
}
