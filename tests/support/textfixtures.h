#pragma once

#include <QString>

// Texts for the tests of the terminal's received text.

// The text box's form of a text whose lines end in CR LF.
inline QString crlfPlain(const QString &text)
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return t;
}

// `n` letters, a to z over and over: text with no line ends.
inline QString filler(qsizetype n)
{
    QString s;
    s.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        s += QChar(char16_t('a' + i % 26));
    return s;
}
