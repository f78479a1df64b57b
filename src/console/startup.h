// Start-up and exit steps. Exit steps run once, in the reverse order of their registration, on
// every way out: a normal end, std::exit (FatalError and the other exit codes) and the
// terminating signals.
#pragma once

namespace kelmo {

using ExitStep = void (*)();

// Runs at normal end and at std::exit, last registered first.
void RegisterExitStep(ExitStep step);
// Runs on every way out, also from a signal handler: must be async-signal-safe. These run
// after the ordinary exit steps (or instead of them, in a signal handler).
void RegisterSignalSafeStep(ExitStep step);
// Runs the steps now (once; later calls do nothing).
void RunExitSteps();
// Hooks RunExitSteps to std::exit and the signal-safe steps to SIGTERM, SIGHUP, SIGINT,
// SIGQUIT, SIGPIPE and the crash signals; after them the signal's default action follows.
void InstallExitHandlers();

// The console start-up steps in order: terminal or plain stream, the 80-column check,
// screen state, the exit step that puts the console back.
void StartUp();
// Once the system modules are initialised: the window becomes the visible screen and a line
// end is written when the cursor is not in the first column.
void FinishStartUp();

}  // namespace kelmo
