#pragma once

#include <QString>
#include <QTextStream>

// One line on stderr from the poller: "kelvarn-poll: " and the line, at once.
inline void errorLine(QTextStream &err, const QString &line)
{
    err << "kelvarn-poll: " << line << '\n';
    err.flush();
}
