// The terminal's send line in hex, and its history. Bytes are read from words between blanks (space, tab,
// line ends): a word is pairs of hex digits, or one lone digit; anything else is refused with a message,
// and so is a line with no byte. What is accepted gives one byte per pair (or lone digit), in order, and
// written back in either form ("41 54 0D", "41540D") reads the same. The history, fed the input's lines,
// holds each text once, at its last sending, newest first, at most its size.
#include "fuzzcheck.h"
#include "terminal/sendline.h"

#include <QStringList>

namespace {

bool blank(QChar c)
{
    return c == QLatin1Char(' ') || (c.unicode() >= 0x09 && c.unicode() <= 0x0d);
}

int digit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The bytes the rule above reads from `text`, or nothing.
std::optional<QByteArray> expected(const QString &text)
{
    QByteArray bytes;
    QString word;
    const auto takeWord = [&]() -> bool {
        if (word.size() > 2 && word.size() % 2 != 0)
            return false;
        if (word.size() == 1) {
            bytes.append(static_cast<char>(digit(word.at(0))));
        } else {
            for (qsizetype at = 0; at + 1 < word.size(); at += 2)
                bytes.append(static_cast<char>(digit(word.at(at)) * 16 + digit(word.at(at + 1))));
        }
        word.clear();
        return true;
    };
    for (const QChar c : text) {
        if (blank(c)) {
            if (!takeWord())
                return std::nullopt;
        } else if (digit(c) < 0) {
            return std::nullopt;
        } else {
            word += c;
        }
    }
    if (!takeWord() || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

// After each text is added: the texts added so far, each at its last addition, newest first, blanks left
// out, the oldest past the history's size dropped.
void checkHistory(const QStringList &added)
{
    sendline::History history;
    for (qsizetype n = 0; n < added.size(); ++n) {
        history.add(added.at(n));
        QStringList newestFirst;
        for (qsizetype i = n; i >= 0 && newestFirst.size() < sendline::History::kSize; --i)
            if (!added.at(i).isEmpty() && !newestFirst.contains(added.at(i)))
                newestFirst.append(added.at(i));
        FUZZ_CHECK(history.entries() == newestFirst);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text
        = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QString failure;
    const std::optional<QByteArray> bytes = sendline::parseHex(text, &failure);
    const std::optional<QByteArray> want = expected(text);
    FUZZ_CHECK(bytes.has_value() == want.has_value());
    if (!bytes) {
        FUZZ_CHECK(failure.startsWith(QLatin1String("Hex bytes are pairs of digits: "))
                   || failure.startsWith(QLatin1String("Not a hex byte: "))
                   || failure == QLatin1String("No hex bytes to send"));
    } else {
        FUZZ_CHECK(*bytes == *want);
        for (const QByteArray &form : { bytes->toHex(' ').toUpper(), bytes->toHex() }) {
            QString again;
            const auto back = sendline::parseHex(QString::fromLatin1(form), &again);
            FUZZ_CHECK(back.has_value() && *back == *bytes);
        }
    }
    // A line of history is as long as a line of the input; 120 lines reach past the history's size.
    checkHistory(text.split(QLatin1Char('\n')).mid(0, 120));
    return 0;
}
