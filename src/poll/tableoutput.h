#pragma once

#include "readingoutput.h"

#include <vector>

class QTextStream;

// The round's table on stdout, headed by the round's start, written when the round is done (its columns
// fit the widest entry).
class TableOutput : public ReadingOutput
{
public:
    explicit TableOutput(QTextStream &out) : m_out(out) { }

    void beginRound(const QDateTime &start) override;
    void take(const Reading &r) override { m_readings.push_back(r); }
    void endRound(const RoundSummary &summary) override;

private:
    QTextStream &m_out;
    QDateTime m_start;
    std::vector<Reading> m_readings;
    int m_rounds = 0;
};
