/*
 * Builds topic keys from the NID and UID by escaping each byte, and checks that a text has the
 * shape such a key has.
 */
#include "poll/output/mqttkey.h"

#include <QRegularExpression>

namespace mqttkey {

QString escaped(const QString &id)
{
    QString out;
    for (const char c : id.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        // Only ASCII letters and digits stay; any other byte, "_" included, becomes "_" and two
        // lowercase hex digits, e.g. "7." gives "7_2e".
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))
            out += QLatin1Char(c);
        else
            out += QStringLiteral("_%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    return out;
}

QString of(const QString &nid, const QString &uid)
{
    return QLatin1Char('n') + escaped(nid) + QStringLiteral("_u") + escaped(uid);
}

QString of(const Reading &r)
{
    return of(r.nid, r.uid);
}

bool isKey(const QString &text)
{
    // The same alphabet escaped() uses, so a key of any two IDs matches.
    static const QRegularExpression key(
        QStringLiteral("^n([A-Za-z0-9]|_[0-9a-f]{2})*_u([A-Za-z0-9]|_[0-9a-f]{2})*$"));
    return key.match(text).hasMatch();
}

} // namespace mqttkey
