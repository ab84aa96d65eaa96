/*
 * Reads a command-line length of time such as "5m" into milliseconds.
 */
#include "poll/cli/duration.h"

#include <QRegularExpression>

std::optional<qint64> parseDurationMs(const QString &text)
{
    // At most nine digits keeps the product within qint64: 999999999 days is about 8.6e16 ms.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,9})([smhd])$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const qint64 amount = m.captured(1).toLongLong();
    if (amount == 0)
        return std::nullopt;
    qint64 unitMs = 1000;
    switch (m.captured(2).at(0).unicode()) {
    case 'm': unitMs = 60 * 1000; break;
    case 'h': unitMs = 60 * 60 * 1000; break;
    case 'd': unitMs = 24 * 60 * 60 * 1000; break;
    // "s" keeps the default 1000 ms, so "90s" gives 90000.
    default: break;
    }
    return amount * unitMs;
}
