#include "sensorbase.h"

#include "common/appfolder.h"
#include "common/codepage.h"
#include "common/textlines.h"
#include "shell/globals.h"

#include <QFile>
#include <QTemporaryFile>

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

std::optional<std::vector<SensorRecord>> parse(const QByteArray &data)
{
    std::vector<SensorRecord> records;
    bool ok = true;
    forEachLine(data, [&](QByteArrayView line) {
        if (line.contains(QByteArrayView("<record>"))) {
            if (records.size() >= static_cast<size_t>(SensorTable::kMaxCount))
                return ok = false;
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
            return ok = false;
        const qsizetype start = open + f.open.size();
        if (close > start)
            records.back().*f.member = codepage::decode(line.sliced(start, close - start));
        return true;
    });
    if (!ok)
        return std::nullopt;
    return records;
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

bool LoadSensorBase()
{
    QFile file(appfolder::file(kFileName));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    auto records = sensorbase::parse(data);
    if (!records)
        return false;
    globals::Sensors.assign(std::move(*records));
    return true;
}

bool SaveSensorBase()
{
    const QString path = appfolder::file(kFileName);
    const QString backup = appfolder::file(kBackupName);

    int written = 0;
    const QByteArray text = sensorbase::format(globals::Sensors.records(), &written);
    if (written > SensorTable::kMaxCount)
        return false;

    // The whole new registry goes to disk before the old file and its backup are touched.
    QTemporaryFile next(appfolder::file(QStringLiteral("sensorbase.XXXXXX.new")));
    if (!next.open() || next.write(text) != text.size() || !next.flush() || ::fsync(next.handle()) != 0)
        return false;
    next.close();

    const bool hadFile = QFile::exists(path);
    if (hadFile) {
        if (QFile::exists(backup) && !QFile::remove(backup))
            return false;
        if (!QFile::rename(path, backup))
            return false;
    }
    if (!next.rename(path)) {
        if (hadFile)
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
