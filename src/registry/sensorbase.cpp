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

std::optional<std::vector<SensorRecord>> parse(const QByteArray &data)
{
    std::vector<SensorRecord> records;
    for (const QByteArray &line : splitCrLines(data)) {
        if (line.contains("<record>")) {
            if (records.size() >= static_cast<size_t>(SensorTable::kMaxCount))
                return std::nullopt;
            records.emplace_back();
        }
        if (records.empty())
            continue;
        for (const Field &f : kFields) {
            const qsizetype open = line.indexOf(f.open);
            if (open < 0)
                continue;
            // Only the first tag found, in table order, counts on a line.
            const qsizetype close = line.indexOf(f.close);
            if (close + 1 > kMaxPosition)
                return std::nullopt;
            const qsizetype start = open + f.open.size();
            if (close > start)
                records.back().*f.member = codepage::decode(line.mid(start, close - start));
            break;
        }
    }
    return records;
}

QByteArray format(const std::vector<SensorRecord> &records, int *written)
{
    QByteArray out;
    int count = 0;
    for (const SensorRecord &r : records) {
        if (r.uid == QLatin1String("del"))
            continue;
        ++count;
        out += "<record>\r\n";
        for (const Field &f : kFields)
            out += f.open + codepage::encode(r.*f.member) + f.close + "\r\n";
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
