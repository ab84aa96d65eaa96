#pragma once

// What the programs set up for themselves before anything else runs.
namespace processguards {

// A write past the file-size limit (ulimit -f) fails as the write it is, instead of ending the program
// with SIGXFSZ and losing what was being saved.
void ignoreFileSizeSignal();

} // namespace processguards
