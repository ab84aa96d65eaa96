/*
 * Prefixes the poller's name through programlines and flushes, so each line leaves at once.
 */
#include "poll/run/errorline.h"

#include "common/programlines.h"

void errorLine(QTextStream &err, const QString &line)
{
    err << programlines::error(QStringLiteral("kelvarn-poll"), line);
    err.flush();
}
