#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// The port directory: which device a COM number names, what that device is, and numbers for the serial
// devices that have none yet. It reads its folders from the environment once, when it is made:
// - the map folder: the folder KELVARN_PORTS names; else the per-user folder ~/.config/kelvarn/ports when
//   it exists; else none, and a COM number names the platform's own device (/dev/ttyS{n-1}). With a map
//   folder in force, a number without an entry names a missing device;
// - where new numbers go: the per-user folder, or the folder KELVARN_PORTS names when KELVARN_PORTS_AUTO=1
//   asks for it; nowhere otherwise;
// - the devices folder: /dev, or KELVARN_DEVICES, where tests offer pseudo-terminals named like devices.
// A new device gets the lowest free number as a link COMn pointing at its stable name, so that the same
// adapter keeps its number when it comes back. Entries already there are never changed or reused,
// whoever made them.
class PortDirectory {
public:
    static constexpr int kHighestNumbered = 16; // new devices get COM1 to COM16
    static constexpr int kHighestMapped = 255; // a map made by hand may name numbers up to this

    // What a COM number stands for, for the operator to see.
    struct Description {
        QString target; // what the map names (a link's target, or the platform's name); empty when nothing
        QString device; // the device it reaches now; empty when that is not there
        QString about; // maker, product and serial number, where the system knows them

        QString summary() const; // one line: "/dev/ttyUSB0 (FTDI FT232R USB UART)", "... (not plugged in)"
    };

    struct Numbered {
        int comPort;
        QString device; // the name the link points at
    };

    struct Numbering {
        QList<Numbered> numbered; // the links made now (or, for plan(), that would be made)
        QStringList unplaced; // devices left without a number: COM1 to COM16 are all taken
        bool waiting = false; // a device that udev has not named yet: ask again shortly
        QString unwritable; // why the folder takes no new entries ("Permission denied"); empty when it does
    };

    PortDirectory();

    QString mapFolder() const; // empty when none is in force
    QString numberingFolder() const; // empty when numbers may not be written
    QString devicesFolder() const { return m_devices; }
    // The folder to name to the operator: the map folder in force, or the one numbers would make.
    QString shownFolder() const;

    QString deviceFor(int comPort) const;
    Description describe(int comPort) const;
    // The numbers from COM1 to COM16 whose device is there now.
    QSet<int> presentPorts() const;

    // The COM number whose entry reaches the device at `path` (by any of its names); 0 when none does.
    int numberOf(const QString &path) const;
    // The same, numbering new devices first when none does yet, as any program that opens ports would.
    int numberNewDeviceAt(const QString &path) const;

    // Numbers every present device that has none, one program at a time (under a lock in the folder).
    Numbering numberNewDevices() const;
    // What numberNewDevices() would do now, writing nothing.
    Numbering plan() const;
    // Tells stderr, once per device and run, of each device that got no number, and why: the numbers are
    // all taken, or the folder cannot be written.
    void report(const Numbering &numbering) const;
    // Numbers new devices and reports those left without a number: what a program that opens ports does
    // before it looks at them.
    Numbering numberAndReport() const;

private:
    Numbering assign(bool write) const;
    QString entry(int comPort) const; // COMn in the map folder; empty when none is in force

    QString m_named; // KELVARN_PORTS
    bool m_autoNumbered = false; // KELVARN_PORTS_AUTO=1
    QString m_user; // ~/.config/kelvarn/ports, whether it exists or not
    QString m_devices;
    bool m_scratchDevices = false; // the devices folder is a test's, not the machine's
};
