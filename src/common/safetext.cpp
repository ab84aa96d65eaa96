/*
 * Makes outside text printable by replacing or escaping control, format, line-separator and
 * paragraph-separator characters. It also shortens long values for messages.
 */
#include "common/safetext.h"

namespace safetext {

namespace {

    bool unsafe(QChar c)
    {
        const QChar::Category k = c.category();
        return k == QChar::Other_Control || k == QChar::Other_Format || k == QChar::Separator_Line
            || k == QChar::Separator_Paragraph;
    }

    QString escape(QChar c)
    {
        switch (c.unicode()) {
        case '\t': return QStringLiteral("\\t");
        case '\n': return QStringLiteral("\\n");
        case '\r': return QStringLiteral("\\r");
        case 0x1b: return QStringLiteral("\\e");
        default: break;
        }
        if (c.unicode() < 0x100)
            return QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        return QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }

} // namespace

QString replaced(const QString &text)
{
    QString safe = text;
    for (QChar &c : safe)
        if (unsafe(c))
            c = QLatin1Char('?');
    return safe;
}

QString escaped(const QString &text)
{
    QString safe;
    safe.reserve(text.size());
    for (const QChar c : text)
        safe += unsafe(c) ? escape(c) : QString(c);
    return safe;
}

QString shown(const QString &value)
{
    if (value.size() <= kShownLength)
        return escaped(value);
    // Cut between characters, never inside a surrogate pair.
    qsizetype cut = kShownLength;
    // If the 80th UTF-16 unit is a high surrogate, its low half would be cut off, so the cut moves
    // to 79. The count reported is value.size(), in UTF-16 units.
    if (value.at(cut - 1).isHighSurrogate())
        --cut;
    return escaped(value.left(cut)) + QStringLiteral("... (%1 characters)").arg(value.size());
}

} // namespace safetext
