#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The send line below the text area: a text, or bytes written in hex ("41 54 0D"), sent in one go, with
// a history of what was sent.
namespace sendline {

// Bytes written as hex: pairs of digits, blanks between them allowed ("41 54 0D", "41540D", "4 54");
// a lone digit between blanks is one byte. Nothing, with `failure` set, for anything else.
std::optional<QByteArray> parseHex(const QString &text, QString *failure);

// What was sent, newest first, each once; at most kSize entries.
class History {
public:
    static constexpr int kSize = 50;
    void add(const QString &entry);
    const QStringList &entries() const { return m_entries; }

private:
    QStringList m_entries;
};

} // namespace sendline
