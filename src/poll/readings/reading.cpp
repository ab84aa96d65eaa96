/*
 * Gives a reading's success test, the COM names, and the outcome texts that carry a port. known()
 * accepts the fixed outcome words and any text shaped like the ones inUse, portFailed and noEcho
 * build.
 */
#include "poll/readings/reading.h"

#include <QRegularExpression>

bool Reading::ok() const
{
    return outcome == outcomes::kOk;
}

QString comName(int port)
{
    return QStringLiteral("COM%1").arg(port);
}

namespace outcomes {

QString inUse(int port)
{
    return comName(port) + QStringLiteral(" in use");
}
QString portFailed(int port)
{
    return comName(port) + QStringLiteral(" failed");
}
QString noEcho(int port)
{
    return comName(port) + QStringLiteral(": the controller does not echo commands");
}

bool known(const QString &outcome)
{
    // Compiled once; its three endings must match the texts inUse, portFailed and noEcho append to
    // the COM name.
    static const QRegularExpression portOutcome(
        QStringLiteral("^COM[0-9]+( in use| failed|: the controller does not echo commands)$"));
    for (const QString *word : { &kOk, &kNoReply, &kRefused, &kNoController, &kNoReading, &kOutOfRange })
        if (outcome == *word)
            return true;
    return portOutcome.match(outcome).hasMatch();
}

} // namespace outcomes
