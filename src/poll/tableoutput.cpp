/*
 * Gathers a round's readings and prints them as one table when the round ends, with a blank line
 * between rounds.
 */
#include "tableoutput.h"

#include "readingtable.h"

#include <QTextStream>

void TableOutput::beginRound(const QDateTime &start)
{
    (void)start;
    m_readings.clear();
}

void TableOutput::endRound(const RoundSummary &summary)
{
    (void)summary;
    if (m_rounds++ > 0)
        m_out << '\n';
    m_out << readingTable(m_readings, m_alarms);
    m_out.flush();
    m_readings.clear();
}
