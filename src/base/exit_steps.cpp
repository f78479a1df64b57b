#include "base/exit_steps.h"

#include <signal.h>

#include <array>
#include <csignal>
#include <cstdlib>

namespace kelmo {

namespace {

constexpr std::size_t kMaxSteps = 32;

std::array<ExitStep, kMaxSteps> g_steps{};
std::size_t g_step_count = 0;
std::array<ExitStep, kMaxSteps> g_safe_steps{};
volatile sig_atomic_t g_safe_count = 0;
volatile sig_atomic_t g_steps_ran = 0;
volatile sig_atomic_t g_safe_ran = 0;
bool g_exit_hooked = false;

constexpr std::array<int, 10> kSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE,
                                          SIGSEGV, SIGBUS, SIGFPE, SIGILL,  SIGABRT};
std::array<struct sigaction, kSignals.size()> g_previous{};

void RunSafeSteps() {
  if (g_safe_ran) return;
  g_safe_ran = 1;
  for (int i = g_safe_count - 1; i >= 0; --i) g_safe_steps[static_cast<std::size_t>(i)]();
}

void OnSignal(int sig) {
  RunSafeSteps();
  // Then what the signal would have done without us.
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (kSignals[i] == sig) {
      ::sigaction(sig, &g_previous[i], nullptr);
      break;
    }
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
}

void AtExit() {
  RunExitSteps();
}

}  // namespace

void ExitProgram(ExitCode code) {
  std::exit(ExitStatus(code));
}

void RegisterExitStep(ExitStep step) {
  if (!step || g_step_count >= kMaxSteps) return;
  g_steps[g_step_count++] = step;
  // Singletons made after the first hook (a module's state created on first use) are
  // destroyed before that hook runs; hooking again here lets the steps run while everything
  // they use still exists. Only the first hook to run does the work.
  if (g_exit_hooked) std::atexit(AtExit);
}

void RegisterSignalSafeStep(ExitStep step) {
  if (step && static_cast<std::size_t>(g_safe_count) < kMaxSteps) {
    g_safe_steps[static_cast<std::size_t>(g_safe_count)] = step;
    g_safe_count = g_safe_count + 1;
  }
}

void RunExitSteps() {
  if (g_steps_ran) return;
  g_steps_ran = 1;
  for (std::size_t i = g_step_count; i > 0; --i) g_steps[i - 1]();
  RunSafeSteps();
}

void InstallExitHandlers(ExitStep prepare) {
  static bool installed = false;
  if (installed) return;
  installed = true;
  if (prepare) prepare();
  std::atexit(AtExit);
  g_exit_hooked = true;
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(kSignals[i], &sa, &g_previous[i]);
  }
}

}  // namespace kelmo
