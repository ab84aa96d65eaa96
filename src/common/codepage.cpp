#include "codepage.h"

#include <algorithm>
#include <array>

namespace codepage {

namespace {

    // Bytes 0x80 to 0x9F of Windows-1252; 0 marks the undefined ones, which map to themselves.
    constexpr std::array<char16_t, 32> kHigh = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
    };

    char16_t toUnicode(uchar b)
    {
        if (b >= 0x80 && b <= 0x9F && kHigh[b - 0x80])
            return kHigh[b - 0x80];
        return b;
    }

    char toByte(char16_t c)
    {
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
            return static_cast<char>(c);
        for (int i = 0; i < 32; ++i) {
            if (kHigh[i] == c || (kHigh[i] == 0 && c == 0x80 + i))
                return static_cast<char>(0x80 + i);
        }
        return '?';
    }

} // namespace

bool decodesTo(QByteArrayView bytes, QStringView text)
{
    if (bytes.size() != text.size())
        return false;
    // From the end: texts that differ mostly differ there (numbered names, serial numbers).
    const char16_t *t = text.utf16();
    for (qsizetype i = bytes.size() - 1; i >= 0; --i) {
        if (toUnicode(static_cast<uchar>(bytes[i])) != t[i])
            return false;
    }
    return true;
}

QString decode(QByteArrayView bytes)
{
    // Text without bytes 0x80 to 0x9F reads as Latin-1, which Qt does in bulk.
    const auto special
        = [](char c) { return static_cast<uchar>(c) >= 0x80 && static_cast<uchar>(c) <= 0x9F; };
    if (std::none_of(bytes.begin(), bytes.end(), special))
        return QString::fromLatin1(bytes);
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        d[i] = QChar(toUnicode(static_cast<uchar>(bytes[i])));
    return out;
}

qsizetype encodeTo(char *d, QStringView text)
{
    qsizetype n = 0;
    const qsizetype size = text.size();
    const char16_t *c = text.utf16();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = c[i];
        if (u < 0x80) {
            d[n++] = static_cast<char>(u);
            continue;
        }
        if (QChar::isHighSurrogate(u) && i + 1 < size && QChar::isLowSurrogate(c[i + 1]))
            ++i; // one character outside the code page, one '?'
        d[n++] = toByte(u);
    }
    return n;
}

void encodeAppend(QByteArray &out, QStringView text)
{
    const qsizetype base = out.size();
    out.resize(base + text.size());
    out.truncate(base + encodeTo(out.data() + base, text));
}

QByteArray encode(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    encodeAppend(out, text);
    return out;
}

} // namespace codepage
