/*
 * Builds the rows of the properties dialog's lists, reads a settings text into row indexes by
 * fixed offsets from its end, and joins the dialog's choices back into a text.
 */
#include "propertysettings.h"

namespace propertysettings {

QStringList portRows()
{
    QStringList rows;
    for (int i = 1; i <= 16; ++i)
        rows << QStringLiteral("Com%1").arg(i);
    return rows;
}

QStringList speedRows()
{
    return { "110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200", "28800", "38400", "56000",
             "57600", "115200", "128000", "256000",
             // Today's adapters, after the classic rows.
             "230400", "460800", "921600", "1000000", "1500000", "2000000", "2500000", "3000000", "3500000",
             "4000000" };
}

QStringList dataBitRows()
{
    return { "4", "5", "6", "7", "8" };
}
QStringList parityRows()
{
    return { "Even", "Odd", "None", "Mark", "Space" };
}
QStringList stopBitRows()
{
    return { "1", "1.5", "2" };
}

Selection select(const QString &s)
{
    Selection sel;
    const qsizetype L = s.size();
    // k is the extra length of a "1.5" stop-bit field: with a point the stop bits take three
    // characters, otherwise one.
    const qsizetype k = s.contains(QLatin1Char('.')) ? 2 : 0;
    // For "9600,n,8,1", L is 10 and k is 0. The speed is left(4), "9600", row 6. Index 5 gives
    // 'n', initial 2, "None". Index 7 gives '8', row 4. right(1) is "1", row 0.
    if (L - k - 6 > 0)
        sel.speed = speedRows().indexOf(s.left(L - k - 6));
    // The parity letter is compared as it stands with the lower-case initials.
    if (L - k - 5 >= 0) {
        static const QString initials = QStringLiteral("eonms");
        sel.parity = static_cast<int>(initials.indexOf(s.at(L - k - 5)));
    }
    if (L - k - 3 >= 0)
        sel.dataBits = dataBitRows().indexOf(QString(s.at(L - k - 3)));
    if (L - k - 1 >= 0)
        sel.stopBits = stopBitRows().indexOf(s.right(k + 1));
    return sel;
}

QString settingsText(const QString &speed, const QString &parity, const QString &dataBits,
                     const QString &stopBits)
{
    // Speed, data bits and stop bits are trimmed; the parity keeps only its upper-cased initial,
    // so "None" gives "N".
    return speed.trimmed() + QLatin1Char(',') + parity.left(1).toUpper() + QLatin1Char(',')
        + dataBits.trimmed() + QLatin1Char(',') + stopBits.trimmed();
}

} // namespace propertysettings
