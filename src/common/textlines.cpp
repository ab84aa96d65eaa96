#include "textlines.h"

QByteArrayList splitCrLines(const QByteArray &data)
{
    QByteArrayList lines;
    forEachCrLine(data, [&](QByteArrayView line) {
        lines.append(line.toByteArray());
        return true;
    });
    return lines;
}
