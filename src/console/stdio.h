// The console's side of the program's text output (base/output.h): lines land in the screen
// buffer when the terminal is driven and stay plain lines when output is a pipe or a file.
#pragma once

#include "base/output.h"

namespace kelmo {

// Routes Out and OutFlush into the console's teletype; done when the console backend is made.
void UseTeletypeOutput();
// True when a terminal (or the test console) takes the keys and shows the screen; false when
// standard input or output is a plain stream (a pipe, a file).
bool InteractiveConsole();

}  // namespace kelmo
