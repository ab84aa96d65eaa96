#pragma once

#include <QString>

// Where a setting was given: on the command line, or on a line of the config file.
struct Origin {
    QString file; // empty: the command line
    int line = 0;

    bool inFile() const { return !file.isEmpty(); }
    // A message about the setting, told where it was given: "FILE:LINE: message" for the file's.
    QString tell(const QString &message) const
    {
        return inFile() ? QStringLiteral("%1:%2: %3").arg(file, QString::number(line), message) : message;
    }
};
