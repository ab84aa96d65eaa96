/*
 * Turns a reading into one JSON object and serialises it as a compact line. Text fields that parse
 * as numbers become numbers, and empty fields become null.
 */
#include "poll/output/readingjson.h"

#include "poll/history/history.h"

#include <QJsonDocument>

namespace readingjson {

namespace {

    QJsonValue textOrNull(const QString &text)
    {
        return text.isEmpty() ? QJsonValue() : QJsonValue(text);
    }

    // A number where the text is one (the registry's IDs, the temperatures), the text where it is not.
    QJsonValue numberOrText(const QString &text)
    {
        if (text.isEmpty())
            return {};
        bool isNumber = false;
        const double value = text.toDouble(&isNumber);
        return isNumber ? QJsonValue(value) : QJsonValue(text);
    }

} // namespace

QJsonObject object(const Reading &r)
{
    return QJsonObject {
        { QStringLiteral("time"), history::isoTime(r.time) },
        { QStringLiteral("name"), r.name },
        { QStringLiteral("uid"), numberOrText(r.uid) },
        { QStringLiteral("nid"), numberOrText(r.nid) },
        { QStringLiteral("port"), r.port ? QJsonValue(comName(r.port)) : QJsonValue() },
        { QStringLiteral("battery"), textOrNull(r.battery) },
        { QStringLiteral("fahrenheit"), numberOrText(r.fahrenheit) },
        { QStringLiteral("celsius"), numberOrText(r.celsius) },
        { QStringLiteral("outcome"), r.outcome },
        { QStringLiteral("alarm"), textOrNull(r.alarm) },
    };
}

QByteArray line(const Reading &r)
{
    return QJsonDocument(object(r)).toJson(QJsonDocument::Compact);
}

} // namespace readingjson
