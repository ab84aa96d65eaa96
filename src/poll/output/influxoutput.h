#pragma once

#include "poll/output/readingoutput.h"

#include <QByteArray>

class QTextStream;

// --format influx: InfluxDB's line protocol on stdout, one line per reading as each is in, for Telegraf's
// exec and execd inputs. Measurement "kelvarn", tagged by the sensor's NID and UID (the series stays when it
// is renamed); its name, outcome, whether it was read (ok), port, battery, temperatures and alarm are
// fields, those it does not have left out; the reading's time in nanoseconds.
class InfluxOutput : public ReadingOutput {
public:
    explicit InfluxOutput(QTextStream &out) : m_out(out) { }
    void take(const Reading &r) override;

    // One reading's line, without its line end.
    static QByteArray line(const Reading &r);

private:
    QTextStream &m_out;
};
