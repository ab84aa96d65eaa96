#include "poll/output/tableoutput.h"

#include "poll/history/history.h"
#include "poll/output/readingtable.h"

#include <QTextStream>

void TableOutput::beginRound(const QDateTime &start)
{
    m_start = start;
    m_readings.clear();
}

void TableOutput::endRound(const RoundSummary &summary)
{
    (void)summary;
    if (m_rounds++ > 0)
        m_out << '\n';
    // A log of many rounds (cron's mail, a journal) tells them apart.
    m_out << "Round of " << history::isoTime(m_start) << '\n' << readingTable(m_readings, m_alarms, m_units);
    m_out.flush();
    m_readings.clear();
}
