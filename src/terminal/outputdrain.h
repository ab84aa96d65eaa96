#pragma once

#include "serial/serialport.h"

// What the port still holds for the line: 0 when its buffers are empty or there is no line to send it on
// (closed, or gone: a port that cannot tell holds nothing that will ever leave).
inline qint64 heldOutput(const SerialPort &port)
{
    try {
        return port.PortOpen() ? port.OutBufferCount() : 0;
    } catch (const SerialError &) {
        return 0;
    }
}

// Whether the port has sent all it holds. The transmission waits on it between chunks, the closing before
// it closes, and Port Open before it closes the port.
inline bool outputDrained(const SerialPort &port)
{
    return heldOutput(port) == 0;
}
