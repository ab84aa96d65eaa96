#pragma once

#include <QList>
#include <QString>

// The serial devices plugged into the machine, each with the name that stays the same in whatever
// socket it is plugged. KELVARN_DEVICES points the search at another folder, where tests offer
// pseudo-terminal links named like devices (ttyUSB0, serial/by-id/...).
namespace serialdevices {

struct Device {
    QString path; // the kernel's name, as found: /dev/ttyUSB0
    QString stableName; // /dev/serial/by-id/... where udev made one, else `path`
};

QString folder(); // /dev, or $KELVARN_DEVICES

// Whether device name `a` comes before `b`: numbers by their value (ttyUSB2 before ttyUSB10), in any locale.
bool numberedBefore(const QString &a, const QString &b);

// The devices present now, in the order of their names (ttyUSB2 before ttyUSB10).
QList<Device> present();

// The stable name of the device at `path`, or `path` itself when it has none.
QString stableNameOf(const QString &path);

// Maker, product and serial number of a device as the system knows them; empty when it knows none.
QString description(const QString &path);

// How many times this process has looked through the machine's devices (present() or description()):
// a look costs a device enumeration, which a hot path must not pay.
int looks();

} // namespace serialdevices
