#pragma once

#include <QByteArray>

// What has arrived and not yet been taken, held up to a fixed size as a UART's receive buffer is: what
// comes while it is full is dropped, and the overflow is reported once, until the reader has emptied it.
class Inbox {
public:
    explicit Inbox(qsizetype capacity) : m_capacity(capacity) { }

    struct Added {
        qsizetype kept = 0; // the first `kept` bytes of what came are held
        bool overflowBegan = false; // bytes were dropped, for the first time since the inbox was last empty
    };
    Added append(const char *data, qsizetype size);
    // Removes and returns the oldest bytes, at most `max` (all when `max` is 0).
    QByteArray take(qsizetype max = 0);
    void clear();

    qsizetype size() const { return m_data.size() - m_head; }
    qsizetype capacity() const { return m_capacity; }
    void setCapacity(qsizetype capacity) { m_capacity = capacity; } // takes effect from the next arrival

private:
    QByteArray m_data;
    qsizetype m_head = 0; // bytes before it are taken; moved down only when room is needed
    qsizetype m_capacity;
    bool m_overflowing = false;
};
