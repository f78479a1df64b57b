// Exit steps. They run once, in the reverse order of their registration, on every way out: a
// normal end, std::exit (FatalError and the other exit codes) and the terminating signals.
#pragma once

namespace kelmo {

// The program's exit codes, as scripts and batch files of the node see them.
enum class ExitCode : int {
  kNormal = 0,
  kControlFileQuit = 50,  // Esc at the control file's error prompt
  kFatal = 99,            // a batch error or a bad command: nothing saved
  kNoTerminal = 111,      // the full-screen interface has no terminal it can run on
  kOutOfMemory = 220,
};

constexpr int ExitStatus(ExitCode code) {
  return static_cast<int>(code);
}

// std::exit with the code: the exit steps run.
[[noreturn]] void ExitProgram(ExitCode code);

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
