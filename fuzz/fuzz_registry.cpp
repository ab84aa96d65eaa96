// The registry reader: whatever it accepts, written and read again, gives the same records, and writing
// those gives the same bytes. Fields that hold a tag or a line break are refused by the editor and left
// out of the round trip.
#include "fuzzcheck.h"
#include "registry/sensorbase.h"

#include <QByteArray>

namespace {
const QString SensorRecord::*const kFields[] = { &SensorRecord::uid, &SensorRecord::nid, &SensorRecord::sname,
                                                 &SensorRecord::stype, &SensorRecord::deployloc,
                                                 &SensorRecord::deploydate, &SensorRecord::batterydate,
                                                 &SensorRecord::serialnumber, &SensorRecord::sensorID,
                                                 &SensorRecord::notes };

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
    if (!records)
        return 0;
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
