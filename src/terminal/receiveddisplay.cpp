#include "receiveddisplay.h"

#include "common/codepage.h"
#include "textarea.h"

namespace {

constexpr int kHexPerLine = 16;

bool endsLine(const TextArea &area) // empty, or its last line ended
{
    const qsizetype n = area.length();
    return n == 0 || (n >= 2 && area.at(n - 2) == QLatin1Char('\r') && area.at(n - 1) == QLatin1Char('\n'));
}

} // namespace

void ReceivedDisplay::setOptions(DisplayOptions options)
{
    if (options.timestamps != m_options.timestamps || options.hex != m_options.hex) {
        m_breakFirst = true;
        m_hexColumn = 0;
    }
    m_options = options;
}

void ReceivedDisplay::show(TextArea &area, const QByteArray &bytes, LogSink *log)
{
    if (!m_options.timestamps && !m_options.hex) {
        if (m_breakFirst && !bytes.isEmpty() && !endsLine(area))
            area.replaceTail(0, QStringLiteral("\r\n"));
        m_breakFirst = false;
        ShowReceivedText(area, codepage::decode(bytes), log);
        return;
    }

    receivedtext::keepWithinBound(area);
    // The log takes what it takes with the options off; a backspace at the head of the data does not reach
    // back into the area here, where the last characters may be a time or hex digits.
    const QString text = receivedtext::cleaned(codepage::decode(bytes));
    QString shown = m_options.hex ? inHex(bytes) : stamped(area, text);
    if (m_breakFirst && !shown.isEmpty()) {
        if (!endsLine(area))
            shown.prepend(QStringLiteral("\r\n"));
        m_breakFirst = false;
    }
    if (!shown.isEmpty())
        area.replaceTail(0, shown);
    if (log && log->isOpen() && !text.isEmpty())
        receivedtext::writeLog(*log, text);
    area.caretToEnd();
}

QString ReceivedDisplay::stamp() const
{
    return QLatin1Char('[') + m_now().toString(QStringLiteral("hh:mm:ss.zzz")) + QStringLiteral("] ");
}

// The text with the time before the first character of every line it starts.
QString ReceivedDisplay::stamped(const TextArea &area, const QString &text)
{
    const QString time = stamp();
    bool lineStart = m_breakFirst || endsLine(area);
    QString out;
    out.reserve(text.size() + 32);
    for (QChar c : text) {
        if (lineStart)
            out += time;
        out += c;
        lineStart = c == QLatin1Char('\n');
    }
    return out;
}

QString ReceivedDisplay::inHex(const QByteArray &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    const QString time = m_options.timestamps ? stamp() : QString();
    QString out;
    out.reserve(bytes.size() * 3 + bytes.size() / 8 + 32);
    for (char b : bytes) {
        if (m_hexColumn == 0)
            out += time;
        const auto u = static_cast<unsigned char>(b);
        out += QLatin1Char(digits[u >> 4]);
        out += QLatin1Char(digits[u & 0xf]);
        out += QLatin1Char(' ');
        if (++m_hexColumn == kHexPerLine) {
            out += QStringLiteral("\r\n");
            m_hexColumn = 0;
        }
    }
    return out;
}
