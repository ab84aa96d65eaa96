#pragma once

#include "poll/output/readingoutput.h"
#include "poll/round/units.h"

#include <optional>
#include <vector>

class QTextStream;

// The round's table on stdout, headed by the round's start, written when the round is done (its columns
// fit the widest entry); with an Alarm column when the run has limits, the temperatures in the run's units.
class TableOutput : public ReadingOutput
{
public:
    TableOutput(QTextStream &out, bool alarms, std::optional<Units> units = std::nullopt)
        : m_out(out), m_alarms(alarms), m_units(units)
    {
    }

    void beginRound(const QDateTime &start) override;
    void take(const Reading &r) override { m_readings.push_back(r); }
    void endRound(const RoundSummary &summary) override;

private:
    QTextStream &m_out;
    bool m_alarms;
    std::optional<Units> m_units;
    QDateTime m_start;
    std::vector<Reading> m_readings;
    int m_rounds = 0;
};
