/*
 * Turns the text of one --sensor, or the sensor part of a --limit, into a SensorChoice, matches
 * choices against registry records, and picks the sensors a run reads. parse tries NID:UID first
 * and falls back to a trimmed name. matches compares IDs through numeric::leadingInt16 and names
 * as trimmed text. selectSensors checks the limits before the choices, then walks the registry in
 * its own order.
 */
#include "poll/readings/sensorchoice.h"

#include "common/numeric.h"
#include "common/safetext.h"
#include "poll/readings/sensorlimits.h"

#include <QRegularExpression>
#include <algorithm>

std::optional<SensorChoice> SensorChoice::parse(const QString &text, QString *why, const QString &option,
                                                const Origin &origin)
{
    SensorChoice c;
    c.text = text;
    c.option = option;
    c.origin = origin;
    // Two numbers are a network and a unit; anything else is a name, colons and all.
    static const QRegularExpression numbers(QStringLiteral("^\\s*(-?\\d{1,5})\\s*:\\s*(-?\\d{1,5})\\s*$"));
    const QRegularExpressionMatch m = numbers.match(text);
    if (m.hasMatch()) {
        bool nidOk = false;
        bool uidOk = false;
        const int nid = m.captured(1).toInt(&nidOk);
        const int uid = m.captured(2).toInt(&uidOk);
        // The pattern allows five digits, so numbers outside qint16 fall through to a name:
        // "70000:1" matches, 70000 exceeds 32767, and the choice becomes the sensor named
        // "70000:1".
        if (nidOk && uidOk && nid >= -32768 && nid <= 32767 && uid >= -32768 && uid <= 32767) {
            c.nid = static_cast<qint16>(nid);
            c.uid = static_cast<qint16>(uid);
            return c;
        }
    }
    c.name = text.trimmed();
    // Blank text is the only refusal; `why` is written without a check, so callers must pass a
    // valid pointer.
    if (c.name.isEmpty()) {
        *why = origin.tell(QStringLiteral("--%1 needs a sensor's name or NID:UID").arg(option));
        return std::nullopt;
    }
    return c;
}

bool SensorChoice::matches(const QString &sname, const QString &sensorNid, const QString &sensorUid) const
{
    // parse sets nid and uid together, so a set nid means uid is set as well.
    if (nid)
        return numeric::leadingInt16(sensorNid) == *nid && numeric::leadingInt16(sensorUid) == *uid;
    return sname.trimmed() == name;
}

std::optional<std::vector<SensorRecord>> selectSensors(const std::vector<SensorRecord> &registry,
                                                       const QList<SensorChoice> &choices,
                                                       const Limits &limits, QString *why)
{
    // Limits are checked first, so a limit on an unregistered sensor refuses the run even when the
    // choices would leave that sensor out.
    for (const Limit &limit : limits.all()) {
        const bool known = std::any_of(registry.begin(), registry.end(),
                                       [&](const SensorRecord &s) { return limit.sensor.matches(s); });
        if (!known) {
            *why = limit.sensor.origin.tell(QStringLiteral("--limit %1: no sensor %2 in the registry")
                                                .arg(safetext::shown(limit.sensor.text.trimmed()),
                                                     limit.sensor.nid ? QStringLiteral("with these IDs")
                                                                      : QStringLiteral("of that name")));
            return std::nullopt;
        }
    }
    if (choices.isEmpty())
        return registry;
    std::vector<SensorRecord> chosen;
    QList<bool> used(choices.size(), false);
    for (const SensorRecord &sensor : registry) {
        bool take = false;
        // Every choice is tried against each sensor, so two choices for one sensor both count as
        // used while the sensor is taken once, and a name shared by several sensors takes them
        // all.
        for (qsizetype i = 0; i < choices.size(); ++i)
            if (choices[i].matches(sensor))
                take = used[i] = true;
        if (take)
            chosen.push_back(sensor);
    }
    // Only the first choice that matched nothing is reported.
    for (qsizetype i = 0; i < choices.size(); ++i)
        if (!used[i]) {
            *why = choices[i].origin.tell(QStringLiteral("--sensor %1: no such sensor in the registry")
                                              .arg(safetext::shown(choices[i].text)));
            return std::nullopt;
        }
    return chosen;
}
