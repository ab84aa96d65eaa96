#include "poll/history/history.h"

#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace history {

namespace {

    QString systemError()
    {
        return QString::fromLocal8Bit(std::strerror(errno));
    }

    // Text from the registry (a name, a UID, a NID) that a spreadsheet would run as a formula gets an
    // apostrophe before it, which keeps it text; so does text that starts with an apostrophe of its own,
    // so that the reader can take the first one off and get the text back as it was.
    QString guarded(const QString &text)
    {
        static const QString formulaStarts = QStringLiteral("=+-@\t\r'");
        if (!text.isEmpty() && formulaStarts.contains(text.front()))
            return QLatin1Char('\'') + text;
        return text;
    }

    // A field as CSV writes it: quoted when it holds a comma, a quote or a line end.
    void appendField(QByteArray &out, const QString &text)
    {
        QByteArray field = text.toUtf8();
        if (field.contains(',') || field.contains('"') || field.contains('\r') || field.contains('\n')) {
            field.replace('"', "\"\"");
            field.replace('\r', ' ');
            field.replace('\n', ' ');
            field = '"' + field + '"';
        }
        if (!out.isEmpty())
            out += ',';
        out += field;
    }

} // namespace

QString isoTime(const QDateTime &time)
{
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
    for (const QString &field :
         { isoTime(r.time), guarded(r.name), guarded(r.uid), guarded(r.nid),
           r.port ? comName(r.port) : QString(), r.battery, r.fahrenheit, r.celsius, r.outcome })
        appendField(out, field);
    return out + '\n';
}

Writer::~Writer()
{
    close();
}

bool Writer::open(const QString &path, QString *error, bool byteOrderMark)
{
    close();
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        *error = systemError();
        return false;
    }
    struct stat st { };
    if (::fstat(m_fd, &st) != 0) {
        *error = systemError();
        close();
        return false;
    }
    if (st.st_size == 0)
        return writeAll((byteOrderMark ? kByteOrderMark : QByteArray()) + kHeader + '\n', error);
    char last = '\n';
    m_needsLineEnd = ::pread(m_fd, &last, 1, st.st_size - 1) == 1 && last != '\n';
    return true;
}

bool Writer::append(const Reading &r, QString *error)
{
    QByteArray bytes = row(r);
    if (m_needsLineEnd)
        bytes.prepend('\n');
    if (!writeAll(bytes, error))
        return false;
    m_needsLineEnd = false;
    return true;
}

bool Writer::writeAll(const QByteArray &bytes, QString *error)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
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
    if (m_fd < 0)
        return;
    ::fdatasync(m_fd);
    ::close(m_fd);
    m_fd = -1;
}

} // namespace history
