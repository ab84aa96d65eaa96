// The registry reader: it reads what a plain reading of the format's rules (written out here with
// QByteArray's own searches) reads, and refuses what that refuses; whatever it accepts, written and read
// again, gives the same records, and writing those gives the same bytes. Fields that hold a tag or a line
// break are refused by the editor and left out of the round trip.
#include "fuzzcheck.h"
#include "registry/sensorbase.h"

#include "common/codepage.h"

#include <QByteArray>
#include <QByteArrayList>
#include <cstring>

namespace {
QString SensorRecord::*const kFields[]
    = { &SensorRecord::uid,         &SensorRecord::nid,          &SensorRecord::sname,
        &SensorRecord::stype,       &SensorRecord::deployloc,    &SensorRecord::deploydate,
        &SensorRecord::batterydate, &SensorRecord::serialnumber, &SensorRecord::sensorID,
        &SensorRecord::notes };

const char *const kOpen[] = { "<uid>",        "<nid>",         "<sname>",        "<stype>",    "<deployloc>",
                              "<deploydate>", "<batterydate>", "<serialnumber>", "<sensorID>", "<notes>" };
const char *const kClose[]
    = { "</uid>",        "</nid>",         "</sname>",        "</stype>",    "</deployloc>",
        "</deploydate>", "</batterydate>", "</serialnumber>", "</sensorID>", "</notes>" };

// The rules as they are written: lines end at CR or LF (CR LF is one end), "<record>" anywhere opens a
// record, the first opening tag in table order found on the line is the only one handled, its value is
// what stands between it and the first closing tag when that follows it with something between.
std::optional<std::vector<SensorRecord>> byTheRules(const QByteArray &data)
{
    std::vector<SensorRecord> records;
    QByteArray normal = data;
    normal.replace("\r\n", "\n").replace('\r', '\n');
    QList<QByteArray> lines = normal.split('\n');
    if (normal.endsWith('\n') || normal.isEmpty())
        lines.removeLast();
    for (const QByteArray &line : std::as_const(lines)) {
        if (line.contains("<record>")) {
            if (records.size() >= 32767)
                return std::nullopt;
            records.emplace_back();
        }
        if (records.empty())
            continue;
        for (int k = 0; k < 10; ++k) {
            const qsizetype p = line.indexOf(kOpen[k]);
            if (p < 0)
                continue;
            const qsizetype c = line.indexOf(kClose[k]);
            if (c + 1 > 32767)
                return std::nullopt;
            const qsizetype start = p + qsizetype(std::strlen(kOpen[k]));
            if (c > start)
                records.back().*kFields[k] = codepage::decode(QByteArrayView(line).sliced(start, c - start));
            break;
        }
    }
    return records;
}

bool storable(const SensorRecord &r)
{
    if (r.uid == QLatin1String("del"))
        return false;
    for (auto f : kFields) {
        const QString &v = r.*f;
        if (v.size() > 1000 || v.contains(QLatin1Char('\r')) || v.contains(QLatin1Char('\n'))
            || !sensorbase::tagIn(v).isEmpty())
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    auto records = sensorbase::parse(bytes);
    const auto expected = byTheRules(bytes);
    FUZZ_CHECK(records.has_value() == expected.has_value());
    if (!records)
        return 0;
    FUZZ_CHECK(records->size() == expected->size());
    for (size_t i = 0; i < records->size(); ++i)
        for (auto f : kFields)
            FUZZ_CHECK((*records)[i].*f == (*expected)[i].*f);
    FUZZ_CHECK(records->size() <= 32767);
    std::vector<SensorRecord> kept;
    for (const SensorRecord &r : *records)
        if (storable(r))
            kept.push_back(r);
    int written = 0;
    const QByteArray text = sensorbase::format(kept, &written);
    FUZZ_CHECK(written == static_cast<int>(kept.size()));
    const auto again = sensorbase::parse(text);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->size() == kept.size());
    for (size_t i = 0; i < kept.size(); ++i)
        for (auto f : kFields)
            FUZZ_CHECK((*again)[i].*f == kept[i].*f);
    FUZZ_CHECK(sensorbase::format(*again) == text);
    return 0;
}
