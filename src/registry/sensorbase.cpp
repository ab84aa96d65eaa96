#include "sensorbase.h"

#include "common/appfolder.h"
#include "common/codepage.h"
#include "common/textlines.h"
#include "registrystate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kFileName = QStringLiteral("sensorbase.txt");
const QString kBackupName = QStringLiteral("sensorbase.bak");
constexpr qsizetype kMaxPosition = 32767; // tag positions and the record count are 16-bit numbers

struct Field
{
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

// The field whose opening tag comes first in table order among those on the line, and where that tag
// first stands; -1 when the line holds none.
int firstTag(QByteArrayView line, qsizetype *at)
{
    int best = -1;
    for (qsizetype p = line.indexOf('<'); p >= 0; p = line.indexOf('<', p + 1)) {
        const QByteArrayView rest = line.sliced(p);
        const int limit = best < 0 ? int(std::size(kFields)) : best;
        for (int k = 0; k < limit; ++k) {
            if (rest.startsWith(kFields[k].open)) {
                best = k; // scanning from the left: the first place this tag stands
                *at = p;
                break;
            }
        }
        if (best == 0)
            break;
    }
    return best;
}

} // namespace

std::optional<std::vector<SensorRecord>> parse(const QByteArray &data, QString *problem)
{
    std::vector<SensorRecord> records;
    bool ok = true;
    auto refuse = [&](const char *why) {
        if (problem)
            *problem = QString::fromLatin1(why);
        return ok = false;
    };
    forEachLine(data, [&](QByteArrayView line) {
        if (line.contains(QByteArrayView("<record>"))) {
            if (records.size() >= static_cast<size_t>(SensorTable::kMaxCount))
                return refuse("it holds more than 32767 sensors");
            records.emplace_back();
        }
        if (records.empty())
            return true;
        qsizetype open = 0;
        const int k = firstTag(line, &open);
        if (k < 0)
            return true;
        const Field &f = kFields[k];
        const qsizetype close = line.indexOf(f.close);
        if (close + 1 > kMaxPosition)
            return refuse("a line is longer than 32767 characters");
        const qsizetype start = open + f.open.size();
        if (close > start)
            records.back().*f.member = codepage::decode(line.sliced(start, close - start));
        return true;
    });
    if (!ok)
        return std::nullopt;
    return records;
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
    qsizetype tags = 0; // tags and line ends of one record
    for (const Field &f : kFields)
        tags += f.open.size() + f.close.size() + 2;
    tags += sizeof("<record>\r\n</record>\r\n") - 1;
    qsizetype size = 0;
    for (const SensorRecord &r : records) {
        size += tags;
        for (const Field &f : kFields)
            size += (r.*f.member).size();
    }
    QByteArray out;
    out.reserve(size);
    int count = 0;
    for (const SensorRecord &r : records) {
        if (r.uid == QLatin1String("del"))
            continue;
        ++count;
        out += "<record>\r\n";
        for (const Field &f : kFields) {
            out += f.open;
            codepage::encodeAppend(out, r.*f.member);
            out += f.close;
            out += "\r\n";
        }
        out += "</record>\r\n";
    }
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
    struct stat st {};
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

QString registryLoadProblem() { return loadProblem(); }

bool LoadSensorBase()
{
    loadProblem().clear();
    const QString path = appfolder::file(kFileName);
    QFile file(path);
    if (!file.exists())
        return false;
    QString problem;
    std::optional<std::vector<SensorRecord>> records;
    if (!file.open(QIODevice::ReadOnly)) {
        problem = file.errorString();
    } else {
        const QByteArray data = file.readAll();
        if (file.error() != QFileDevice::NoError)
            problem = file.errorString();
        else
            records = sensorbase::parse(data, &problem);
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
    if (::rename(QFile::encodeName(next.fileName()).constData(), QFile::encodeName(target).constData()) != 0) {
        if (hadFile && !linked)
            QFile::rename(backup, path); // put the registry back where it was
        return false;
    }
    next.setAutoRemove(false);

    std::vector<SensorRecord> kept;
    kept.reserve(written);
    for (const SensorRecord &r : globals::Sensors.records()) {
        if (r.uid != QLatin1String("del"))
            kept.push_back(r);
    }
    globals::Sensors.assign(std::move(kept));
    return true;
}
