#pragma once

#include "terminal/showreceivedtext.h"

#include <QByteArray>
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

// True when every line end of `t` is CR LF: no CR alone, no LF alone.
inline bool linesEndInCrLf(const QString &t)
{
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] == QLatin1Char('\r') && (i + 1 >= t.size() || t[i + 1] != QLatin1Char('\n')))
            return false;
        if (t[i] == QLatin1Char('\n') && (i == 0 || t[i - 1] != QLatin1Char('\r')))
            return false;
    }
    return true;
}

// A log that keeps what it is given.
class KeptLog : public LogSink {
public:
    bool isOpen() const override { return true; }
    void write(const QByteArray &bytes) override { kept += bytes; }
    bool retryWrite(const QString &) override { return false; }
    void closeLog() override { }
    QByteArray kept;
};
