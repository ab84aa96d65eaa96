/*
 * Parses and prints the four comma-separated fields speed, parity, data bits and stop bits. Any
 * malformed field throws the same SerialError quoting the whole input, and text() writes the
 * values back in canonical form.
 */
#include "serial/serialport.h"

#include <QStringList>

PortSettings PortSettings::parse(const QString &text)
{
    const QStringList f = text.split(QLatin1Char(','));
    auto bad = [&] { return SerialError(QStringLiteral("Invalid port settings: \"%1\"").arg(text)); };
    if (f.size() != 4)
        throw bad();

    PortSettings s;
    bool ok = false;
    // Spaces around a field are allowed; "0" or "-9600" fail the positive check.
    s.speed = f[0].trimmed().toInt(&ok);
    if (!ok || s.speed <= 0)
        throw bad();

    const QString parity = f[1].trimmed().toLower();
    if (parity.size() != 1 || !QStringLiteral("eonms").contains(parity))
        throw bad();
    // Stored lower-cased, so "9600,E,8,1" reads back from text() as "9600,e,8,1".
    s.parity = parity[0].toLatin1();

    s.dataBits = f[2].trimmed().toInt(&ok);
    if (!ok || s.dataBits < 4 || s.dataBits > 8)
        throw bad();

    const QString stop = f[3].trimmed();
    if (stop == QLatin1String("1"))
        s.stopTenths = 10;
    else if (stop == QLatin1String("1.5"))
        s.stopTenths = 15;
    else if (stop == QLatin1String("2"))
        s.stopTenths = 20;
    else
        throw bad();
    return s;
}

QString PortSettings::text() const
{
    // Stop bits are held in tenths so 1.5 stays exact: 15 prints "1.5", while 10 and 20 print
    // 10/10 = 1 and 20/10 = 2.
    const QString stop = stopTenths == 15 ? QStringLiteral("1.5") : QString::number(stopTenths / 10);
    return QStringLiteral("%1,%2,%3,%4").arg(speed).arg(QLatin1Char(parity)).arg(dataBits).arg(stop);
}
