/*
 * Parses one --sensor value into either a network and unit pair or a trimmed name, and tests
 * registry records against it.
 */
#include "sensorchoice.h"

#include "common/numeric.h"

#include <QRegularExpression>

std::optional<SensorChoice> SensorChoice::parse(const QString &text, QString *why)
{
    SensorChoice c;
    c.text = text;
    // Two numbers are a network and a unit; anything else is a name, colons and all.
    static const QRegularExpression numbers(QStringLiteral("^\\s*(-?\\d{1,5})\\s*:\\s*(-?\\d{1,5})\\s*$"));
    const QRegularExpressionMatch m = numbers.match(text);
    if (m.hasMatch()) {
        bool nidOk = false;
        bool uidOk = false;
        const int nid = m.captured(1).toInt(&nidOk);
        const int uid = m.captured(2).toInt(&uidOk);
        // Five digits may still exceed qint16, as in "1:99999"; such text falls through and is
        // taken as a name.
        if (nidOk && uidOk && nid >= -32768 && nid <= 32767 && uid >= -32768 && uid <= 32767) {
            c.nid = static_cast<qint16>(nid);
            c.uid = static_cast<qint16>(uid);
            return c;
        }
    }
    c.name = text.trimmed();
    if (c.name.isEmpty()) {
        *why = QStringLiteral("--sensor needs a sensor's name or NID:UID");
        return std::nullopt;
    }
    return c;
}

bool SensorChoice::matches(const SensorRecord &sensor) const
{
    // With numbers, the record's nid and uid texts are compared by their leading integer; names
    // are compared trimmed on both sides.
    if (nid)
        return numeric::leadingInt16(sensor.nid) == *nid && numeric::leadingInt16(sensor.uid) == *uid;
    return sensor.sname.trimmed() == name;
}
