#pragma once

#include "poll/run/origin.h"

#include <QHash>
#include <QList>
#include <QString>

struct OptionValue {
    QString text;
    Origin origin;
};

// The run's settings by long option name, from the command line and the config file, each with its origin,
// so that a wrong value is told with the file and line it came from.
class OptionValues {
public:
    void add(const QString &name, OptionValue value) { m_values[name].append(std::move(value)); }
    bool isSet(const QString &name) const { return !m_values.value(name).isEmpty(); }
    // The last value given; an empty one when none is.
    OptionValue last(const QString &name) const;
    QString value(const QString &name) const { return last(name).text; }
    QList<OptionValue> values(const QString &name) const { return m_values.value(name); }
    // A path setting: from the config file, "~" at its start is the home folder and a relative path is
    // taken from the file's folder (a service's working folder is not the shell's); from the command line
    // it is used as given.
    QString path(const QString &name) const;

    // The mistake about option `name`: "--name VALUE: why", its value shown safely, told where it was given.
    QString wrongValue(const QString &name, const QString &why) const;
    // The mistake about option `name` as a whole: "--name why", told where it was given.
    QString wrongUse(const QString &name, const QString &why) const;

private:
    QHash<QString, QList<OptionValue>> m_values;
};
