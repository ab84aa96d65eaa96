#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// kelvarn-terminal's command line, as picocom and tio users write it:
//   kelvarn-terminal [DEVICE|COMn] [-b BAUD] [--settings 9600,N,8,1] [--flow none|xon|rts] [--echo]
//                    [--log FILE] [--timestamps] [--hex]
// What it gives applies to this run only; the saved properties change only when the operator saves them.
class TerminalSession;

namespace commandline {

struct Options {
    QString port; // a device path or "COMn" as given; empty: the saved port, left closed
    std::optional<qint32> baud;
    std::optional<QString> settings; // checked: "speed,parity,data bits,stop bits"
    std::optional<qint32> handshaking; // 0 none, 1 Xon/Xoff, 2 RTS
    bool echo = false;
    QString log; // appended to, as picocom's log file is
    bool timestamps = false;
    bool hex = false;
};

// What the program does before any window: go on with the options, or end with `status` after printing
// `text` (to stdout for --help and --version, to stderr for a bad command line: one line).
struct Parsed {
    std::optional<Options> options;
    int status = 0;
    QString text;
    bool toStderr = false;
};

// `arguments` as QCoreApplication gives them, the program's name first. Needs a QCoreApplication for
// the program's name and version in --help and --version.
Parsed parse(const QStringList &arguments);

// The COM number of a port argument: "COM3" (any case) names 3; a device path is found in the port
// directory, numbered there first when it is a device the directory may number. 0 with `failure` set
// when it cannot be numbered.
int comPortOf(const QString &port, QString *failure);

// The settings text for this run: `base` (the saved or default settings) with --settings and -b over it.
QString settingsFor(const Options &options, const QString &base);

// Applies the options to a loaded session for this run, nothing saved: the port's number, settings and
// flow control, echo, the display options and the log; then opens the port when one was named. A value
// the port refuses is told as the Port Open command tells its failure.
void apply(const Options &options, int comPort, TerminalSession &session);

} // namespace commandline
