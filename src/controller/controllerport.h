#pragma once

#include <QString>
#include <functional>
#include <optional>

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

// As openControllerPort, without waiting for a far end (SerialPort::openInBackground): `done` gets nothing
// once the port is open, or why it could not be (the port closed again). A port that opens at once calls
// `done` before returning.
using ControllerPortOpened = std::function<void(const std::optional<OpenFailure> &failure)>;
void openControllerPortInBackground(SerialPort &port, qint16 comPort, ControllerPortOpened done);
