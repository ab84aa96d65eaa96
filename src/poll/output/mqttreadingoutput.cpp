#include "poll/output/mqttreadingoutput.h"

MqttReadingOutput::MqttReadingOutput(const MqttSettings &settings, QTextStream &err) : m_mqtt(settings, err)
{
    if (!m_mqtt.start()) // it has said why; the readings go to the other outputs
        raiseStatus(exitcodes::kNotDelivered);
}

void MqttReadingOutput::beginRound(const QDateTime &)
{
    m_readings.clear();
}

void MqttReadingOutput::endRound(const RoundSummary &)
{
    if (m_mqtt.publish(m_readings) > 0)
        raiseStatus(exitcodes::kNotDelivered);
}

void MqttReadingOutput::endRun()
{
    if (m_mqtt.finish(kStallMs) > 0)
        raiseStatus(exitcodes::kNotDelivered);
}
