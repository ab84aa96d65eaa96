#include "poll/output/prometheusoutput.h"

#include <QTextStream>

PrometheusOutput::PrometheusOutput(const QString &path, const Limits &limits, QTextStream &err)
    : m_path(path), m_file(path, limits), m_err(err)
{
}

void PrometheusOutput::beginRound(const QDateTime &) { m_readings.clear(); }

void PrometheusOutput::endRound(const RoundSummary &summary)
{
    QString why;
    if (m_file.write(m_readings, summary.start, summary.durationMs / 1000.0, &why))
        return;
    m_err << "kelvarn-poll: " << m_path << ": " << why << '\n';
    m_err.flush();
    raiseStatus(exitcodes::kBadUsage);
}
