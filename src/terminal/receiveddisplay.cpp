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
    if (options.newLine != m_lineEnds.rule())
        m_lineEnds.setRule(options.newLine);
    m_options = options;
}

void ReceivedDisplay::show(TextArea &area, const QByteArray &bytes, LogSink *log)
{
    if (!m_options.timestamps && !m_options.hex) {
        if (m_breakFirst && !bytes.isEmpty() && !endsLine(area))
            area.replaceTail(0, QStringLiteral("\r\n"));
        m_breakFirst = false;
        ShowReceivedText(area, codepage::decode(bytes), log, &m_lineEnds);
        m_logLineStart = true; // a later switch to timestamps starts the log on a line of its own
        return;
    }

    receivedtext::keepWithinBound(area);
    // A backspace at the head of the data does not reach back into the area here, where the last
    // characters may be a time or hex digits.
    const QString text = receivedtext::cleaned(codepage::decode(bytes), nullptr, &m_lineEnds);
    const QString time = m_options.timestamps ? stamp() : QString();
    QString shown;
    if (m_options.hex) {
        shown = inHex(bytes);
    } else {
        bool lineStart = m_breakFirst || endsLine(area);
        shown = stamped(text, time, &lineStart);
    }
    if (m_breakFirst && !shown.isEmpty()) {
        if (!endsLine(area))
            shown.prepend(QStringLiteral("\r\n"));
        m_breakFirst = false;
    }
    if (!shown.isEmpty())
        area.replaceTail(0, shown);
    writeLog(log, text, time);
    area.caretToEnd();
}

// The log keeps text, stamped when timestamps are on, whatever the screen shows.
void ReceivedDisplay::writeLog(LogSink *log, const QString &text, const QString &time)
{
    if (!log || !log->isOpen() || text.isEmpty())
        return;
    receivedtext::writeLog(*log, time.isEmpty() ? text : stamped(text, time, &m_logLineStart));
}

QString ReceivedDisplay::stamp() const
{
    return QLatin1Char('[') + m_now().toString(QStringLiteral("hh:mm:ss.zzz")) + QStringLiteral("] ");
}

// The text with the time before the first character of every line it starts.
QString ReceivedDisplay::stamped(const QString &text, const QString &time, bool *lineStart) const
{
    QString out;
    out.reserve(text.size() + 32);
    for (QChar c : text) {
        if (*lineStart)
            out += time;
        out += c;
        *lineStart = c == QLatin1Char('\n');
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
