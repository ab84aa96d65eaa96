#include "poll/output/csvoutput.h"

#include "poll/run/errorline.h"

#include <QFileInfo>

void CsvOutput::failed(const QString &why)
{
    errorLine(m_err, m_path + QStringLiteral(": ") + why);
    raiseStatus(exitcodes::kBadUsage);
    m_writer.close(); // one line about it is enough
}

void CsvOutput::beginRound(const QDateTime &start)
{
    (void)start;
    // A FIFO or a device would take the rows and lose them, or hold the round in a write.
    const QFileInfo file(m_path);
    if (file.exists() && !file.isFile())
        return failed(QStringLiteral("not a regular file"));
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
