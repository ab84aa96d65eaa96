/*
 * Turns typed hex into bytes, word by word between blanks, and keeps a newest-first list of sent
 * entries with no duplicates.
 */
#include "sendline.h"

#include <QRegularExpression>
#include <algorithm>
#include <cctype>

namespace sendline {

std::optional<QByteArray> parseHex(const QString &text, QString *failure)
{
    QByteArray bytes;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = text.split(blanks, Qt::SkipEmptyParts);
    // A word of one or two characters, or of even length, is read as consecutive pairs; a
    // one-character word like "4" gives the single byte 0x04.
    for (const QString &word : words) {
        // A word of odd length starts with its lone digit: "4 54" and "454" differ, "454" is refused.
        if (word.size() > 2 && word.size() % 2 != 0) {
            *failure = QStringLiteral("Hex bytes are pairs of digits: %1").arg(word);
            return std::nullopt;
        }
        for (qsizetype at = 0; at < word.size(); at += 2) {
            const QString pair = word.mid(at, 2);
            // ASCII first: isxdigit is defined only for what an unsigned char holds.
            bool ok = std::all_of(pair.begin(), pair.end(),
                                  [](QChar c) { return c.unicode() < 128 && isxdigit(c.unicode()) != 0; });
            // toUInt runs only after the ASCII hex check passes, so a sign or a non-ASCII digit is
            // refused rather than parsed.
            const uint value = ok ? pair.toUInt(&ok, 16) : 0;
            if (!ok) {
                *failure = QStringLiteral("Not a hex byte: %1").arg(word.mid(at, 2));
                return std::nullopt;
            }
            bytes.append(static_cast<char>(value));
        }
    }
    // Empty or all-blank input leaves no words and ends up here.
    if (bytes.isEmpty()) {
        *failure = QStringLiteral("No hex bytes to send");
        return std::nullopt;
    }
    return bytes;
}

void History::add(const QString &entry)
{
    if (entry.isEmpty())
        return;
    // Removing before prepending moves a repeated entry to the front instead of listing it twice.
    m_entries.removeAll(entry);
    m_entries.prepend(entry);
    while (m_entries.size() > kSize)
        m_entries.removeLast();
}

} // namespace sendline
