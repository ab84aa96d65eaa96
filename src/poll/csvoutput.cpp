/*
 * Writes each round's readings to a CSV file through m_writer, which is opened when the round
 * begins and closed when it ends. The first failure writes one error line, raises the exit status
 * and closes the writer, so take skips the rest of the round.
 */
#include "csvoutput.h"

#include "errorline.h"

void CsvOutput::failed(const QString &why)
{
    errorLine(m_err, m_path + QStringLiteral(": ") + why);
    raiseStatus(exitcodes::kBadUsage);
    m_writer.close(); // one line about it is enough
}

void CsvOutput::beginRound(const QDateTime &start)
{
    (void)start;
    QString why;
    if (!m_writer.open(m_path, &why, m_byteOrderMark))
        failed(why);
}

void CsvOutput::take(const Reading &r)
{
    QString why;
    if (m_writer.isOpen() && !m_writer.append(r, &why))
        failed(why);
}

void CsvOutput::endRound(const RoundSummary &summary)
{
    (void)summary;
    m_writer.close();
}
