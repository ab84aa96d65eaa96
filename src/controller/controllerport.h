#pragma once

#include <QString>

class SerialPort;

// Why a port could not be made ready: the platform's text, and whether another program holds the port.
struct OpenFailure {
    QString text;
    bool inUse = false;
    bool notAllowed = false; // this user may not open the device
    QString device; // the device refused, when notAllowed
};

// A controller's port made ready for a dialogue: `comPort` at "9600,N,8,1", open. False when a step
// failed (the port is then closed again, and `failure`, when given, says why).
bool openControllerPort(SerialPort &port, qint16 comPort, OpenFailure *failure = nullptr);
