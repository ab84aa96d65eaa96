// The poller's CSV history reader: every row it keeps is whole (a time, a known outcome, a number or
// nothing for °F), and a row written from what it read reads back the same.
#include "fuzzcheck.h"
#include "poll/history/history.h"

#include <QBuffer>
#include <cmath>

namespace {

std::vector<history::Row> parse(const QByteArray &text)
{
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    return history::parse(buffer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (const history::Row &row : parse(text)) {
        FUZZ_CHECK(row.time.isValid());
        FUZZ_CHECK(outcomes::known(row.outcome));
        if (!std::isfinite(row.fahrenheit) || row.time.date().year() < 1000 || row.time.date().year() > 9999)
            continue;
        Reading r;
        r.time = row.time;
        r.name = row.name;
        r.uid = row.uid;
        r.battery = row.battery;
        r.fahrenheit = row.hasTemperature ? QString::number(row.fahrenheit, 'g', 17) : QString();
        r.outcome = row.outcome;
        const auto again = parse(history::row(r));
        FUZZ_CHECK(again.size() == 1);
        const history::Row &back = again.front();
        // The history keeps whole seconds: a hand-written fraction is dropped from the clock reading
        // (toSecsSinceEpoch rounds toward zero, which before 1970 is the next second).
        FUZZ_CHECK(back.time.toMSecsSinceEpoch() == row.time.addMSecs(-row.time.time().msec()).toMSecsSinceEpoch());
        FUZZ_CHECK(back.name == row.name && back.uid == row.uid && back.battery == row.battery);
        FUZZ_CHECK(back.outcome == row.outcome && back.hasTemperature == row.hasTemperature);
        FUZZ_CHECK(!row.hasTemperature || back.fahrenheit == row.fahrenheit);
    }
    return 0;
}
