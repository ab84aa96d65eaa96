/*
 * Holds arrived bytes in one buffer read from m_head: append keeps what fits, take hands out the
 * oldest, and emptying it re-arms the overflow report.
 */
#include "serial/inbox.h"

Inbox::Added Inbox::append(const char *data, qsizetype size)
{
    Added added;
    added.kept = qBound<qsizetype>(0, m_capacity - this->size(), size);
    if (added.kept < size && !m_overflowing) {
        m_overflowing = true;
        added.overflowBegan = true;
    }
    if (added.kept == 0)
        return added;
    // Taken bytes are dropped only when growth would pass capacity: capacity 10, 8 stored, head 6,
    // 3 kept gives 11, so the 6 go first.
    if (m_head > 0 && m_data.size() + added.kept > m_capacity) {
        m_data.remove(0, m_head);
        m_head = 0;
    }
    m_data.append(data, added.kept);
    return added;
}

QByteArray Inbox::take(qsizetype max)
{
    const qsizetype n = max > 0 ? qMin(max, size()) : size();
    QByteArray out = m_data.mid(m_head, n);
    m_head += n;
    if (m_head == m_data.size())
        clear();
    return out;
}

void Inbox::clear()
{
    m_data.clear();
    m_head = 0;
    m_overflowing = false;
}
