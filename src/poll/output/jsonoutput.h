#pragma once

#include "poll/output/readingoutput.h"

class QTextStream;

// --format json: one JSON object per reading on stdout, written as each reading is in, for jq, Node-RED
// and Telegraf.
class JsonOutput : public ReadingOutput {
public:
    explicit JsonOutput(QTextStream &out) : m_out(out) { }
    void take(const Reading &r) override;

private:
    QTextStream &m_out;
};
