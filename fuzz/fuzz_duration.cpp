// --every and --since durations: what is accepted is a whole number of 1 to 9 digits and one of s, m, h, d,
// blanks around them allowed, and reads as that many seconds, minutes, hours or days; anything else,
// zero included, is refused. Checked against a reading of that rule written out here by hand.
#include "fuzzcheck.h"
#include "poll/cli/duration.h"

#include <QString>

namespace {

std::optional<qint64> byHand(const QString &text)
{
    const QString t = text.trimmed();
    if (t.size() < 2 || t.size() > 10)
        return std::nullopt;
    qint64 amount = 0;
    for (qsizetype i = 0; i + 1 < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        amount = amount * 10 + (c - u'0');
    }
    qint64 unit = 0;
    switch (t.back().unicode()) {
    case u's': unit = 1000; break;
    case u'm': unit = 60000; break;
    case u'h': unit = 3600000; break;
    case u'd': unit = 86400000; break;
    default: return std::nullopt;
    }
    if (amount == 0)
        return std::nullopt;
    return amount * unit;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text
        = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const std::optional<qint64> ms = parseDurationMs(text);
    FUZZ_CHECK(ms == byHand(text));
    if (ms) {
        FUZZ_CHECK(*ms > 0 && *ms % 1000 == 0);
        // Written back in seconds, the same length of time.
        FUZZ_CHECK(parseDurationMs(QString::number(*ms / 1000) + QLatin1Char('s')) == ms
                   || *ms / 1000 > 999999999);
    }
    return 0;
}
