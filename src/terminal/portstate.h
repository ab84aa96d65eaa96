#pragma once

#include <QMetaType>
#include <QString>

// What the window shows of the terminal's port: the check mark of Port Open, the lamp, the Dial and Hang
// Up commands, Transmit Text File and the Settings panel all follow it.
struct PortState {
    bool open = false;
    int commPort = 0;
    QString settings; // the port's settings text while open, else empty
    QString device; // what the COM number stands for while open, else empty

    // The closed state, whatever the port says (Hang Up ends there whatever failed on its way).
    static PortState closed() { return {}; }
};
Q_DECLARE_METATYPE(PortState)
