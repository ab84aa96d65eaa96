#pragma once

#include "serial/serialport.h"

#include <QSerialPort>

// What the operator is told when a port cannot be had or goes away: the platform's own words for what
// happened, not the first error a library call happened to leave behind.
namespace porterrors {

QString busy(); // another program holds the device
QString gone(); // the device went away while open

// An open that was refused. In use only when the system says the device is busy or a live holder is
// known (and this user may use the device); a lock that cannot be taken for any other reason (no lock
// folder writable, a lock file nobody alive backs) keeps its own text.
SerialError refusedOpen(QSerialPort::SerialPortError error, const QString &text, bool holderKnown);

} // namespace porterrors
