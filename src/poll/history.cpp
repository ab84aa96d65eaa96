/*
 * Writes and reads the CSV history of readings. row turns one Reading into a nine-field line.
 * Writer appends such lines to a descriptor opened with O_APPEND: an empty file gets the header,
 * and Writer tracks whether the file ends partway through a row, so that the next row starts on a
 * new line. parse and read go through the file with a LineReader and keep only lines that split
 * into nine fields with a valid ISO time and a known outcome.
 */
#include "history.h"

#include "common/textlines.h"

#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <optional>
#include <unistd.h>

namespace history {

namespace {

// kColumns is the number of names in kHeader; parseRow drops any line with a different field
// count.
constexpr int kColumns = 9;

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A field as CSV writes it: quoted when it holds a comma, a quote or a line end.
void appendField(QByteArray &out, const QString &text)
{
    QByteArray field = text.toUtf8();
    if (field.contains(',') || field.contains('"') || field.contains('\r') || field.contains('\n')) {
        // Line ends become spaces so that a row stays on one line, which the line-by-line reader
        // needs. For example, a"b is written as "a""b".
        field.replace('"', "\"\"");
        field.replace('\r', ' ');
        field.replace('\n', ' ');
        field = '"' + field + '"';
    }
    // The first field, isoTime, always has at least its offset, so each later field gets its comma
    // even when that field is empty.
    if (!out.isEmpty())
        out += ',';
    out += field;
}

// The fields of one CSV line; nothing when a quote is left open.
std::optional<QStringList> splitFields(QByteArrayView line)
{
    QStringList fields;
    QByteArray field;
    bool quoted = false;
    // For example, "x,y",z splits into x,y and z, and "a""b" inside quotes gives a"b.
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"')
                field += c;
            else if (i + 1 < line.size() && line[i + 1] == '"')
                field += line[++i];
            else
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.append(QString::fromUtf8(field));
            field.clear();
        } else {
            field += c;
        }
    }
    // A quote still open at the end means the line was cut inside a quoted field.
    if (quoted)
        return std::nullopt;
    fields.append(QString::fromUtf8(field));
    return fields;
}

std::optional<Row> parseRow(QByteArrayView line)
{
    const auto fields = splitFields(line);
    if (!fields || fields->size() != kColumns)
        return std::nullopt;
    Row r;
    r.time = QDateTime::fromString(fields->at(0), Qt::ISODate);
    r.name = fields->at(1);
    r.uid = fields->at(2);
    r.battery = fields->at(5);
    r.outcome = fields->at(8);
    // The header has nine fields, but "time" is not a valid date, so the header is dropped here.
    if (!r.time.isValid() || !outcomes::known(r.outcome))
        return std::nullopt;
    // An empty fahrenheit field leaves hasTemperature false, while a field that is not a number
    // rejects the whole row.
    if (!fields->at(6).isEmpty()) {
        bool ok = false;
        r.fahrenheit = fields->at(6).toDouble(&ok);
        if (!ok)
            return std::nullopt;
        r.hasTemperature = true;
    }
    return r;
}

} // namespace

QString isoTime(const QDateTime &time)
{
    // The sign comes from the offset, and the parts are taken from its absolute value: -5400 s
    // gives 90 minutes and "-01:30".
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
        + QStringLiteral("%1%2:%3")
              .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
              .arg(minutes / 60, 2, 10, QLatin1Char('0'))
              .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QByteArray row(const Reading &r)
{
    QByteArray out;
    // The order matches kHeader. A port of 0 leaves the port field empty.
    for (const QString &field : { isoTime(r.time), r.name, r.uid, r.nid, r.port ? comName(r.port) : QString(),
                                  r.battery, r.fahrenheit, r.celsius, r.outcome })
        appendField(out, field);
    return out + '\n';
}

Writer::~Writer() { close(); }

bool Writer::open(const QString &path, QString *error)
{
    close();
    // O_APPEND makes every write go to the current end of the file.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        *error = systemError();
        return false;
    }
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        *error = systemError();
        close();
        return false;
    }
    if (st.st_size == 0)
        return writeAll(kHeader + '\n', error);
    char last = '\n';
    // A file ending in ",ok" with no line end sets the flag, so the next row is preceded by '\n'.
    // A failed pread leaves the flag false.
    m_needsLineEnd = ::pread(m_fd, &last, 1, st.st_size - 1) == 1 && last != '\n';
    return true;
}

bool Writer::append(const Reading &r, QString *error)
{
    QByteArray bytes = row(r);
    // The line end goes out in the same writeAll as the row.
    if (m_needsLineEnd)
        bytes.prepend('\n');
    if (!writeAll(bytes, error))
        return false;
    // The flag is cleared only after the whole row is written.
    m_needsLineEnd = false;
    return true;
}

bool Writer::writeAll(const QByteArray &bytes, QString *error)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        // A write interrupted by a signal is retried, and a write of zero bytes counts as a
        // failure, which ends the loop.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = systemError();
            // Whatever part went out is a cut row; the next row starts a line of its own.
            m_needsLineEnd = m_needsLineEnd || done > 0;
            return false;
        }
        done += n;
    }
    return true;
}

void Writer::close()
{
    // Calling close again does nothing; open and the destructor both call it.
    if (m_fd < 0)
        return;
    ::fdatasync(m_fd);
    ::close(m_fd);
    m_fd = -1;
}

std::vector<Row> parse(QIODevice &device)
{
    std::vector<Row> rows;
    LineReader lines(device);
    QByteArray line;
    // Lines that do not parse are skipped without a report.
    while (lines.next(line))
        if (auto r = parseRow(line))
            rows.push_back(std::move(*r));
    return rows;
}

bool read(const QString &path, std::vector<Row> &rows, QString *error)
{
    QFile file(path);
    // On failure, `rows` is left as it was.
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    rows = parse(file);
    return true;
}

} // namespace history
