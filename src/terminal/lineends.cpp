/*
 * Converts the line-end choices between their enum values and the row texts that the dialog lists
 * and the settings store keeps, gives the characters Enter sends, and rewrites received text so
 * every line end becomes CR LF. An enum's value is its row index, so the From and textOf functions
 * depend on the rows staying in enum order. Reader carries one flag from call to call, so a CR LF
 * split over two apply calls still counts once under Any.
 */
#include "lineends.h"

#include <utility>

namespace lineends {

namespace {
    constexpr QChar kLf(10);
    constexpr QChar kCr(13);
    const QString kCrLf = QStringLiteral("\r\n");
} // namespace

QStringList newLineRows()
{
    return { QStringLiteral("CR"), QStringLiteral("LF"), QStringLiteral("CR, LF or CR LF") };
}

QStringList enterRows()
{
    return { QStringLiteral("CR"), QStringLiteral("LF"), QStringLiteral("CR LF") };
}

namespace {
    // The row a stored text names, blanks and case aside: a value edited by hand as "cr,lf or crlf" still
    // reads; -1 for none.
    int rowOf(const QStringList &rows, QString text)
    {
        const auto bare = [](QString t) { return t.remove(QLatin1Char(' ')).toUpper(); };
        text = bare(text);
        for (int i = 0; i < rows.size(); ++i)
            if (bare(rows[i]) == text)
                return i;
        return -1;
    }
} // namespace

NewLineOn newLineFrom(const QString &text)
{
    const int i = rowOf(newLineRows(), text);
    // An empty or unknown text falls back to Cr; row 2, "CR, LF or CR LF", casts to Any.
    return i < 0 ? NewLineOn::Cr : static_cast<NewLineOn>(i);
}

EnterSends enterFrom(const QString &text)
{
    const int i = rowOf(enterRows(), text);
    return i < 0 ? EnterSends::Cr : static_cast<EnterSends>(i);
}

QString textOf(NewLineOn on)
{
    return newLineRows().at(static_cast<int>(on));
}

QString textOf(EnterSends enter)
{
    return enterRows().at(static_cast<int>(enter));
}

QString enterText(EnterSends enter)
{
    switch (enter) {
    case EnterSends::Lf: return QString(kLf);
    case EnterSends::CrLf: return kCrLf;
    case EnterSends::Cr: break;
    }
    // Cr breaks out of the switch to here and gets a lone CR.
    return QString(kCr);
}

void Reader::setRule(NewLineOn on)
{
    m_on = on;
    // Changing the rule drops a pending CR, so a CR read under the old rule cannot swallow an LF
    // under the new one.
    m_afterCr = false;
}

QString Reader::apply(const QString &text)
{
    QString out;
    // At most every CR and LF turns into two characters: "a\rb" under Cr reserves 3 + 1 + 0 = 4
    // and yields "a\r\nb".
    out.reserve(text.size() + text.count(kCr) + text.count(kLf));
    for (QChar c : text) {
        // afterCr takes the previous character's flag while m_afterCr records this one. Under Any,
        // "x\r" then "\ny" gives "x\r\n" and then "y", because the second call's LF sees afterCr
        // true.
        const bool afterCr = std::exchange(m_afterCr, c == kCr);
        if (c == kCr) {
            // Under Lf a CR is dropped; under Cr and Any it ends the line.
            if (m_on != NewLineOn::Lf)
                out += kCrLf;
        } else if (c == kLf) {
            // The LF of a CR LF has made its line already.
            if (m_on == NewLineOn::Lf || (m_on == NewLineOn::Any && !afterCr))
                out += kCrLf;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace lineends
