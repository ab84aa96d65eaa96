#include "controller/controllerport.h"

#include "serial/serialport.h"

bool openControllerPort(SerialPort &port, qint16 comPort, OpenFailure *failure)
{
    try {
        port.setCommPort(comPort);
        port.setSettings(QStringLiteral("9600,N,8,1"));
        port.setPortOpen(true);
        return true;
    } catch (const SerialError &e) {
        if (failure)
            *failure = { QString::fromStdString(e.what()), e.inUse(), e.notAllowed(), e.device() };
        closeQuietly(port);
        return false;
    }
}
