#include "console/startup.h"

#include "base/exit_steps.h"
#include "console/backend.h"
#include "console/keyboard.h"
#include "console/screen.h"

namespace kelmo {

namespace {

// The singletons the exit steps use must exist before the exit hook is registered, so that
// they are destroyed only after it has run.
void MakeExitSingletons() {
  (void)Backend();
  (void)Screen();
  (void)LastKey();
}

// A line end when the cursor is not in the first column, then a last flush.
void ConsoleExitStep() {
  if (AbsCursorColumn() != 0) TeletypeWrite("\r\n");
  Flush();
}

}  // namespace

void InstallConsoleExitHandlers() {
  InstallExitHandlers(MakeExitSingletons);
}

void StartUp() {
  static bool done = false;
  if (done) return;
  done = true;
  InstallConsoleExitHandlers();
  StartConsole();
  RegisterExitStep(ConsoleExitStep);
}

void FinishStartUp() {
  SetWindow(1, 1, ScreenColumns(), ScreenRows());
  if (AbsCursorColumn() != 0) TeletypeWrite("\r\n");
}

}  // namespace kelmo
