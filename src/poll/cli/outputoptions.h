#pragma once

#include "poll/output/outputsettings.h"

#include <QCommandLineOption>
#include <QList>
#include <optional>

class OptionValues;

// The command-line options of the monitoring outputs, limits and sensor choice.
namespace outputoptions {

QList<QCommandLineOption> all();
// Fills `settings` from the command line and the config file; the mistake's text when an option's value
// is wrong.
std::optional<QString> read(const OptionValues &options, OutputSettings &settings);

} // namespace outputoptions
