#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The poller's configuration file: any of its long options, one per line as "name = value"; blank lines
// and lines starting with "#" are passed over. A value may stand in double quotes (\" and \\ inside) or
// single quotes, to keep its blanks. A unit file or a crontab then carries one path.
namespace pollconfig {

struct Entry {
    QString name;
    QString value;
    int line = 0;
};

struct Keys {
    QSet<QString> withValue; // options that take a value
    QSet<QString> flags; // options without one: "true"/"yes"/"on"/"1" or "false"/"no"/"off"/"0"
    QSet<QString> repeatable; // may be given on many lines; any other only once
};

// The entries of `text`, or nothing with `error` set to "PATH:LINE: what" for the first bad line: not
// "name = value", an unknown name, an unclosed quote, a flag's value that is not yes or no, a name given
// twice that is not repeatable.
std::optional<std::vector<Entry>> parse(const QByteArray &text, const QString &path, const Keys &keys,
                                        QString *error);
// The same from a file; a file that cannot be read is "PATH: why".
std::optional<std::vector<Entry>> read(const QString &path, const Keys &keys, QString *error);
// Whether a flag's entry turns it on.
bool isOn(const Entry &e);

} // namespace pollconfig
