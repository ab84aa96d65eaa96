#pragma once

// SIGINT and SIGTERM for a program that must not stop in the middle of a reading: the first one asks it
// to stop at the next safe point (and wakes any wait through WaitWaker); a second one ends it at once.
namespace stopsignals {

void install();
bool requested();

} // namespace stopsignals
