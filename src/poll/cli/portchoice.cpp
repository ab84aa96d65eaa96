/*
 * Turns a comma-separated --ports text into COM numbers, each entry either a COM number or a
 * device path looked up in a PortDirectory; the first entry that fails stops the parse and sets
 * `why`.
 */
#include "poll/cli/portchoice.h"

#include "common/safetext.h"
#include "ports/portdirectory.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace portchoice {

std::optional<QList<int>> parse(const QString &text, QString *why)
{
    // The COM prefix may be in any case and may be left out, so "com3", "COM3" and "3" all give 3;
    // "COM1000" has four digits, fails the match and gives 0.
    static const QRegularExpression number(QStringLiteral("^(?:COM)?([0-9]{1,3})$"),
                                           QRegularExpression::CaseInsensitiveOption);
    QList<int> ports;
    const PortDirectory directory;
    for (const QString &given : text.split(QLatin1Char(','))) {
        const QString part = given.trimmed();
        int n = 0;
        if (part.startsWith(QLatin1Char('/'))) {
            // A path must exist before the directory is asked for its number.
            if (!QFileInfo::exists(part)) {
                *why = QStringLiteral("%1: no such device").arg(safetext::shown(part));
                return std::nullopt;
            }
            // A device plugged in since the last program of ours looked gets its number now, as the
            // round's scan would give it.
            n = directory.numberNewDeviceAt(part);
            // A result of 0 is taken to mean that no COM number names the device.
            if (n == 0) {
                *why = QStringLiteral("%1: no COM number names this device (kelvarn-poll ports lists them)")
                           .arg(safetext::shown(part));
                return std::nullopt;
            }
        } else {
            const QRegularExpressionMatch m = number.match(part);
            n = m.hasMatch() ? m.captured(1).toInt() : 0;
            // An empty entry, as in "COM3,,COM4" or after a trailing comma, does not match and is
            // rejected here too.
            if (n < 1 || n > PortDirectory::kHighestMapped) {
                *why = QStringLiteral("not a list of ports such as COM3,COM12 or /dev/ttyUSB0");
                return std::nullopt;
            }
        }
        // Duplicates keep their first place: "COM3,3" gives [3].
        if (!ports.contains(n))
            ports.append(n);
    }
    return ports;
}

} // namespace portchoice
