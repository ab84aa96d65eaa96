#pragma once

#include <QString>

// The console's state for the controller link: the chosen controller and sensor of a request sequence,
// its Cancel, and who owns the link.
namespace globals {

// Selected controller and sensor for the request sequence
inline qint16 ControllerNID = 0;
inline qint16 ControllerPort = 0;
inline QString UnitIdText = QStringLiteral("0");

// Raised by the status window's Cancel, cleared when that window is created
inline bool CancelRequest = false;

// True while a scan or a request sequence owns the controller link; commands that would use it meanwhile
// are refused quietly.
inline bool LinkBusy = false;

} // namespace globals
