#pragma once

#include <QList>
#include <QString>

// The serial devices plugged into the machine, each with the name that stays the same in whatever
// socket it is plugged. A scratch folder stands for /dev where tests offer pseudo-terminal links named
// like devices (ttyUSB0, serial/by-id/...): its entries are the devices, and none is described.
namespace serialdevices {

struct Device {
    QString path; // the kernel's name, as found: /dev/ttyUSB0
    QString stableName; // /dev/serial/by-id/... where udev made one, else `path`
};

// Whether device name `a` comes before `b`: numbers by their value (ttyUSB2 before ttyUSB10), in any locale.
bool numberedBefore(const QString &a, const QString &b);

// The devices present now in `folder` (/dev, or a scratch folder), in the order of their names (ttyUSB2
// before ttyUSB10).
QList<Device> present(const QString &folder, bool scratch);

// Maker, product and serial number of a device as the system knows them; empty when it knows none (or
// the device is a scratch folder's).
QString description(const QString &path, bool scratch);

// How many times this process has looked through the machine's devices (present() or description()):
// a look costs a device enumeration, which a hot path must not pay.
int looks();

} // namespace serialdevices
