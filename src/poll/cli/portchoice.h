#pragma once

#include <QList>
#include <QString>
#include <optional>

// --ports: the ports to look for controllers on, each a COM number ("COM3", "3") or a device's path
// ("/dev/ttyUSB0", "/dev/serial/by-id/..."), which stands for the COM number the port map gives it.
namespace portchoice {

// The COM numbers in the order given, once each; nothing, with `why` set, for an entry that is neither a
// number from 1 to 255 nor a device the port map names.
std::optional<QList<int>> parse(const QString &text, QString *why);

} // namespace portchoice
