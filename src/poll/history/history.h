#pragma once

#include "poll/readings/reading.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <array>
#include <memory>
#include <vector>

class LineReader;
class QIODevice;

// The CSV history of readings: one row per reading, appended. A file is never truncated or rewritten, and
// each row goes to the file in one write, so a crash can at worst leave the last row cut short; the next
// run starts its rows on a line of their own, and the reader skips the cut row.
namespace history {

inline const QByteArray kHeader
    = QByteArrayLiteral("time,name,uid,nid,port,battery,fahrenheit,celsius,outcome");
// UTF-8's byte-order mark: written before the header of a new file on request, for spreadsheets that
// otherwise take the file for the system's code page; skipped by the reader.
inline const QByteArray kByteOrderMark = QByteArrayLiteral("\xEF\xBB\xBF");

// "2026-12-13T09:30:00+01:00": ISO 8601 with the time's offset from UTC.
QString isoTime(const QDateTime &time);
QByteArray row(const Reading &r);

// A history file opened for appending, for one round.
class Writer {
public:
    Writer() = default;
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // Opens (or creates) `path`; a new or empty file gets the header, after a byte-order mark when
    // `byteOrderMark`. False with `error` set otherwise.
    bool open(const QString &path, QString *error, bool byteOrderMark = false);
    bool append(const Reading &r, QString *error);
    bool isOpen() const { return m_fd >= 0; }
    // Asks the system to put the rows on disk, and closes the file.
    void close();

private:
    bool writeAll(const QByteArray &bytes, QString *error);

    int m_fd = -1;
    bool m_needsLineEnd = false; // the file ends in a row cut short
};

// One whole row as read, before anything is copied out of its line: the texts are views that stay
// valid until the next row is read, as written (UTF-8, with any formula guard taken off).
struct RowView {
    qint64 msecs = 0; // the time, since the epoch
    int offset = 0; // the time's offset from UTC, in seconds
    QByteArrayView name;
    QByteArrayView uid;
    QByteArrayView nid;
    QByteArrayView battery;
    QByteArrayView outcome;
    double fahrenheit = 0;
    bool hasTemperature = false;
};

// The whole rows of a history, one at a time: the header, and any line that is not a whole row (cut
// short, or edited by hand), are passed over. Memory stays within a block of the file and its longest
// line.
class Reader {
public:
    explicit Reader(QIODevice &device);
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // The next whole row; false at the end of the history, or where it cannot be read further.
    bool next(RowView &row);
    // Why the history could not be read to its end (a line over the limit, a read error); empty when it was.
    QString error() const;

private:
    bool take(QByteArrayView line, RowView &row);
    bool split(QByteArrayView line);

    QIODevice &m_device;
    std::unique_ptr<LineReader> m_lines;
    QByteArray m_line;
    qint64 m_lineNumber = 0;
    std::array<QByteArrayView, 9> m_fields;
    std::array<QByteArray, 9> m_unquoted; // the fields of a line with quotes, unquoted
};

// A row as the tests and the fuzz target read it back.
struct Row {
    QDateTime time;
    QString name;
    QString uid;
    QString battery;
    double fahrenheit = 0;
    bool hasTemperature = false;
    QString outcome;
};

// The complete rows of a history, in file order. False with `error` set when the file cannot be read to
// its end.
bool read(const QString &path, std::vector<Row> &rows, QString *error);
// The whole rows up to the end, or up to where the device could not be read further.
std::vector<Row> parse(QIODevice &device);

} // namespace history
