#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QIODevice>

#include <algorithm>
#include <cstring>

// Lines of a text file as the programs read them: a line runs up to a CR or a LF, and a CR LF pair ends
// one line (files edited on Linux, with LF alone, read the same as the CR LF files the programs write).
// The last line needs no line end; a line end at the very end does not start another line. `take` gets
// each line in turn and returns false to stop.
template<class Take> void forEachLine(QByteArrayView data, Take &&take)
{
    const char *const b = data.data();
    const qsizetype n = data.size();
    // Where the next CR and the next LF stand (n: none to the end), each found once with memchr: a file
    // of one kind of line end is not searched to its end for the other at every line.
    qsizetype cr = -1;
    qsizetype lf = -1;
    const auto next = [&](char c, qsizetype &at, qsizetype from) {
        if (at < from) {
            const void *p = std::memchr(b + from, c, static_cast<size_t>(n - from));
            at = p ? static_cast<const char *>(p) - b : n;
        }
    };
    qsizetype start = 0;
    while (start < n) {
        next('\r', cr, start);
        next('\n', lf, start);
        const qsizetype end = cr < lf ? cr : lf;
        if (!take(data.sliced(start, end - start)))
            return;
        start = end + 1;
        if (end < n && b[end] == '\r' && start < n && b[start] == '\n')
            ++start;
    }
}

// The same lines read from `device` a block at a time into one buffer used again and again: a large file is
// neither held whole (a fresh buffer of its size costs a page fault per page) nor copied line by line. A
// line longer than a block grows the buffer to hold it. False on a read error.
template<class Take> bool forEachLineOf(QIODevice &device, Take &&take, qsizetype block = 256 * 1024)
{
    QByteArray buffer(block, Qt::Uninitialized);
    qsizetype held = 0; // the start of a line not yet ended, at the buffer's start
    bool skipLf = false; // the last block ended in CR: a LF first in the next belongs to it
    bool going = true;
    const auto each = [&](QByteArrayView line) { return going = take(line); };
    while (going) {
        if (held == buffer.size())
            buffer.resize(buffer.size() * 2);
        const qint64 got = device.read(buffer.data() + held, buffer.size() - held);
        if (got < 0)
            return false;
        char *const b = buffer.data();
        if (got == 0) {
            if (held > 0)
                take(QByteArrayView(b, held));
            return true;
        }
        const qsizetype n = held + got;
        const qsizetype start = skipLf && held == 0 && b[0] == '\n' ? 1 : 0;
        skipLf = false;
        qsizetype last = n;
        while (last > held && b[last - 1] != '\r' && b[last - 1] != '\n')
            --last;
        // [start, last) ends in a line end, when there is one among the new bytes.
        if (last > held && last > start) {
            forEachLine(QByteArrayView(b + start, last - start), each);
            skipLf = last == n && b[last - 1] == '\r';
        }
        const qsizetype rest = std::max(start, last > held ? last : 0);
        held = n - rest;
        std::memmove(b, b + rest, static_cast<size_t>(held));
    }
    return true;
}

QByteArrayList splitLines(const QByteArray &data);

// The same lines read from a device a block at a time, so that a file is never held whole: memory stays
// within one block and the longest line.
class LineReader {
public:
    explicit LineReader(QIODevice &device, qsizetype maxLine = 1 << 20);
    // The next line; false at the end, on a read error or on a line longer than maxLine.
    bool next(QByteArray &line);
    bool failed() const { return m_failed; }
    bool lineTooLong() const { return m_tooLong; } // the failure was a line longer than maxLine

private:
    bool fill();

    QIODevice &m_device;
    qsizetype m_maxLine;
    QByteArray m_buffer;
    qsizetype m_at = 0;
    bool m_end = false;
    bool m_failed = false;
    bool m_tooLong = false;
    bool m_skipLf = false; // the last line ended in CR at the end of a block
};
