#pragma once

#include <QString>

class SerialPort;

// The commands that show or change the port's line properties directly, each through its own box.
namespace linecommands {

// Toggles DTR; returns the value the port now holds, for the check mark. A failure is told.
bool toggleDTR(SerialPort &port);
// "CDHolding = True" and the like, for "CDHolding", "CTSHolding" or "DSRHolding".
void showLineState(SerialPort &port, const QString &label);
// Asks for "InputLen", "RThreshold" or "SThreshold" and sets it.
void askLineProperty(SerialPort &port, const QString &property);
void askParityReplace(SerialPort &port);

} // namespace linecommands
