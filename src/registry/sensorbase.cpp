#include "sensorbase.h"

#include "common/appfolder.h"
#include "common/codepage.h"
#include "common/textlines.h"
#include "registrystate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kFileName = QStringLiteral("sensorbase.txt");
const QString kBackupName = QStringLiteral("sensorbase.bak");
constexpr qsizetype kMaxPosition = 32767; // tag positions and the record count are 16-bit numbers

struct Field {
    QString SensorRecord::*member;
    QByteArray open;
    QByteArray close;
};

// In the order the reader tries them and the writer writes them.
const Field kFields[] = {
    { &SensorRecord::uid, "<uid>", "</uid>" },
    { &SensorRecord::nid, "<nid>", "</nid>" },
    { &SensorRecord::sname, "<sname>", "</sname>" },
    { &SensorRecord::stype, "<stype>", "</stype>" },
    { &SensorRecord::deployloc, "<deployloc>", "</deployloc>" },
    { &SensorRecord::deploydate, "<deploydate>", "</deploydate>" },
    { &SensorRecord::batterydate, "<batterydate>", "</batterydate>" },
    { &SensorRecord::serialnumber, "<serialnumber>", "</serialnumber>" },
    { &SensorRecord::sensorID, "<sensorID>", "</sensorID>" },
    { &SensorRecord::notes, "<notes>", "</notes>" },
};

} // namespace

namespace sensorbase {

namespace {

    constexpr int kFieldCount = int(std::size(kFields));

    // Whether `tag` stands at `p`.
    bool tagAt(const char *p, const char *end, const QByteArray &tag)
    {
        return end - p >= tag.size() && std::memcmp(p, tag.constData(), static_cast<size_t>(tag.size())) == 0;
    }

    // What a line holds for the reader, found in one pass over it: whether "<record>" stands anywhere in it,
    // and the field whose opening tag comes first in table order among those on the line (-1: none), with
    // the place that tag first stands. A tag's second character picks the few tags worth comparing.
    struct LineTags {
        bool record = false;
        int field = -1;
        qsizetype open = 0;
    };

    LineTags scan(QByteArrayView line)
    {
        static const QByteArray kRecord = QByteArrayLiteral("<record>");
        LineTags t;
        const char *const begin = line.data();
        const char *const end = begin + line.size();
        for (const char *p = begin; end - p > 1; ++p) {
            p = static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p - 1)));
            if (!p)
                break;
            if (p[1] == '/')
                continue;
            if (p[1] == 'r') {
                t.record = t.record || tagAt(p, end, kRecord);
                continue;
            }
            const int limit = t.field < 0 ? kFieldCount : t.field;
            for (int k = 0; k < limit; ++k) {
                const QByteArray &open = kFields[k].open;
                if (open.constData()[1] == p[1] && tagAt(p, end, open)) {
                    t.field = k; // scanning from the left: the first place this tag stands
                    t.open = p - begin;
                    break;
                }
            }
        }
        return t;
    }

    // Where the closing tag `tag` first stands in `line`, -1 when it does not.
    qsizetype findClosing(QByteArrayView line, const QByteArray &tag)
    {
        const char *const begin = line.data();
        const char *const end = begin + line.size();
        for (const char *p = begin; end - p > 2; ++p) {
            p = static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p - 2)));
            if (!p)
                break;
            if (p[1] == '/' && p[2] == tag.constData()[2] && tagAt(p, end, tag))
                return p - begin;
        }
        return -1;
    }

} // namespace

namespace {

    // The records of a registry's text, a line at a time.
    class Reader {
    public:
        explicit Reader(qsizetype bytes)
        {
            // Room for the records of a file as the writer lays them out (no record is shorter than about
            // 300 bytes there), so that the table is not moved as it grows.
            m_records.reserve(
                static_cast<size_t>(std::min<qsizetype>(bytes / 256 + 1, SensorTable::kMaxCount)));
        }

        // False, with the problem kept, on a line that breaks a limit of the format.
        bool line(QByteArrayView line)
        {
            // Nearly every line is as the writer lays them out: one field's opening tag at the start, its
            // closing tag at the end and no '<' between, or a record's tag alone. Such a line reads the same
            // by the rules below, only without searching it for every tag.
            if (const int k = laidOutField(line); k >= 0) {
                if (m_records.empty())
                    return true;
                const Field &f = kFields[k];
                const qsizetype close = line.size() - f.close.size();
                if (close + 1 > kMaxPosition)
                    return refuse("a line is longer than 32767 characters");
                store(f, line.sliced(f.open.size(), close - f.open.size()));
                return true;
            }
            if (line == QByteArrayView("</record>"))
                return true;
            const LineTags tags = scan(line);
            if (tags.record) {
                if (m_records.size() >= static_cast<size_t>(SensorTable::kMaxCount))
                    return refuse("it holds more than 32767 sensors");
                m_records.emplace_back();
            }
            if (m_records.empty() || tags.field < 0)
                return true;
            const qsizetype open = tags.open;
            const Field &f = kFields[tags.field];
            const qsizetype close = findClosing(line, f.close);
            if (close + 1 > kMaxPosition)
                return refuse("a line is longer than 32767 characters");
            const qsizetype start = open + f.open.size();
            if (close > start)
                store(f, line.sliced(start, close - start));
            return true;
        }

        std::optional<std::vector<SensorRecord>> records(QString *problem)
        {
            if (m_problem) {
                if (problem)
                    *problem = QString::fromLatin1(m_problem);
                return std::nullopt;
            }
            return std::move(m_records);
        }

    private:
        // The field whose opening tag starts `line` and whose closing tag ends it, with no other '<' in the
        // line; -1 for any other line.
        int laidOutField(QByteArrayView line)
        {
            const char *const b = line.data();
            const char *const e = b + line.size();
            if (line.size() < 5 || b[0] != '<' || b[1] == '/')
                return -1;
            // The field the writer puts next is tried first, then the others.
            for (int i = 0, k = m_next; i < kFieldCount; ++i, k = k + 1 < kFieldCount ? k + 1 : 0) {
                const QByteArray &open = kFields[k].open;
                const QByteArray &close = kFields[k].close;
                const char *const end = e - close.size(); // where the closing tag would start
                if (open.constData()[1] != b[1] || end - b < open.size() || !tagAt(b, e, open)
                    || !tagAt(end, e, close))
                    continue;
                if (std::memchr(b + open.size(), '<', static_cast<size_t>(end - b - open.size())))
                    return -1;
                m_next = k + 1 < kFieldCount ? k + 1 : 0;
                return k;
            }
            return -1;
        }

        // A field's value into the record being read (empty values are left as they are).
        void store(const Field &f, QByteArrayView bytes)
        {
            if (bytes.isEmpty())
                return;
            // Types, dates and network IDs repeat from sensor to sensor: a value the record before holds in
            // the same field is shared with it rather than made anew.
            QString &value = m_records.back().*f.member;
            const QString *before
                = m_records.size() > 1 ? &(m_records[m_records.size() - 2].*f.member) : nullptr;
            if (before && before->size() == bytes.size() && codepage::decodesTo(bytes, *before))
                value = *before;
            else
                value = codepage::decode(bytes);
        }

        bool refuse(const char *why)
        {
            m_problem = why;
            return false;
        }

        std::vector<SensorRecord> m_records;
        const char *m_problem = nullptr;
        int m_next = 0; // the field whose line the writer puts next
    };

} // namespace

std::optional<std::vector<SensorRecord>> parse(const QByteArray &data, QString *problem)
{
    Reader reader(data.size());
    forEachLine(data, [&](QByteArrayView line) { return reader.line(line); });
    return reader.records(problem);
}

std::optional<std::vector<SensorRecord>> read(QIODevice &device, QString *problem)
{
    Reader reader(device.size());
    if (!forEachLineOf(device, [&](QByteArrayView line) { return reader.line(line); })) {
        if (problem)
            *problem = device.errorString();
        return std::nullopt;
    }
    return reader.records(problem);
}

QString tagIn(const QString &text)
{
    if (!text.contains(QLatin1Char('<')))
        return QString();
    const QByteArray bytes = codepage::encode(text);
    QByteArrayList tags = { "<record>", "</record>" };
    for (const Field &f : kFields)
        tags << f.open << f.close;
    qsizetype first = -1;
    QByteArray found;
    for (const QByteArray &tag : std::as_const(tags)) {
        const qsizetype at = bytes.indexOf(tag);
        if (at >= 0 && (first < 0 || at < first)) {
            first = at;
            found = tag;
        }
    }
    return QString::fromLatin1(found);
}

QByteArray format(const std::vector<SensorRecord> &records, int *written)
{
    static constexpr char kOpen[] = "<record>\r\n";
    static constexpr char kClose[] = "</record>\r\n";
    qsizetype tags = sizeof(kOpen) - 1 + sizeof(kClose) - 1; // tags and line ends of one record
    for (const Field &f : kFields)
        tags += f.open.size() + f.close.size() + 2;
    // Each character of a field is one byte at most (a pair of surrogates is one '?'): the text fits in
    // this, and is cut to what was written.
    qsizetype size = 0;
    for (const SensorRecord &r : records) {
        size += tags;
        for (const Field &f : kFields)
            size += (r.*f.member).size();
    }
    QByteArray out(size, Qt::Uninitialized);
    char *d = out.data();
    const auto put = [&d](const char *text, qsizetype n) {
        std::memcpy(d, text, static_cast<size_t>(n));
        d += n;
    };
    int count = 0;
    for (const SensorRecord &r : records) {
        if (r.uid == QLatin1String("del"))
            continue;
        ++count;
        put(kOpen, sizeof(kOpen) - 1);
        for (const Field &f : kFields) {
            put(f.open.constData(), f.open.size());
            d += codepage::encodeTo(d, r.*f.member);
            put(f.close.constData(), f.close.size());
            put("\r\n", 2);
        }
        put(kClose, sizeof(kClose) - 1);
    }
    out.truncate(d - out.constData());
    if (written)
        *written = count;
    return out;
}

} // namespace sensorbase

namespace {

// Why the registry file that exists could not be read at the last load; while set, nothing writes over
// that file or rotates it.
QString &loadProblem()
{
    static QString problem;
    return problem;
}

// The file a save writes: the registry itself, or the file its symbolic link names.
QString saveTarget(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

// The new file gets the old one's permissions, owner and group (as far as this process may set them);
// a first registry gets what the user's umask gives a new file.
void takeOverAccess(QTemporaryFile &next, const QString &old)
{
    struct stat st { };
    if (::stat(QFile::encodeName(old).constData(), &st) == 0) {
        ::fchmod(next.handle(), st.st_mode & 07777);
        if (::fchown(next.handle(), st.st_uid, st.st_gid) != 0) {
            // Another owner is beyond an ordinary user; the group may still be allowed.
            [[maybe_unused]] const int ignored = ::fchown(next.handle(), static_cast<uid_t>(-1), st.st_gid);
        }
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(next.handle(), 0666 & ~mask);
    }
}

} // namespace

QString registryLoadProblem()
{
    return loadProblem();
}

bool LoadSensorBase()
{
    loadProblem().clear();
    const QString path = appfolder::file(kFileName);
    QFile file(path);
    if (!file.exists())
        return false;
    QString problem;
    std::optional<std::vector<SensorRecord>> records;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        problem = file.errorString();
    } else {
        // Read, not mapped: a file that another program cuts short while we read it must be a failed or
        // shorter load, not a crash (a mapped page past the new end faults).
        records = sensorbase::read(file, &problem);
    }
    if (!records) {
        if (QFileInfo(path).size() > 0)
            loadProblem() = problem;
        return false;
    }
    globals::Sensors.assign(std::move(*records));
    return true;
}

bool SaveSensorBase()
{
    if (!loadProblem().isEmpty())
        return false; // the file there was not read: it is the operator's to fix, not ours to replace
    const QString path = appfolder::file(kFileName);
    const QString target = saveTarget(path);
    const QString backup = appfolder::file(kBackupName);

    int written = 0;
    const QByteArray text = sensorbase::format(globals::Sensors.records(), &written);

    // The whole new registry goes to disk, beside the file it replaces, before the old file and its backup
    // are touched.
    QTemporaryFile next(QFileInfo(target).dir().filePath(QStringLiteral("sensorbase.XXXXXX.new")));
    if (!next.open())
        return false;
    takeOverAccess(next, target);
    if (next.write(text) != text.size() || !next.flush() || ::fsync(next.handle()) != 0)
        return false;
    next.close();

    const bool hadFile = QFile::exists(target);
    const bool linked = target != path;
    if (hadFile) {
        if (QFile::exists(backup) && !QFile::remove(backup))
            return false;
        // Through a link the shared file stays where it is: the backup is a copy of it.
        if (linked ? !QFile::copy(target, backup) : !QFile::rename(path, backup))
            return false;
    }
    // One step that replaces the file the link names in place (the plain registry has moved to the backup).
    if (::rename(QFile::encodeName(next.fileName()).constData(), QFile::encodeName(target).constData())
        != 0) {
        if (hadFile && !linked)
            QFile::rename(backup, path); // put the registry back where it was
        return false;
    }
    next.setAutoRemove(false);

    if (written == globals::SensorCount())
        return true; // nothing was marked "del": the table is already what was written
    std::vector<SensorRecord> kept;
    kept.reserve(written);
    for (const SensorRecord &r : globals::Sensors.records()) {
        if (r.uid != QLatin1String("del"))
            kept.push_back(r);
    }
    globals::Sensors.assign(std::move(kept));
    return true;
}
