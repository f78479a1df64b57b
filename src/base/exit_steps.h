// Exit steps. They run once, in the reverse order of their registration, on every way out: a
// normal end, std::exit (FatalError and the other exit codes) and the terminating signals.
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
// `prepare` runs first, once: it makes the singletons the steps use, so that they are
// destroyed only after the exit hook has run.
void InstallExitHandlers(ExitStep prepare = nullptr);

}  // namespace kelmo
