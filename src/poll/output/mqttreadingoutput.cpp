#include "poll/output/mqttreadingoutput.h"

MqttReadingOutput::MqttReadingOutput(const MqttSettings &settings, QTextStream &err) : m_mqtt(settings, err)
{
    m_mqtt.start(); // a client that cannot be set up has said so; the readings go to the other outputs
}

MqttReadingOutput::~MqttReadingOutput() { m_mqtt.finish(kFinishMs); }

void MqttReadingOutput::beginRound(const QDateTime &) { m_readings.clear(); }

void MqttReadingOutput::endRound(const RoundSummary &) { m_mqtt.publish(m_readings); }
