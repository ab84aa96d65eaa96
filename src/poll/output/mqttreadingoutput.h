#pragma once

#include "poll/output/mqttoutput.h"
#include "poll/output/readingoutput.h"

#include <vector>

// --mqtt: each round's readings published when the round is done; at the run's end the poller waits a
// little for the broker to take them, then says "offline".
class MqttReadingOutput : public ReadingOutput
{
public:
    static constexpr int kFinishMs = 5000;

    MqttReadingOutput(const MqttSettings &settings, QTextStream &err);
    ~MqttReadingOutput() override;

    void beginRound(const QDateTime &start) override;
    void take(const Reading &r) override { m_readings.push_back(r); }
    void endRound(const RoundSummary &summary) override;

private:
    MqttOutput m_mqtt;
    std::vector<Reading> m_readings;
};
