#pragma once

#include <QByteArrayList>

// Lines of a text file as the console reads them: a line runs up to a CR, and a LF right after that CR is
// skipped. The last line needs no line end; a line end at the very end does not start another line.
QByteArrayList splitCrLines(const QByteArray &data);
