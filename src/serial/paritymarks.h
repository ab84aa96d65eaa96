#pragma once

#include <QByteArray>

// Undoes the line discipline's marking of bytes received in error (termios PARMRK with INPCK): "\377\0x"
// is byte x received with a parity or framing error and becomes the replacement (x itself when there is
// none); "\377\377" is a received \377. A marker split between two reads is held until it is complete.
class ParityMarks {
public:
    void setReplacement(const QByteArray &replacement) { m_replacement = replacement.left(1); }
    QByteArray feed(const QByteArray &received);
    void reset() { m_partial.clear(); }

private:
    QByteArray m_replacement;
    QByteArray m_partial; // "\377" or "\377\0" from the end of the last read
};
