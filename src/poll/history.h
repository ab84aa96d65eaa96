#pragma once

#include "reading.h"

#include <QDateTime>
#include <QString>
#include <vector>

class QIODevice;

// The CSV history of readings: one row per reading, appended. A file is never truncated or rewritten, and
// each row goes to the file in one write, so a crash can at worst leave the last row cut short; the next
// run starts its rows on a line of their own, and the reader skips the cut row.
namespace history {

inline const QByteArray kHeader = QByteArrayLiteral("time,name,uid,nid,port,battery,fahrenheit,celsius,outcome");

// "2026-12-13T09:30:00+01:00": ISO 8601 with the time's offset from UTC.
QString isoTime(const QDateTime &time);
QByteArray row(const Reading &r);

// A history file opened for appending, for one round.
class Writer
{
public:
    Writer() = default;
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // Opens (or creates) `path`; a new or empty file gets the header. False with `error` set otherwise.
    bool open(const QString &path, QString *error);
    bool append(const Reading &r, QString *error);
    bool isOpen() const { return m_fd >= 0; }
    // Asks the system to put the rows on disk, and closes the file.
    void close();

private:
    bool writeAll(const QByteArray &bytes, QString *error);

    int m_fd = -1;
    bool m_needsLineEnd = false; // the file ends in a row cut short
};

// A row as the chart reads it back.
struct Row
{
    QDateTime time;
    QString name;
    QString uid;
    QString battery;
    double fahrenheit = 0;
    bool hasTemperature = false;
    QString outcome;
};

// The complete rows of a history, in file order: the header, and any line that is not a whole row (cut
// short, or edited by hand), are left out. False when the file cannot be read.
bool read(const QString &path, std::vector<Row> &rows, QString *error);
std::vector<Row> parse(QIODevice &device);

} // namespace history
