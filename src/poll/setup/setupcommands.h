#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QTextStream;

// Setting up a headless box: `kelvarn-poll init` makes the user's folders ready, and `kelvarn-poll
// sensors` keeps the registry, through the same registry code and rules as the console's editor.
namespace setup {

struct Init {
    QString folder; // where sensorbase.txt and temptransfer.txt live
    QString sampleTable; // the packaged table to copy; empty: none known
    bool quiet = false; // only what was done, not where things are
};

struct Sensors {
    enum class Action { List, Add, Change, Remove };
    Action action = Action::List;
    QString folder;
    QString which; // change, remove: the sensor's name or NID:UID
    QList<QPair<QString, QString>> fields; // option name -> new text, in the order given
};

// The options that set a field, as `sensors add` and `sensors change` take them.
QStringList fieldOptions();
// The field an option sets, as the console's editor names it ("Unit ID").
QString fieldLabel(const QString &option);

// Each returns the run's exit status, having said on `out` what was done and on `err` what was not.
int init(const Init &command, QTextStream &out, QTextStream &err);
int sensors(const Sensors &command, QTextStream &out, QTextStream &err);

} // namespace setup
