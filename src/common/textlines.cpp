#include "textlines.h"

#include <QIODevice>

QByteArrayList splitLines(const QByteArray &data)
{
    QByteArrayList lines;
    forEachLine(data, [&](QByteArrayView line) {
        lines.append(line.toByteArray());
        return true;
    });
    return lines;
}

namespace {
constexpr qint64 kBlock = 64 * 1024;
}

LineReader::LineReader(QIODevice &device, qsizetype maxLine) : m_device(device), m_maxLine(maxLine)
{
}

bool LineReader::fill()
{
    if (m_end)
        return false;
    m_buffer.remove(0, m_at);
    m_at = 0;
    // A device that knows what it holds (a file, a buffer) is read no further than that, and not at all
    // at its end: a read asks for a whole block's memory first.
    if (!m_device.isSequential() && m_device.atEnd()) {
        m_end = true;
        return false;
    }
    const qint64 known = m_device.bytesAvailable();
    const QByteArray more = m_device.read(known > 0 ? qMin(kBlock, known) : kBlock);
    if (more.isEmpty()) {
        m_end = true;
        m_failed = m_failed || !m_device.atEnd();
        return false;
    }
    m_buffer += more;
    return true;
}

bool LineReader::next(QByteArray &line)
{
    for (;;) {
        if (m_skipLf && m_at < m_buffer.size()) {
            if (m_buffer[m_at] == '\n')
                ++m_at;
            m_skipLf = false;
        }
        qsizetype end = m_at;
        while (end < m_buffer.size() && m_buffer[end] != '\r' && m_buffer[end] != '\n')
            ++end;
        if (end - m_at > m_maxLine) {
            m_failed = true;
            m_tooLong = true;
            return false;
        }
        if (end < m_buffer.size()) {
            line = m_buffer.mid(m_at, end - m_at);
            m_at = end + 1;
            if (m_buffer[end] == '\r')
                m_skipLf = true; // a LF right after it, perhaps in the next block, belongs to it
            return true;
        }
        if (!fill()) {
            if (m_failed || m_at >= m_buffer.size())
                return false;
            line = m_buffer.mid(m_at); // the last line, without a line end
            m_at = m_buffer.size();
            return true;
        }
    }
}
