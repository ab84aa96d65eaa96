#include "textlines.h"

QByteArrayList splitCrLines(const QByteArray &data)
{
    QByteArrayList lines;
    qsizetype start = 0;
    const qsizetype n = data.size();
    while (start < n) {
        qsizetype cr = data.indexOf('\r', start);
        if (cr < 0) {
            lines.append(data.mid(start));
            break;
        }
        lines.append(data.mid(start, cr - start));
        start = cr + 1;
        if (start < n && data[start] == '\n')
            ++start;
    }
    return lines;
}
