#pragma once

#include <QString>
#include <optional>

// Whether this user may open a serial device, and how to be given access when not.
namespace portaccess {

// The system's words for the refusal ("Permission denied"); none when the device may be opened for
// reading and writing (or is not there: opening it says so).
std::optional<QString> refusal(const QString &device);

// How to get access: join the group that owns the device, or ask for it where the group may not use it.
QString advice(const QString &device);

// advice() for the first device refused in this run; empty after it, so that a scan of sixteen ports
// says it once.
QString adviceOnce(const QString &device);

// What a window tells of a refused device: `refusal` ("COM12 (/dev/ttyUSB0): Permission denied") and,
// the first time in a run (as adviceOnce()), how to get access, after a blank line.
QString withAdviceOnce(const QString &refusal, const QString &device);

} // namespace portaccess
