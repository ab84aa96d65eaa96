#pragma once

#include "serial/serialport.h"

// Whether the port has sent all it holds: nothing left in its buffers, or no line to send it on (closed,
// or gone: a port that cannot tell holds nothing that will ever leave). The transmission waits on it
// between chunks and the closing before it closes.
inline bool outputDrained(const SerialPort &port)
{
    try {
        return !port.PortOpen() || port.OutBufferCount() == 0;
    } catch (const SerialError &) {
        return true;
    }
}
