// --limit NAME:LOW..HIGH. What is accepted names a sensor (trimmed, not empty), has a bound on at least
// one side, each a finite number with its unit, the lower not above the upper; written back from what was
// read it reads the same. What is refused says why, after the text it refuses.
#include "common/safetext.h"
#include "fuzzcheck.h"
#include "poll/readings/sensorlimits.h"

#include <QLocale>
#include <cmath>

namespace {

QString bound(const std::optional<Limit::Bound> &b)
{
    if (!b)
        return {};
    // The shortest digits that read back as the same number, without an exponent.
    return QString::number(b->value, 'f', QLocale::FloatingPointShortest)
        + (b->fahrenheit ? QLatin1Char('F') : QLatin1Char('C'));
}

bool same(const std::optional<Limit::Bound> &a, const std::optional<Limit::Bound> &b)
{
    return a.has_value() == b.has_value() && (!a || (a->value == b->value && a->fahrenheit == b->fahrenheit));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text
        = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QString why;
    const std::optional<Limit> limit = Limit::parse(text, &why);
    if (!limit) {
        const QString head = QStringLiteral("--limit %1: ").arg(safetext::shown(text));
        FUZZ_CHECK(why.startsWith(head) && why.size() > head.size());
        return 0;
    }
    FUZZ_CHECK(why.isEmpty());
    FUZZ_CHECK(!limit->sensor.text.isEmpty());
    FUZZ_CHECK(limit->low || limit->high);
    for (const auto &b : { limit->low, limit->high })
        FUZZ_CHECK(!b || std::isfinite(b->value));
    FUZZ_CHECK(!limit->low || !limit->high || limit->low->celsius() <= limit->high->celsius());

    const QString again = limit->sensor.text + QLatin1Char(':') + bound(limit->low) + QStringLiteral("..")
        + bound(limit->high);
    QString whyAgain;
    const std::optional<Limit> back = Limit::parse(again, &whyAgain);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(back->sensor.name == limit->sensor.name && back->sensor.nid == limit->sensor.nid
               && back->sensor.uid == limit->sensor.uid && same(back->low, limit->low)
               && same(back->high, limit->high));
    return 0;
}
