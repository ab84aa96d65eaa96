/*
 * Removes the line discipline's error marks from each read and returns the bytes as received. A
 * trailing incomplete mark is kept in m_partial and put in front of the next feed, so a mark split
 * across reads is still recognised; reset drops it.
 */
#include "serial/paritymarks.h"

#include <cstring>

QByteArray ParityMarks::feed(const QByteArray &received)
{
    const QByteArray in = m_partial.isEmpty() ? received : m_partial + received;
    m_partial.clear();
    QByteArray out;
    out.reserve(in.size());
    const char *p = in.constData();
    const qsizetype n = in.size();
    qsizetype at = 0;
    while (at < n) {
        const void *mark = std::memchr(p + at, '\377', n - at);
        const qsizetype next = mark ? static_cast<const char *>(mark) - p : n;
        out.append(p + at, next - at);
        at = next;
        if (at == n)
            break;
        // A lone \377, or \377\0, at the very end may be a mark the read cut short, so it waits
        // for the next bytes.
        if (at + 1 == n || (p[at + 1] == '\0' && at + 2 == n)) {
            m_partial = in.mid(at);
            break;
        }
        if (p[at + 1] == '\377') {
            out.append('\377');
            at += 2;
        } else if (p[at + 1] == '\0') {
            // For example, "\377\0A" becomes the one-byte replacement, or "A" itself when no
            // replacement is set; three bytes are consumed.
            out.append(m_replacement.isEmpty() ? QByteArray(1, p[at + 2]) : m_replacement);
            at += 3;
        } else {
            out.append('\377'); // not a marker: the kernel marks nothing else, so keep the byte
            ++at;
        }
    }
    return out;
}
