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

NewLineOn newLineFrom(const QString &text)
{
    const int i = static_cast<int>(newLineRows().indexOf(text.trimmed()));
    return i < 0 ? NewLineOn::Cr : static_cast<NewLineOn>(i);
}

EnterSends enterFrom(const QString &text)
{
    const int i = static_cast<int>(enterRows().indexOf(text.trimmed()));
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
    case EnterSends::Lf:
        return QString(kLf);
    case EnterSends::CrLf:
        return kCrLf;
    case EnterSends::Cr:
        break;
    }
    return QString(kCr);
}

void Reader::setRule(NewLineOn on)
{
    m_on = on;
    m_afterCr = false;
}

QString Reader::apply(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.count(kCr) + text.count(kLf));
    for (QChar c : text) {
        const bool afterCr = std::exchange(m_afterCr, c == kCr);
        if (c == kCr) {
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
