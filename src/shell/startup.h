#pragma once

class frmMain;

// The console's start: the splash window stays on screen while the main window loads, then gives way to
// it. Returns the main window, shown.
frmMain *startConsole();
