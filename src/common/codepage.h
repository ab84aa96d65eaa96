#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The console's 8-bit text: Windows-1252, where the registry files come from. The five byte values that
// code page leaves undefined map to the C1 control characters of the same number, so every byte decodes
// to one character and back: a file loaded and saved again without an edit stays byte-identical.
// A typed character the code page cannot hold is written as '?'.
namespace codepage {

QString decode(QByteArrayView bytes);
// Whether `bytes` decode to exactly `text`, without making the text.
bool decodesTo(QByteArrayView bytes, QStringView text);
QByteArray encode(QStringView text);
// Writes the encoded text to `d`, which has room for text.size() bytes; gives the bytes written.
qsizetype encodeTo(char *d, QStringView text);
// Appends the encoded text to `out`.
void encodeAppend(QByteArray &out, QStringView text);

} // namespace codepage
