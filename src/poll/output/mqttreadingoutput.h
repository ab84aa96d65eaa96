#pragma once

#include "poll/output/mqttoutput.h"
#include "poll/output/readingoutput.h"

// --mqtt: each round's readings published when the round is done. At the run's end the poller waits for
// the broker to take everything, as long as it keeps taking, then says "offline"; a sensor whose state did
// not get there makes the run's status kNotDelivered.
class MqttReadingOutput : public ReadingOutput {
public:
    // How long the broker may take no message at all before the run's end stops waiting for it.
    static constexpr int kStallMs = 10000;

    MqttReadingOutput(const MqttSettings &settings, QTextStream &err);

    void endRound(const RoundSummary &summary) override;
    void endRun() override;

    const MqttOutput &client() const { return m_mqtt; }

private:
    MqttOutput m_mqtt;
};
