// The console start-up steps; the exit steps themselves are in base/exit_steps.h.
#pragma once

#include "base/exit_steps.h"

namespace kelmo {

// InstallExitHandlers with the console's singletons made first.
void InstallConsoleExitHandlers();

// The console start-up steps in order: terminal or plain stream, the 80-column check,
// screen state, the exit step that puts the console back.
void StartUp();
// Once the system modules are initialised: the window becomes the visible screen and a line
// end is written when the cursor is not in the first column.
void FinishStartUp();

}  // namespace kelmo
