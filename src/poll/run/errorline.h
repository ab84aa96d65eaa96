#pragma once

#include <QString>
#include <QTextStream>

// One line on stderr from the poller: "kelvarn-poll: " and the line, at once. Control characters in it (a
// name or a value from outside) are escaped, so the line stays one line and no ESC sequence reaches the
// terminal.
void errorLine(QTextStream &err, const QString &line);
