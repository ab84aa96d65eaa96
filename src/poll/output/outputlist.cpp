#include "poll/output/outputlist.h"

#include "poll/output/csvoutput.h"
#include "poll/output/jsonoutput.h"
#include "poll/output/mqttreadingoutput.h"
#include "poll/output/prometheusoutput.h"
#include "poll/output/servicestatus.h"
#include "poll/output/tableoutput.h"

ReadingOutputs outputsFor(const PollSettings &settings, QTextStream &out, QTextStream &err)
{
    ReadingOutputs outputs;
    const OutputSettings &o = settings.outputs;
    if (o.format == OutputSettings::Format::Json)
        outputs.push_back(std::make_unique<JsonOutput>(out));
    else
        outputs.push_back(std::make_unique<TableOutput>(out, !o.limits.isEmpty()));
    if (!settings.csvPath.isEmpty())
        outputs.push_back(std::make_unique<CsvOutput>(settings.csvPath, settings.byteOrderMark, err));
    if (!o.prometheusPath.isEmpty())
        outputs.push_back(std::make_unique<PrometheusOutput>(o.prometheusPath, o.limits, err));
    if (o.mqtt) {
        MqttSettings mqtt = *o.mqtt;
        // Three missed rounds make a sensor unavailable in Home Assistant: one late round does not.
        if (settings.everyMs > 0)
            mqtt.expireAfterSeconds = int((3 * settings.everyMs + 999) / 1000);
        outputs.push_back(std::make_unique<MqttReadingOutput>(mqtt, err));
    }
    outputs.push_back(std::make_unique<ServiceStatus>()); // last: it sums up the round the others took
    return outputs;
}
