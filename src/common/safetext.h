#pragma once

#include <QString>

// Text from outside (a sensor's name, a value from the command line or a config file) made safe to
// write on a terminal, where a control character or an ESC sequence would act instead of showing.
namespace safetext {

// Each control, format or line-separator character as "?": for the table's columns, whose widths count
// characters.
QString replaced(const QString &text);
// Each such character as an escape a person can read ("\t", "\e", "\x07", "\u202e"); everything else as
// it is.
QString escaped(const QString &text);
// A value told back in a message: escaped, and cut after kShownLength characters with "..." and its
// length, so a value of a megabyte gives a line, not a megabyte.
QString shown(const QString &value);
constexpr int kShownLength = 80;

} // namespace safetext
