// The received-text procedure over a run of notifications, from text areas of any length and line layout,
// with notifications as large as a port's (up to 4096 bytes). After each one: the cut before the new text
// is exactly the one the bound asks for (none up to 16000 characters; above, 4096 or as many more as bring
// the area back to 16000, one more where it would split a CR LF), the area holds at most 16000 characters
// plus what the notification added, every line in it ends in CR LF, and the log holds exactly what the
// area gained.
//
// Input: four bytes describe the area to start from, then notifications, each a literal run of the input
// or a short pattern of it repeated (a device's flood of "a" CR in a few bytes of input).
#include "common/codepage.h"
#include "fuzzcheck.h"
#include "terminal/showreceivedtext.h"
#include "terminal/textarea.h"
#include "textfixtures.h"

#include <algorithm>

namespace {

constexpr size_t kMaxNotification = 4096;

// The area to start from: its length near the bound half the time, lines of a chosen length (or none),
// their CR LF pairs shifted by a chosen offset so that one falls on any cut.
QString startingArea(const uint8_t *d)
{
    const qsizetype length = (d[0] & 0x80) ? receivedtext::kBound + static_cast<int8_t>(d[1])
                                           : (((d[0] & 0x7f) << 8) | d[1]) % 24577;
    const int line = d[2]; // characters before each CR LF; 0 = one line
    const int shift = line > 0 ? d[3] % (line + 2) : 0;
    QString text;
    text.reserve(length);
    for (qsizetype i = 0; i < length; ++i) {
        const qsizetype at = line > 0 ? (i + shift) % (line + 2) : 0;
        if (line > 0 && at == line)
            text += QLatin1Char('\r');
        else if (line > 0 && at == line + 1)
            text += QLatin1Char('\n');
        else
            text += QChar(char16_t('a' + i % 26));
    }
    // A shifted layout may start with the LF of a pair or end with its CR: drop the half pair.
    if (text.startsWith(QLatin1Char('\n')))
        text[0] = QLatin1Char('z');
    if (text.endsWith(QLatin1Char('\r')))
        text[text.size() - 1] = QLatin1Char('z');
    return text;
}

// The next notification's bytes: a literal run (first byte's high bit clear, the run's length in the
// next 12 bits), or a pattern of 1 to 16 bytes repeated up to the size of a notification.
QByteArray nextNotification(const uint8_t *data, size_t size, size_t &at)
{
    const uint8_t c0 = data[at];
    const uint8_t c1 = at + 1 < size ? data[at + 1] : 0;
    at += 2;
    if (c0 & 0x80) {
        const size_t pattern = std::min<size_t>(1 + (c0 & 0x0f), size > at ? size - at : 0);
        const QByteArray unit(reinterpret_cast<const char *>(data + at), static_cast<qsizetype>(pattern));
        at += pattern;
        if (unit.isEmpty())
            return {};
        const size_t total = std::min<size_t>(kMaxNotification, pattern * (1 + c1 * 16u));
        return unit.repeated(static_cast<qsizetype>(total / pattern));
    }
    const size_t wanted = 1 + ((static_cast<size_t>(c0 & 0x0f) << 8) | c1);
    const size_t n = std::min(wanted, size > at ? size - at : 0);
    const QByteArray run(reinterpret_cast<const char *>(data + at), static_cast<qsizetype>(n));
    at += n;
    return run;
}

// The length the area must keep of `before` when new text comes: all of it up to the bound; above, all
// but the cut.
qsizetype keptAfterCut(const QString &before)
{
    const qsizetype n = before.size();
    if (n <= receivedtext::kBound)
        return n;
    qsizetype cut = std::max(receivedtext::kCut, n - receivedtext::kBound);
    if (before[cut - 1] == QLatin1Char('\r') && cut < n && before[cut] == QLatin1Char('\n'))
        ++cut;
    return n - cut;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const QString start = startingArea(data);
    FUZZ_CHECK(linesEndInCrLf(start));
    StringTextArea area(start);
    KeptLog log;
    size_t at = 4;
    while (at < size) {
        const QByteArray chunk = nextNotification(data, size, at);
        const QString before = area.text();
        const qsizetype logged = log.kept.size();
        ShowReceivedText(area, codepage::decode(chunk), &log);
        const QString after = area.text();
        const QString added = codepage::decode(QByteArrayView(log.kept).sliced(logged));

        // The area is what the cut kept, less at most one character or CR LF a head backspace took,
        // followed by exactly what was logged.
        const qsizetype kept = keptAfterCut(before);
        const QStringView keptText = QStringView(before).right(kept);
        FUZZ_CHECK(after.endsWith(added));
        const qsizetype stays = after.size() - added.size();
        FUZZ_CHECK(stays <= kept && stays >= kept - 2);
        FUZZ_CHECK(QStringView(after).left(stays) == keptText.left(stays));
        FUZZ_CHECK(after.size() <= receivedtext::kBound + added.size());
        FUZZ_CHECK(!added.contains(QChar(8)));
        FUZZ_CHECK(linesEndInCrLf(after));
    }
    return 0;
}
