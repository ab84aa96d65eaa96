#pragma once

#include "controller/echoexchange.h"

#include <QString>
#include <functional>
#include <optional>

class SerialPort;

// Asks the device on an open port whether it is a controller, as the console's scan does ("AT", "ATI1",
// "ATS104?", each under the scan's time-out), without blocking. `done` gets the network ID characters,
// or nothing when the device is not a controller.
class ControllerProbe
{
public:
    ControllerProbe(SerialPort &port, std::function<void(std::optional<QString> nid)> done);
    void start();

private:
    void ask(const QByteArray &command, const std::function<void(const QByteArray &reply)> &then);

    EchoExchange m_exchange;
    std::function<void(std::optional<QString>)> m_done;
};
