#pragma once

#include "ports/portholder.h"
#include "serial/serialport.h"

#include <QSerialPort>
#include <optional>

// What the operator is told when a port cannot be had or goes away: the platform's own words for what
// happened, not the first error a library call happened to leave behind.
namespace porterrors {

QString busy(); // another program holds the device
QString gone(); // the device went away while open

// A port another program holds, named when known: "COM12 in use by picocom (PID 4242)"; else the
// platform's words for a busy device.
SerialError heldBy(int comPort, const std::optional<portholder::Holder> &holder);

// A device this user may not open: "COM12 (/dev/ttyUSB0): Permission denied".
SerialError notAllowed(int comPort, const QString &device, const QString &text);

// An open that was refused. In use only when the system says the device is busy or a live holder is
// known (and this user may use the device); a lock that cannot be taken for any other reason (no lock
// folder writable, a lock file nobody alive backs) keeps its own text.
SerialError refusedOpen(QSerialPort::SerialPortError error, const QString &text, bool holderKnown);

// Whether a refusal's text is the system's refusal of this user (EACCES, EPERM).
bool deniedText(const QString &text);

// A speed the adapter or its driver will not take, named as such ("Invalid argument" alone does not say
// which of the line's settings was refused): "The port refused the speed 921600: Invalid argument".
SerialError refusedSpeed(qint32 speed, const QString &text);

} // namespace porterrors
