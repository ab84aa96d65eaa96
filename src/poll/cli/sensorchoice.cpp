/*
 * Parses --sensor values into a SensorChoice, which is either a NID:UID pair or a trimmed name,
 * and picks the registry records they match. selectSensors first checks that every --limit name is
 * in the registry. It then keeps the registry records that match any choice, in registry order. If
 * a --limit name or a --sensor choice matches nothing, it fails and names the first such entry in
 * `why`.
 */
#include "poll/cli/sensorchoice.h"

#include "common/numeric.h"
#include "poll/cli/sensorlimits.h"

#include <QRegularExpression>
#include <algorithm>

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
        // A pair outside the 16-bit range, such as "1:40000", falls through and is taken as the
        // name "1:40000".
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
    // parse sets nid and uid together, so `*uid` is set whenever nid is. Both are compared with
    // the record's fields as numeric::leadingInt16 reads them.
    if (nid)
        return numeric::leadingInt16(sensor.nid) == *nid && numeric::leadingInt16(sensor.uid) == *uid;
    return sensor.sname.trimmed() == name;
}

std::optional<std::vector<SensorRecord>> selectSensors(const std::vector<SensorRecord> &registry,
                                                      const QList<SensorChoice> &choices, const Limits &limits,
                                                      QString *why)
{
    // The --limit names are checked even when no --sensor is given.
    for (const QString &name : limits.sensors()) {
        const bool known = std::any_of(registry.begin(), registry.end(), [&](const SensorRecord &s) {
            return s.sname.trimmed() == name.trimmed();
        });
        if (!known) {
            *why = QStringLiteral("--limit %1: no sensor of that name in the registry").arg(name);
            return std::nullopt;
        }
    }
    if (choices.isEmpty())
        return registry;
    std::vector<SensorRecord> chosen;
    QList<bool> used(choices.size(), false);
    for (const SensorRecord &sensor : registry) {
        bool take = false;
        // Every choice is tried against each sensor, with no break, so every choice that matches
        // is marked used. A sensor that matches two choices is still taken once.
        for (qsizetype i = 0; i < choices.size(); ++i)
            if (choices[i].matches(sensor))
                take = used[i] = true;
        if (take)
            chosen.push_back(sensor);
    }
    // When several choices match nothing, only the first of them in the given order is reported.
    for (qsizetype i = 0; i < choices.size(); ++i)
        if (!used[i]) {
            *why = QStringLiteral("--sensor %1: no such sensor in the registry").arg(choices[i].text);
            return std::nullopt;
        }
    return chosen;
}
