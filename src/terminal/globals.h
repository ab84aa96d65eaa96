#pragma once

// State the terminal's windows share for the whole run.
namespace globals {

// Local echo: true shows a typed key as typed; false only sends it (the far end echoes).
inline bool EchoOn = false;
// Stop request of a text file transmission; true whenever none runs.
inline bool CancelSend = true;

} // namespace globals
