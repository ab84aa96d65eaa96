#include "poll/output/mqttreadingoutput.h"

MqttReadingOutput::MqttReadingOutput(const MqttSettings &settings, QTextStream &err) : m_mqtt(settings, err)
{
    if (!m_mqtt.start()) // it has said why; the readings go to the other outputs
        raiseStatus(exitcodes::kNotDelivered);
}

void MqttReadingOutput::endRound(const RoundSummary &summary)
{
    if (m_mqtt.publish(summary.readings, &summary.registry) > 0)
        raiseStatus(exitcodes::kNotDelivered);
}

void MqttReadingOutput::endRun()
{
    if (m_mqtt.finish(kStallMs) > 0)
        raiseStatus(exitcodes::kNotDelivered);
}
