#pragma once

#include "poll/output/prometheusfile.h"
#include "poll/output/readingoutput.h"

class QTextStream;

// --prometheus FILE: the node exporter's textfile, rewritten at the end of every round.
class PrometheusOutput : public ReadingOutput {
public:
    PrometheusOutput(const QString &path, const Limits &limits, QTextStream &err);

    void endRound(const RoundSummary &summary) override;

private:
    QString m_path;
    PrometheusFile m_file;
    QTextStream &m_err;
};
