/*
 * Opens a controller's serial port at 9600,N,8,1, either waiting for the open or letting it finish
 * in the background. Both paths share setUp for the port number and settings, turn a SerialError
 * into an OpenFailure, and close the port again after any failure.
 */
#include "controller/controllerport.h"

#include "serial/serialport.h"

namespace {
OpenFailure failureOf(const SerialError &e)
{
    return { QString::fromStdString(e.what()), e.inUse(), e.notAllowed(), e.device() };
}

void setUp(SerialPort &port, qint16 comPort)
{
    port.setCommPort(comPort);
    port.setSettings(QStringLiteral("9600,N,8,1"));
}
} // namespace

bool openControllerPort(SerialPort &port, qint16 comPort, OpenFailure *failure)
{
    try {
        setUp(port, comPort);
        port.setPortOpen(true);
        return true;
    } catch (const SerialError &e) {
        if (failure)
            *failure = failureOf(e);
        closeQuietly(port);
        return false;
    }
}

void openControllerPortInBackground(SerialPort &port, qint16 comPort, ControllerPortOpened done)
{
    try {
        setUp(port, comPort);
    } catch (const SerialError &e) {
        closeQuietly(port);
        done(failureOf(e));
        return;
    }
    // The callback holds the port by reference, so the port must outlive the background open.
    port.openInBackground([&port, done = std::move(done)](const std::optional<SerialError> &failure) {
        if (!failure)
            return done(std::nullopt);
        closeQuietly(port);
        done(failureOf(*failure));
    });
}
