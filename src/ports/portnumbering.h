#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// COM numbers for serial devices that the port map does not name yet: each gets the lowest free number as
// a link COMn in the per-user map folder, pointing at its stable name, so that the same adapter keeps its
// number when it comes back. Entries already there are never changed or reused, whoever made them.
namespace portnumbering {

constexpr int kHighestPort = 16;

struct Numbered {
    int comPort;
    QString device; // the name the link points at
};

struct Result {
    QList<Numbered> numbered; // the links made now
    QStringList unplaced; // devices left without a number: COM1 to COM16 are all taken
    bool waiting = false; // a device that udev has not named yet: ask again shortly
    QString unwritable; // why the folder takes no new entries ("Permission denied"); empty when it does
};

// The folder new numbers are written to: the per-user map folder, or the folder KELVARN_PORTS names
// when KELVARN_PORTS_AUTO=1 asks for it. Empty when numbers may not be written.
QString folder();

// Numbers every present device that has none, one program at a time (under a lock in the folder).
Result numberNewDevices();

// What numberNewDevices() would do now, writing nothing: `numbered` are the numbers new devices would get.
Result plan();

// Tells stderr, once per device and run, of each device that got no number, and why: the numbers are all
// taken, or the folder cannot be written.
void report(const Result &result);

// Numbers new devices and reports those left without a number: what a program that opens ports does
// before it looks at them.
Result numberAndReport();

} // namespace portnumbering
