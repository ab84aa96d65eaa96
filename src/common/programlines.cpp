/*
 * Builds the two kinds of stderr line; only the error line escapes its text and ends with a line
 * end.
 */
#include "common/programlines.h"

#include "common/safetext.h"

namespace programlines {

QString error(const QString &program, const QString &what)
{
    return program + QStringLiteral(": ") + safetext::escaped(what) + QLatin1Char('\n');
}

QString mistake(const QString &program, const QString &why)
{
    return why + QStringLiteral(" (see %1 --help)").arg(program);
}

} // namespace programlines
