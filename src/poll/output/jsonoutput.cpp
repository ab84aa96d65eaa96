#include "poll/output/jsonoutput.h"

#include "poll/output/readingjson.h"

#include <QTextStream>

void JsonOutput::take(const Reading &r)
{
    m_out << QString::fromUtf8(readingjson::line(r)) << '\n';
    m_out.flush(); // a consumer reading the pipe gets each line as it is made
}
