#pragma once

#include "poll/output/readingoutput.h"
#include "poll/readings/units.h"

#include <optional>

class QTextStream;

// The round's table on stdout, headed by the round's start, written when the round is done (its columns
// fit the widest entry); with an Alarm column when the run has limits, the temperatures in the run's units.
class TableOutput : public ReadingOutput {
public:
    TableOutput(QTextStream &out, bool alarms, std::optional<Units> units = std::nullopt)
        : m_out(out), m_alarms(alarms), m_units(units)
    {
    }

    void endRound(const RoundSummary &summary) override;

private:
    QTextStream &m_out;
    bool m_alarms;
    std::optional<Units> m_units;
    int m_rounds = 0;
};
