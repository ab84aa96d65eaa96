#pragma once

#include <QString>

// Which device a COM number names. In order: the entry COMn of the folder that KELVARN_PORTS names;
// else COMn of the per-user folder ~/.config/kelvarn/ports; else the platform's own name
// (/dev/ttyS{n-1}). With a map folder in force, a number without an entry names a missing device.
namespace portmap {

QString mapFolder(); // empty when none is in force
QString deviceFor(int comPort);

} // namespace portmap
