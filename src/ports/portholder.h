#pragma once

#include <QString>
#include <optional>

// Which program holds a serial device, by the two conventions Linux serial programs keep: a lock file
// "LCK..ttyUSB0" in /run/lock holding the owner's PID (minicom, Qt's QSerialPort), and flock on the device
// itself (picocom, screen), as /proc/locks tells for every user's processes. Failing both, a program of
// this user's (or any, for root) that has the device open, from /proc.
namespace portholder {

struct Holder {
    qint64 pid = 0;
    QString program; // empty when the system does not say

    QString text() const; // "picocom (PID 4242)"
};

// A holder by lock (flock or lock file): a program that does not want the port shared.
std::optional<Holder> lockHolderOf(const QString &device);

// A holder by lock, else any program with the device open.
std::optional<Holder> holderOf(const QString &device);

// The lock file's name for a device: "LCK..ttyUSB0", "LCK..pts_3" (its path under /dev, "/" as "_").
QString lockFileName(const QString &device);

// The folders lock files are looked for in: /run/lock, and /var/lock where it is not the same.
QStringList lockFolders();

} // namespace portholder
