#pragma once

#include <QString>

// The lines a program without a window writes on stderr, the same in the terminal and the poller.
namespace programlines {

// "PROGRAM: what" and its line end. Control characters in `what` (a name or a value from outside) are
// escaped, so the line stays one line and no ESC sequence reaches the terminal.
QString error(const QString &program, const QString &what);

// A mistake on the command line: why, and where the help is ("why (see PROGRAM --help)").
QString mistake(const QString &program, const QString &why);

} // namespace programlines
