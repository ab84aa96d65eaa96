/*
 * Parses the history CSV line by line: Reader pulls lines from a LineReader capped at kMaxLine,
 * drops a byte order mark from the first, splits each into nine fields, reads the time through
 * fastTime or QDateTime's ISO reading, and fills a RowView. Lines that do not split, whose time or
 * temperature does not parse, or whose outcome is unknown are skipped without an error; only a
 * line reader failure sets error(). The RowView's texts are views into the reader's own buffers,
 * so rowsOf copies them into owned Rows before the next call, for both parse and read.
 */
#include "poll/history/history.h"

#include "common/textlines.h"

#include <QFile>

namespace history {

namespace {

    constexpr int kColumns = 9;
    constexpr qsizetype kMaxLine = 1 << 20;

    // Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
    qint64 daysFromCivil(int y, int m, int d)
    {
        // Counting years from March puts February, and so any leap day, at the end. Worked for
        // 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 -
        // 719468 = 0.
        y -= m <= 2;
        // Subtracting 399 first makes the division round down for negative years.
        const qint64 era = (y >= 0 ? y : y - 399) / 400;
        const int yoe = static_cast<int>(y - era * 400);
        const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + doe - 719468;
    }

    int daysInMonth(int y, int m)
    {
        static constexpr int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
        // Every fourth year, except centuries, except every fourth century: 2000 is leap, 1900 is
        // not.
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        return m == 2 && leap ? 29 : days[m - 1];
    }

    // The digits at `at`, or -1 when any of them is not one.
    int digits(QByteArrayView text, int at, int count)
    {
        int n = 0;
        for (int i = at; i < at + count; ++i) {
            const char c = text[i];
            if (c < '0' || c > '9')
                return -1;
            n = n * 10 + (c - '0');
        }
        return n;
    }

    // The time as the writer puts it, "2026-12-13T09:30:00+01:00", read without a QDateTime: the chart reads
    // a million of them. Anything else is left to QDateTime's own ISO 8601 reading.
    bool fastTime(QByteArrayView t, qint64 &msecs, int &offset)
    {
        // Only the exact 25-character layout with a numeric offset is taken here; "Z" or
        // fractional seconds fall back to QDateTime.
        if (t.size() != 25 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':'
            || (t[19] != '+' && t[19] != '-') || t[22] != ':')
            return false;
        const int y = digits(t, 0, 4), mo = digits(t, 5, 2), d = digits(t, 8, 2);
        const int h = digits(t, 11, 2), mi = digits(t, 14, 2), s = digits(t, 17, 2);
        const int oh = digits(t, 20, 2), om = digits(t, 23, 2);
        // Four-digit years from 1000 and offsets up to 14 hours are accepted; a day past the
        // month's end, such as 02-30, is refused rather than rolled over.
        if (y < 1000 || mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h < 0 || h > 23 || mi < 0
            || mi > 59 || s < 0 || s > 59 || oh < 0 || oh > 14 || om < 0 || om > 59)
            return false;
        offset = (t[19] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
        // Subtracting the offset turns local time into UTC: 09:30:00+01:00 gives 08:30 UTC.
        msecs = ((daysFromCivil(y, mo, d) * 24 + h) * 3600 + mi * 60 + s - offset) * 1000;
        return true;
    }

    bool readTime(QByteArrayView text, qint64 &msecs, int &offset)
    {
        if (fastTime(text, msecs, offset))
            return true;
        const QDateTime time = QDateTime::fromString(QString::fromUtf8(text), Qt::ISODate);
        if (!time.isValid())
            return false;
        msecs = time.toMSecsSinceEpoch();
        offset = time.offsetFromUtc();
        return true;
    }

    // The writer's guard against formulas taken off again.
    QByteArrayView unguarded(QByteArrayView text)
    {
        // Only one leading apostrophe is removed.
        return text.startsWith('\'') ? text.sliced(1) : text;
    }

} // namespace

Reader::Reader(QIODevice &device) : m_device(device), m_lines(std::make_unique<LineReader>(device, kMaxLine))
{
}

Reader::~Reader() = default;

bool Reader::next(RowView &row)
{
    while (m_lines->next(m_line)) {
        QByteArrayView line(m_line);
        // The byte order mark is looked for on the first line only.
        if (++m_lineNumber == 1 && line.startsWith(kByteOrderMark))
            line = line.sliced(kByteOrderMark.size());
        // A line that take refuses is skipped and reading goes on with the next.
        if (take(line, row))
            return true;
    }
    return false;
}

QString Reader::error() const
{
    if (!m_lines->failed())
        return {};
    // The overlong line was never counted, so it is reported as the one after the last read.
    if (m_lines->lineTooLong())
        return QStringLiteral("line %1 is longer than %2 bytes: the history cannot be read past it")
            .arg(m_lineNumber + 1)
            .arg(kMaxLine);
    return QStringLiteral("cannot be read past line %1: %2").arg(m_lineNumber).arg(m_device.errorString());
}

bool Reader::take(QByteArrayView line, RowView &row)
{
    if (!split(line) || !readTime(m_fields[0], row.msecs, row.offset))
        return false;
    row.outcome = m_fields[8];
    // Rows whose outcome is not a known one are skipped as a whole.
    if (!outcomes::known(QString::fromUtf8(row.outcome)))
        return false;
    row.name = unguarded(m_fields[1]);
    row.uid = unguarded(m_fields[2]);
    row.nid = unguarded(m_fields[3]);
    row.battery = m_fields[5];
    // An empty temperature field means no reading; a field that is not a number drops the whole
    // row.
    row.hasTemperature = !m_fields[6].isEmpty();
    row.fahrenheit = 0;
    if (row.hasTemperature) {
        bool ok = false;
        row.fahrenheit = m_fields[6].toDouble(&ok);
        if (!ok)
            return false;
    }
    return true;
}

// The fields of one CSV line; false unless there are as many as the header's and every quote is closed.
bool Reader::split(QByteArrayView line)
{
    int n = 0;
    // Without quotes the line is cut at commas in place; checking `n` before taking a field
    // refuses a tenth one rather than writing past the array.
    if (!line.contains('"')) {
        qsizetype start = 0;
        for (;;) {
            if (n == kColumns)
                return false;
            const qsizetype comma = line.indexOf(',', start);
            m_fields[n++] = line.sliced(start, (comma < 0 ? line.size() : comma) - start);
            if (comma < 0)
                return n == kColumns;
            start = comma + 1;
        }
    }
    // A quote opens or closes quoting wherever it stands; two in quotes are one.
    bool quoted = false;
    m_unquoted[0].resize(0);
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"')
                m_unquoted[n] += c;
            else if (i + 1 < line.size() && line[i + 1] == '"')
                m_unquoted[n] += line[++i];
            else
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            // A ninth comma would start a tenth field, so the line is refused.
            if (++n == kColumns)
                return false;
            m_unquoted[n].resize(0);
        } else {
            m_unquoted[n] += c;
        }
    }
    // An unclosed quote or fewer than nine fields refuses the line.
    if (quoted || n != kColumns - 1)
        return false;
    // The fields now view the unquoted copies, which live in the reader until the next line.
    for (int i = 0; i < kColumns; ++i)
        m_fields[i] = m_unquoted[i];
    return true;
}

namespace {

    // The rows up to the end, or up to where the device cannot be read further; the reason in `error`.
    std::vector<Row> rowsOf(QIODevice &device, QString *error)
    {
        std::vector<Row> rows;
        Reader reader(device);
        RowView v;
        while (reader.next(v))
            rows.push_back({ QDateTime::fromMSecsSinceEpoch(v.msecs, Qt::OffsetFromUTC, v.offset),
                             QString::fromUtf8(v.name), QString::fromUtf8(v.uid),
                             QString::fromUtf8(v.battery), v.fahrenheit, v.hasTemperature,
                             QString::fromUtf8(v.outcome) });
        *error = reader.error();
        return rows;
    }

} // namespace

std::vector<Row> parse(QIODevice &device)
{
    // parse reads what it can and discards the reason reading stopped.
    QString unused;
    return rowsOf(device, &unused);
}

bool read(const QString &path, std::vector<Row> &rows, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    rows = rowsOf(file, error);
    // Rows read before a failure stay in `rows` even when false is returned.
    return error->isEmpty();
}

} // namespace history
