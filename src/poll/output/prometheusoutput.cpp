/*
 * Rewrites the Prometheus textfile at each round's end through PrometheusFile; a failed write is
 * reported on the error stream and raises this output's status to kBadUsage.
 */
#include "poll/output/prometheusoutput.h"

#include "poll/run/errorline.h"

#include <QTextStream>

PrometheusOutput::PrometheusOutput(const QString &path, const Limits &limits, QTextStream &err)
    : m_path(path), m_file(path, limits), m_err(err)
{
}

void PrometheusOutput::endRound(const RoundSummary &summary)
{
    QString why;
    if (m_file.write(summary.readings, summary.start, summary.durationMs / 1000.0, &why))
        return;
    errorLine(m_err, m_path + QStringLiteral(": ") + why);
    raiseStatus(exitcodes::kBadUsage);
}
