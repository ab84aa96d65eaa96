/*
 * Turns a port notification code into its kind and the text shown for it. kindOf sorts codes by
 * fixed values: 1 is none, 2 is data, 3 to 7 are events, and any other code is an error. textOf
 * gives empty text for 1 and 2 and looks every other code up in a table built once, on first use.
 */
#include "commevents.h"

#include <QHash>

namespace commevents {

namespace {
    const QHash<qint16, QString> &texts()
    {
        static const QHash<qint16, QString> t = {
            { 3, QStringLiteral("Change in CTS Detected") },
            { 4, QStringLiteral("Change in DSR Detected") },
            { 5, QStringLiteral("Change in CD Detected") },
            { 6, QStringLiteral("The Phone is Ringing") },
            { 7, QStringLiteral("End of File Detected") },
            { 1001, QStringLiteral("Break Received") },
            { 1002, QStringLiteral("CTS Timeout") },
            { 1003, QStringLiteral("DSR Timeout") },
            { 1004, QStringLiteral("Framing Error") },
            { 1006, QStringLiteral("Overrun Error") },
            { 1007, QStringLiteral("Carrier Detect Timeout") },
            { 1008, QStringLiteral("Receive Buffer Overflow") },
            { 1009, QStringLiteral("Parity Error") },
            { 1010, QStringLiteral("Transmit Buffer Full") },
            { 1011, QStringLiteral("Error retrieving DCB") },
        };
        return t;
    }
} // namespace

Kind kindOf(qint16 code)
{
    if (code == 1)
        return Kind::None;
    if (code == 2)
        return Kind::Data;
    if (code >= 3 && code <= 7)
        return Kind::Event;
    // Everything else counts as an error, including 0, negative codes and codes the table has no
    // row for.
    return Kind::Error;
}

QString textOf(qint16 code)
{
    if (code == 1 || code == 2)
        return QString();
    // A code without a row, such as 8, gets this fallback text while kindOf still calls it an
    // error.
    return texts().value(code, QStringLiteral("Unknown error or event"));
}

} // namespace commevents
