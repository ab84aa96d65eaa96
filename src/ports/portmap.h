#pragma once

#include <QString>

// Which device a COM number names. In order: the entry COMn of the folder that KELVARN_PORTS names;
// else COMn of the per-user folder ~/.config/kelvarn/ports; else the platform's own name
// (/dev/ttyS{n-1}). With a map folder in force, a number without an entry names a missing device.
namespace portmap {

QString userFolder(); // ~/.config/kelvarn/ports, whether it exists or not
QString mapFolder(); // empty when none is in force
QString deviceFor(int comPort);

// What a COM number stands for, for the operator to see.
struct Description {
    QString target; // what the map names (a link's target, or the platform's name); empty when nothing
    QString device; // the device it reaches now; empty when that is not there
    QString about; // maker, product and serial number, where the system knows them

    QString summary() const; // one line: "/dev/ttyUSB0 (FTDI FT232R USB UART)", "... (not plugged in)"
};
Description describe(int comPort);

} // namespace portmap
