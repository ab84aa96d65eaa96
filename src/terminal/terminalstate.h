#pragma once

#include <QMetaType>
#include <QString>

// What the terminal window shows of its session, in one value: the port's state (the check mark of Port
// Open, the lamp, Send Break and the Settings panel follow it), what Hang Up and Transmit Text File allow,
// the transmission under way, the open log and the Status panel.
struct TerminalState {
    bool open = false;
    int commPort = 0;
    QString settings; // the port's settings text while open, else empty
    QString device; // what the COM number stands for while open, else empty
    bool hangUpAllowed = false;
    bool sendTextAllowed = false; // off from a transmission's start to its clean-up
    QString transmitting; // the file going out, empty when none
    QString log; // the open log's file name, empty when none
    QString status = QStringLiteral("Status:"); // the Status panel

    bool samePort(const TerminalState &o) const
    {
        return open == o.open && commPort == o.commPort && settings == o.settings && device == o.device;
    }
    bool operator==(const TerminalState &o) const
    {
        return samePort(o) && hangUpAllowed == o.hangUpAllowed && sendTextAllowed == o.sendTextAllowed
            && transmitting == o.transmitting && log == o.log && status == o.status;
    }
    bool operator!=(const TerminalState &o) const { return !(*this == o); }
};
Q_DECLARE_METATYPE(TerminalState)
