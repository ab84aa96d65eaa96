#include "poll/output/tableoutput.h"

#include "poll/history/history.h"
#include "poll/output/readingtable.h"

#include <QTextStream>

void TableOutput::endRound(const RoundSummary &summary)
{
    if (m_rounds++ > 0)
        m_out << '\n';
    // A log of many rounds (cron's mail, a journal) tells them apart.
    m_out << "Round of " << history::isoTime(summary.start) << '\n'
          << readingTable(summary.readings, m_alarms, m_units);
    m_out.flush();
}
