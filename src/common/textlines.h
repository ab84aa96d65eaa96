#pragma once

#include <QByteArrayList>
#include <QByteArrayView>

// Lines of a text file as the console reads them: a line runs up to a CR, and a LF right after that CR is
// skipped. The last line needs no line end; a line end at the very end does not start another line.
// `take` gets each line in turn and returns false to stop.
template<class Take>
void forEachCrLine(QByteArrayView data, Take &&take)
{
    qsizetype start = 0;
    const qsizetype n = data.size();
    while (start < n) {
        qsizetype cr = data.indexOf('\r', start);
        if (cr < 0)
            cr = n;
        if (!take(data.sliced(start, cr - start)))
            return;
        start = cr + 1;
        if (start < n && data[start] == '\n')
            ++start;
    }
}

QByteArrayList splitCrLines(const QByteArray &data);
