#include "poll/output/influxoutput.h"

#include "common/numeric.h"
#include "common/safetext.h"

#include <QTextStream>
#include <cmath>

namespace {

// A string field: in double quotes, with its quotes and backslashes escaped. A line end would end the line,
// so control characters show as "?", as in the table.
QByteArray stringField(const QString &text)
{
    QByteArray out = "\"";
    for (const char c : safetext::replaced(text).toUtf8()) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

} // namespace

QByteArray InfluxOutput::line(const Reading &r)
{
    // The tags are the numbers the console reads the IDs as: always plain digits, which line protocol
    // carries without escapes (InfluxDB 1.x cannot take a tag value ending in a backslash at all).
    QByteArray line = "kelvarn,nid=" + QByteArray::number(numeric::leadingInt16(r.nid))
        + ",uid=" + QByteArray::number(numeric::leadingInt16(r.uid));
    QByteArrayList fields { "name=" + stringField(r.name), "outcome=" + stringField(r.outcome),
                            QByteArray("ok=") + (r.ok() ? "true" : "false") };
    if (r.port)
        fields += "port=" + stringField(comName(r.port));
    if (!r.battery.isEmpty())
        fields += "battery=" + stringField(r.battery);
    for (const auto &[key, text] :
         { std::pair { "fahrenheit", &r.fahrenheit }, std::pair { "celsius", &r.celsius } }) {
        bool isNumber = false;
        const double value = text->toDouble(&isNumber);
        if (isNumber && std::isfinite(value))
            fields += QByteArray(key) + '=' + QByteArray::number(value, 'g', 15);
    }
    if (!r.alarm.isEmpty())
        fields += "alarm=" + stringField(r.alarm);
    return line + ' ' + fields.join(',') + ' ' + QByteArray::number(r.time.toMSecsSinceEpoch() * 1000000);
}

void InfluxOutput::take(const Reading &r)
{
    m_out << QString::fromUtf8(line(r)) << '\n';
    m_out.flush(); // Telegraf's execd takes each line as it comes
}
