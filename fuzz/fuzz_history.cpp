// The poller's CSV history reader: every row it keeps is whole (a time, a known outcome, a number or
// nothing for °F), and a row written from what it read reads back the same. Its own reading of the
// writer's time form agrees with QDateTime's ISO 8601 reading, on a time built from the input's digits
// (and the same time on the 28th to the 31st of its month) and on the input's first 25 bytes as they are; and
// a reading made from the input, written and read, comes back as it was.
#include "common/codepage.h"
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

// The row a time field gives, beside a field ISO 8601 reads: both refuse it, or both read the same instant
// and offset.
void checkTime(const QByteArray &field)
{
    if (field.contains(',') || field.contains('"') || field.contains('\n') || field.contains('\r'))
        return;
    const auto rows = parse(field + ",N,1,2,COM3,OK,50.0,10.0,ok\n");
    const QDateTime iso = QDateTime::fromString(QString::fromUtf8(field), Qt::ISODate);
    if (!iso.isValid()) {
        FUZZ_CHECK(rows.empty());
        return;
    }
    FUZZ_CHECK(rows.size() == 1);
    FUZZ_CHECK(rows.front().time.toMSecsSinceEpoch() == iso.toMSecsSinceEpoch());
    FUZZ_CHECK(rows.front().time.offsetFromUtc() == iso.offsetFromUtc());
}

// "YYYY-MM-DDTHH:MM:SS+HH:MM" with every digit and the sign taken from the input: the form the writer
// uses, so that the reader's own path for it is the one tested, over every date of four-digit years.
QByteArray writerShapedTime(const uint8_t *data, size_t size)
{
    static const char shape[] = "0000-00-00T00:00:00+00:00";
    QByteArray t(shape);
    size_t at = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const uint8_t b = at < size ? data[at++] : 0;
        if (t[i] == '0')
            t[i] = char('0' + b % 10);
        else if (t[i] == '+')
            t[i] = b & 1 ? '-' : '+';
    }
    return t;
}

// A reading as the poller makes one, its texts from the input as the registry file holds them (its code
// page, no line ends).
Reading readingFrom(const QByteArray &in)
{
    auto byte = [&](qsizetype i) { return i < in.size() ? static_cast<uint8_t>(in[i]) : uint8_t(0); };
    Reading r;
    // Whole seconds from 1000 to 9999, any offset of whole minutes up to 14 hours.
    const qint64 first = -30610224000LL; // 1000-01-01T00:00:00Z
    const qint64 span = 284012524800LL; // to 9999-12-31
    qint64 seconds = 0;
    for (int i = 0; i < 6; ++i)
        seconds = seconds << 8 | byte(i);
    const int offset = ((byte(6) << 8 | byte(7)) % (2 * 14 * 60 + 1) - 14 * 60) * 60;
    r.time = QDateTime::fromSecsSinceEpoch(first + 14 * 3600 + seconds % (span - 28 * 3600),
                                           Qt::OffsetFromUTC, offset);
    const QByteArray rest = in.mid(8);
    auto text = [&, rest, at = qsizetype(0)]() mutable {
        const qsizetype end = rest.indexOf('\x01', at);
        QByteArray part = rest.mid(at, end < 0 ? -1 : end - at);
        at = end < 0 ? rest.size() : end + 1;
        part.replace('\r', ' ').replace('\n', ' ');
        return codepage::decode(part);
    };
    r.name = text();
    r.uid = text();
    r.nid = text();
    r.port = byte(8) % 3 == 0 ? 0 : byte(9) + 1;
    static const QString batteries[] = { QStringLiteral("OK"), QStringLiteral("LOW"), QString() };
    r.battery = batteries[byte(10) % 3];
    static const QString outcomes[]
        = { outcomes::kOk,           outcomes::kNoReply,   outcomes::kRefused,
            outcomes::kNoController, outcomes::kNoReading, outcomes::kOutOfRange };
    r.outcome = outcomes[byte(11) % 6];
    if (byte(12) % 4 != 0) {
        const double f = ((byte(13) << 8 | byte(14)) - 20000) / 10.0;
        r.fahrenheit = QString::number(f, 'f', 1);
        r.celsius = QString::number((f - 32) * 5 / 9, 'f', 1);
    }
    return r;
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
        FUZZ_CHECK(back.time.toMSecsSinceEpoch()
                   == row.time.addMSecs(-row.time.time().msec()).toMSecsSinceEpoch());
        FUZZ_CHECK(back.name == row.name && back.uid == row.uid && back.battery == row.battery);
        FUZZ_CHECK(back.outcome == row.outcome && back.hasTemperature == row.hasTemperature);
        FUZZ_CHECK(!row.hasTemperature || back.fahrenheit == row.fahrenheit);
    }

    // The same time on the last days a month can have: where the reader's own calendar rules decide.
    QByteArray shaped = writerShapedTime(data, size);
    checkTime(shaped);
    for (const char *day : { "28", "29", "30", "31" }) {
        shaped.replace(8, 2, day);
        checkTime(shaped);
    }
    checkTime(text.left(25));

    const Reading r = readingFrom(text);
    const auto back = parse(history::row(r));
    FUZZ_CHECK(back.size() == 1);
    const history::Row &b = back.front();
    FUZZ_CHECK(b.time == r.time && b.time.offsetFromUtc() == r.time.offsetFromUtc());
    FUZZ_CHECK(b.name == r.name && b.uid == r.uid && b.battery == r.battery && b.outcome == r.outcome);
    FUZZ_CHECK(b.hasTemperature == !r.fahrenheit.isEmpty());
    FUZZ_CHECK(!b.hasTemperature || b.fahrenheit == r.fahrenheit.toDouble());
    return 0;
}
