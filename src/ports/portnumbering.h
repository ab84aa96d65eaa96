#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// COM numbers for serial devices that the port map does not name yet: each gets the lowest free number as
// a link COMn in the per-user map folder, pointing at its stable name, so that the same adapter keeps its
// number when it comes back. Entries already there are never changed or reused, whoever made them.
namespace portnumbering {

constexpr int kHighestPort = 16;

struct Numbered
{
    int comPort;
    QString device; // the name the link points at
};

struct Result
{
    QList<Numbered> numbered; // the links made now
    QStringList unplaced; // devices left without a number: COM1 to COM16 are all taken
    bool waiting = false; // a device that udev has not named yet: ask again shortly
};

// The folder new numbers are written to: the per-user map folder, or the folder KELVARN_PORTS names
// when KELVARN_PORTS_AUTO=1 asks for it. Empty when numbers may not be written.
QString folder();

// Numbers every present device that has none.
Result numberNewDevices();

// Tells stderr, once per device and run, of each device that got no number.
void reportUnplaced(const QStringList &devices);

} // namespace portnumbering
