#pragma once

#include <QString>
#include <functional>
#include <optional>

class ControllerExchange;

// What the scan found on a port.
struct ProbedController {
    QString nid; // the network ID characters, taken as they are
    bool echoes = true; // the controller echoes commands (its reply to "ATS104?" held the echo)
};

// Asks the device on an open port whether it is a controller, without blocking: "AT" must be answered
// with "OK", "ATI1" must name the radio modem, and "ATS104?" must give a network ID, each step under the
// scan's time-out and judged on whatever arrived. Both programs scan this way. `done` gets the controller,
// or nothing when the device is not one.
//
// The exchange must take replies with or without their echo (the console's rule): a controller that does
// not echo is found all the same, with the same ID, and said to be one.
class ControllerProbe {
public:
    using Done = std::function<void(std::optional<ProbedController>)>;
    ControllerProbe(ControllerExchange &exchange, Done done);
    void start();

private:
    ControllerExchange &m_exchange;
    Done m_done;
};
