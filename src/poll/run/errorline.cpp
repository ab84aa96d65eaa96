#include "poll/run/errorline.h"

#include "poll/run/safetext.h"

void errorLine(QTextStream &err, const QString &line)
{
    err << "kelvarn-poll: " << safetext::escaped(line) << '\n';
    err.flush();
}
