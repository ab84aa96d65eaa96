#pragma once

#include "poll/readings/units.h"
#include "poll/round/pollsettings.h"
#include "poll/setup/setupcommands.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <variant>

// What the command line asks for: a run of the poller, a chart, the help text, or a mistake.
namespace pollarguments {

struct Chart {
    QString historyPath;
    QString outputPath;
    qint64 sinceMs = 0; // only readings this recent; 0: all
    Units units = Units::Customary;
};

struct Help {
    QString text;
};

struct Mistake {
    QString text; // one line, for stderr
};

// `kelvarn-poll ports`: the COM numbers and the devices behind them.
struct Ports { };

using Command = std::variant<PollSettings, Chart, Ports, setup::Init, setup::Sensors, Help, Mistake>;

// `arguments` without the program's name. `defaultFolder` is the console's data folder.
Command parse(const QStringList &arguments, const QString &defaultFolder);

} // namespace pollarguments
