#pragma once

#include "poll/cli/outputsettings.h"

#include <QCommandLineOption>
#include <QList>
#include <optional>

class QCommandLineParser;

// The command-line options of the monitoring outputs, limits and sensor choice.
namespace outputoptions {

QList<QCommandLineOption> all();
// Fills `settings` from a parsed command line; the mistake's text when an option's value is wrong.
std::optional<QString> read(const QCommandLineParser &parser, OutputSettings &settings);

} // namespace outputoptions
