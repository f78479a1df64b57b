/*
 * Gives the program its access to the operating system: error codes, environment, command line,
 * child programs, process marks, directories and the clock. SystemStartUp belongs at the start,
 * because it records the arguments and the directory that RestoreStartDirectory goes back to at
 * exit. Programs are run through the shell named in g_shell, with SpawnSetup preparing the child.
 * Both run functions leave their outcome in g_last_error and g_last_exit_code, where the next run
 * overwrites it, so a caller has to read them before that.
 */
#include "base/system.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>

#include "base/dir_search.h"
#include "base/exit_steps.h"
#include "base/output.h"
#include "base/paths.h"

extern char** environ;  // NOLINT: the process environment

namespace kelmo {

namespace {

std::uint32_t g_last_error = 0;
std::uint16_t g_last_exit_code = 0;
std::vector<std::string> g_args;
bool g_args_known = false;
std::string g_start_directory;
std::uint64_t g_start_memory = 0;
constexpr std::string_view kShell = "/bin/sh";
std::string g_shell(kShell);

// "sh -c COMMAND" as the argument vector a spawn takes; it owns the strings it points to.
class ShellCommand {
 public:
  explicit ShellCommand(std::string command) : command_(std::move(command)) {}
  ShellCommand(const ShellCommand&) = delete;
  ShellCommand& operator=(const ShellCommand&) = delete;
  // The vector points into this object's strings, so the object must live until the spawn has
  // returned. That is also why it can't be copied.
  char** argv() {
    argv_[0] = name_.data();
    argv_[1] = dash_c_.data();
    argv_[2] = command_.data();
    argv_[3] = nullptr;
    return argv_;
  }

 private:
  std::string name_ = "sh";
  std::string dash_c_ = "-c";
  std::string command_;
  char* argv_[4] = {};
};

// Without a remembered command line, the kernel's copy of it.
void KnowArgs() {
  if (g_args_known) return;
  // Set before reading, so a failed read leaves the list empty and isn't tried again. The kernel
  // ends each argument with a NUL, which getline takes as the separator.
  g_args_known = true;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(in, arg, '\0')) g_args.push_back(arg);
}

}  // namespace

std::uint32_t ErrorCodeFromErrno(int err) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kErrorAccessDenied;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    case EROFS:
      return kErrorWriteProtect;
    case EBUSY:
    case ETXTBSY:
      return kErrorSharingViolation;
    case EEXIST:
      return kErrorFileExists;
    case EINVAL:
      return kErrorInvalidParameter;
    case ENOSPC:
    case EDQUOT:
      return kErrorDiskFull;
    case ENAMETOOLONG:
      return kErrorNameTooLong;
    default:
      // An errno without a case above keeps its number over a fixed base: 5 becomes 0x20000005.
      return 0x20000000u + static_cast<std::uint32_t>(err);
  }
}

std::uint32_t LastError() {
  return g_last_error;
}
void SetLastError(std::uint32_t code) {
  g_last_error = code;
}
std::uint16_t LastExitCode() {
  return g_last_exit_code;
}

int EnvironmentCount() {
  int n = 0;
  for (char** e = environ; e && *e; ++e) ++n;
  return n;
}

Text EnvironmentEntry(int index) {
  // Entries count from 1, so index 0 gives an empty text like one past the end. The result is the
  // whole NAME=value entry.
  if (index < 1 || index > EnvironmentCount()) return Text();
  return Text(environ[index - 1]);
}

Text EnvValue(std::string_view name) {
  // The first name that differs only in case, used when no exact one turns up. Asked for "Path"
  // with PATH=/bin set, the result is "/bin", but an entry spelled "Path" wins even when it comes
  // later.
  const char* loose = nullptr;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = entry.substr(0, eq);
    // Names are case-sensitive here; the exact one is what a user of this system means.
    if (key == name) return Text(entry.substr(eq + 1));
    if (!loose && SameIgnoringAsciiCase(key, name)) loose = *e + eq + 1;
  }
  return loose ? Text(loose) : Text();
}

Text CommandLineArg(int index) {
  KnowArgs();
  if (index < 0 || static_cast<std::size_t>(index) >= g_args.size()) return Text();
  return Text(g_args[static_cast<std::size_t>(index)]);
}

int CommandLineCount() {
  KnowArgs();
  return static_cast<int>(g_args.size());
}

std::string ProgramPath() {
  std::vector<char> buf(PATH_MAX + 1);
  // readlink writes no NUL, so the length has to come from n. When the link can't be read, the
  // first argument has to do.
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n > 0) return std::string(buf.data(), static_cast<std::size_t>(n));
  KnowArgs();
  return g_args.empty() ? std::string() : std::string(FullPath(g_args[0]).view());
}

std::string ProgramDir() {
  const std::string path = ProgramPath();
  const std::size_t slash = path.rfind('/');
  // The slash stays on, so a file name can be appended directly: "/opt/app/tool" gives
  // "/opt/app/".
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

void SystemStartUp(int argc, char** argv) {
  g_args.clear();
  for (int i = 0; i < argc; ++i) g_args.emplace_back(argv[i] ? argv[i] : "");
  g_args_known = true;
  std::vector<char> buf(PATH_MAX + 1);
  // When getcwd fails the directory stays empty, and RestoreStartDirectory then does nothing.
  g_start_directory = getcwd(buf.data(), buf.size()) ? buf.data() : "";
  // The size test keeps the root "/" from becoming an empty text.
  if (g_start_directory.size() > 1 && g_start_directory.back() == '/') {
    g_start_directory.pop_back();
  }
  g_start_memory = AvailableMemory();
  // A repeated call records everything afresh but must not add the exit step a second time.
  static bool registered = false;
  if (!registered) {
    RegisterExitStep(RestoreStartDirectory);
    registered = true;
  }
}

const std::string& StartDirectory() {
  return g_start_directory;
}
std::uint64_t StartMemory() {
  return g_start_memory;
}

void RestoreStartDirectory() {
  if (!g_start_directory.empty()) ChangeDir(g_start_directory);
}

const std::string& CommandProcessor() {
  return g_shell;
}

void SetCommandProcessorForTesting(std::string_view path) {
  g_shell = path.empty() ? std::string(kShell) : std::string(path);
}

// Only prints the message; the shell setting stays as it is and the caller learns nothing of the
// outcome.
void CheckCommandProcessor() {
  static constexpr std::string_view kInvalid =
      "Error: Invalid value of COMSPEC environment variable";
  const PathParts parts = SplitPath(g_shell);
  if (parts.name.empty() && parts.ext.empty()) {
    OutLine(kInvalid);
    return;
  }
  const Text found = SearchPath(parts.name + parts.ext, parts.dir);
  if (found.empty() || access(found.c_str(), X_OK) != 0) OutLine(kInvalid);
}

std::string ShellQuote(std::string_view s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      // A quote can't be escaped inside single quotes, so the text is closed, an escaped quote
      // added and the text opened again: it's becomes 'it'\''s'. An empty text becomes '', which
      // the shell still counts as an argument.
      q += "'\\''";
    } else {
      q += c;
    }
  }
  q += '\'';
  return q;
}

// The options go in unquoted, so the shell splits and expands them, while each outside text is
// quoted and stays one argument. Options "-v" with the outside text "a b" give -v 'a b'.
std::string ArgumentText(std::string_view options,
                         std::initializer_list<std::string_view> outside) {
  std::string args(Trim(options).view());
  for (std::string_view a : outside) {
    if (!args.empty()) args += ' ';
    args += ShellQuote(a);
  }
  return args;
}

// A program that begins with a quote is taken as already quoted; another one is quoted here, so
// blanks in its path hold together. The arguments are added as they are and must be ready for the
// shell.
std::string ProgramCommand(std::string_view program, std::string_view args) {
  std::string command = (program.starts_with('"') || program.starts_with('\''))
                            ? std::string(program)
                            : ShellQuote(program);
  if (!args.empty()) {
    command += ' ';
    command += args;
  }
  return command;
}

namespace {

// The program RunProgram waits for, for the exit steps of a signal.
volatile pid_t g_running_child = 0;

// While the program runs it owns the terminal's Ctrl-C and Ctrl-\, as with system().
class IgnoreInterrupts {
 public:
  IgnoreInterrupts() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // The former handling is kept for the destructor to put back. An ignored signal would stay
    // ignored in the new program, which is why SpawnSetup resets all signals to their defaults.
    sigaction(SIGINT, &ignore, &old_int_);
    sigaction(SIGQUIT, &ignore, &old_quit_);
  }
  ~IgnoreInterrupts() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGQUIT, &old_quit_, nullptr);
  }
  IgnoreInterrupts(const IgnoreInterrupts&) = delete;
  IgnoreInterrupts& operator=(const IgnoreInterrupts&) = delete;

 private:
  struct sigaction old_int_ {};
  struct sigaction old_quit_ {};
};

// Collects the attributes and file actions for one posix_spawn. Each step runs only if those
// before it succeeded, so ok() has to be asked before attr() and actions() are used.
class SpawnSetup {
 public:
  // output >= 0: standard input is /dev/null, standard output and error go to output, and
  // the program runs in a session of its own, without the terminal.
  explicit SpawnSetup(int output = -1) {
    ok_ = posix_spawnattr_init(&attr_) == 0;
    if (!ok_) return;
    actions_ok_ = posix_spawn_file_actions_init(&actions_) == 0;
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    // The program starts with default signal handling and nothing blocked, and inherits
    // no descriptors beyond the standard three.
    ok_ = actions_ok_ && posix_spawnattr_setsigdefault(&attr_, &all) == 0 &&
          posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
          posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                               (output >= 0 ? POSIX_SPAWN_SETSID : 0)) == 0;
    if (ok_ && output >= 0) {
      ok_ = posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0) == 0 &&
            posix_spawn_file_actions_adddup2(&actions_, output, 1) == 0 &&
            posix_spawn_file_actions_adddup2(&actions_, output, 2) == 0;
    }
    // Has to be the last action: the child carries them out in order, and output itself is usually
    // among the descriptors closed here, after its copies on 1 and 2 are made.
    ok_ = ok_ && posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
  }
  ~SpawnSetup() {
    if (actions_ok_) posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  bool ok() const { return ok_; }
  const posix_spawnattr_t* attr() const { return &attr_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_{};
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
  // Kept apart from ok_, because a later step can fail when the actions already exist and need
  // destroying.
  bool actions_ok_ = false;
};

ForegroundHooks g_foreground{};

// The program gets the terminal as the operator left it; the interface comes back after.
class TerminalAside {
 public:
  TerminalAside() {
    if (g_foreground.step_aside) g_foreground.step_aside();
  }
  ~TerminalAside() {
    if (g_foreground.take_back) g_foreground.take_back();
  }
  TerminalAside(const TerminalAside&) = delete;
  TerminalAside& operator=(const TerminalAside&) = delete;
};

}  // namespace

// Either hook may be null; that step is then left out.
void SetForegroundHooks(ForegroundHooks hooks) {
  g_foreground = hooks;
}

void StopRunningProgram() {
  const pid_t pid = g_running_child;
  if (pid <= 0) return;
  // The wait below changes errno, and the code a signal interrupted may still be about to read its
  // own value.
  const int saved = errno;
  ::kill(pid, SIGTERM);
  const timespec step{0, 50 * 1000 * 1000};
  // Looks up to 40 times, 50 ms apart, so it waits about 2 seconds at most. waitpid gives 0 while
  // the program runs; another result, reaped or failed, ends the loop. A program that outlasts
  // this is left running.
  for (int i = 0; i < 40 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i) ::nanosleep(&step, nullptr);
  errno = saved;
}

namespace {

// Field 22 of /proc/<pid>/stat (clock ticks after boot), empty when there is no such process.
std::string StartTicks(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  // The command name in parentheses may hold blanks; the fields count from its end.
  const std::size_t close = line.rfind(')');
  // Searching from the right also copes with a name that contains a closing parenthesis itself, as
  // in "12 (a) b) S 1".
  if (close == std::string::npos) return {};
  std::size_t pos = close + 1;
  // The first field after the name is number 3, so 19 fields are passed over before number 22.
  for (int field = 3; field <= 22; ++field) {
    pos = line.find_first_not_of(' ', pos);
    if (pos == std::string::npos) return {};
    const std::size_t end = line.find(' ', pos);
    if (field == 22) return line.substr(pos, end == std::string::npos ? end : end - pos);
    // On a line that ends early this is npos, and the next search then returns the empty result.
    pos = end;
  }
  return {};
}

std::string PidNamespace() {
  char buf[64] = {};
  const ssize_t n = ::readlink("/proc/self/ns/pid", buf, sizeof buf - 1);
  // The link's text names the namespace, so equal texts mean the same one; "-" stands in when it
  // can't be read.
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("-");
}

}  // namespace

// The mark reads "pid ticks namespace". The process id alone wouldn't do, since the system hands
// it out again; the start time tells a later process with the same number apart.
std::string ProcessMark() {
  const std::string pid = std::to_string(::getpid());
  return pid + " " + StartTicks(pid) + " " + PidNamespace();
}

// Answers true only for a well-formed mark of this namespace, so a doubtful one counts as still
// alive. With the mark's ticks at 5678, process gone means StartTicks gives an empty text, and a
// reused id gives other ticks; both differ from 5678.
bool ProcessMarkGone(std::string_view mark) {
  const std::string m(mark);
  const std::size_t a = m.find(' ');
  // Without a first blank, npos is passed on to b, so the one test below covers both missing
  // blanks.
  const std::size_t b = a == std::string::npos ? a : m.find(' ', a + 1);
  if (b == std::string::npos) return false;
  const std::string pid = m.substr(0, a);
  const std::string ticks = m.substr(a + 1, b - a - 1);
  std::string ns = m.substr(b + 1);
  while (!ns.empty() && (ns.back() == '\n' || ns.back() == '\r')) ns.pop_back();
  // The id becomes part of a path under /proc, so nothing but digits may pass.
  if (pid.empty() || ticks.empty() || pid.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  // Another namespace's process ids say nothing here.
  if (ns != PidNamespace()) return false;
  return StartTicks(pid) != ticks;
}

// True means the shell was started, not that the program was found: for a missing program the
// shell itself ends with code 127. An empty program returns at once and leaves the last error and
// exit code as they were.
bool RunProgram(std::string_view program, std::string_view args) {
  if (program.empty()) return false;
  ShellCommand cmd(ProgramCommand(program, args));
  const std::string shell = g_shell;
  char** argv = cmd.argv();

  bool started = false;
  {
    // The order of these three matters. They are undone in reverse, so the interrupt handling is
    // back before the interface takes the terminal again.
    TerminalAside aside;
    IgnoreInterrupts quiet;
    SpawnSetup setup;
    pid_t pid = -1;
    if (setup.ok() &&
        posix_spawn(&pid, shell.c_str(), setup.actions(), setup.attr(), argv, environ) == 0) {
      int status = 0;
      pid_t r;
      g_running_child = pid;
      do {
        r = waitpid(pid, &status, 0);
      } while (r < 0 && errno == EINTR);
      // Cleared as soon as the wait is over: the id may then pass to another process, which
      // StopRunningProgram would signal.
      g_running_child = 0;
      started = true;
      if (r == pid && WIFEXITED(status)) {
        g_last_exit_code = static_cast<std::uint16_t>(WEXITSTATUS(status));
      } else if (r == pid && WIFSIGNALED(status)) {
        // Follows the shell's own convention: a program ended by SIGTERM, signal 15, gives 143.
        g_last_exit_code = static_cast<std::uint16_t>(128 + WTERMSIG(status));
      } else {
        // The wait itself failed, for instance because StopRunningProgram had already collected
        // the child.
        g_last_exit_code = 0;
      }
    }
  }
  if (started) {
    g_last_error = 0;
  } else {
    // Stands for whatever kept the shell from starting; the cause isn't told apart.
    g_last_error = kErrorFileNotFound;
    g_last_exit_code = 0;
  }
  return started;
}

namespace {

// Waits for the child; its exit code (128 + signal when a signal ended it).
std::uint16_t WaitForChild(pid_t pid) {
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r == pid && WIFEXITED(status)) return static_cast<std::uint16_t>(WEXITSTATUS(status));
  if (r == pid && WIFSIGNALED(status)) return static_cast<std::uint16_t>(128 + WTERMSIG(status));
  return 0;
}

// Hands everything written into the pipe to output until every writer has closed it.
void DrainPipe(int fd, const std::function<void(std::string_view)>& output) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // 0 means the last writer has closed its end; a read error ends the loop too.
    if (n <= 0) return;
    // Pieces come as they were read, up to 4096 bytes, and may break inside a line. The view is
    // valid only during the call. Without a receiver the pipe is still emptied, or the program
    // would block once it is full.
    if (output) output(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

}  // namespace

// Runs the program in its own session and passes on its output as it arrives. It leaves the
// terminal and our interrupt handling alone, and doesn't set g_running_child, so
// StopRunningProgram doesn't reach this child.
bool RunProgramPiped(std::string_view program, std::string_view args,
                     const std::function<void(std::string_view)>& output) {
  if (program.empty()) return false;
  ShellCommand cmd(ProgramCommand(program, args));
  const std::string shell = g_shell;
  char** argv = cmd.argv();
  int fds[2] = {-1, -1};
  bool started = false;
  // Close-on-exec keeps both ends out of the children; the copies made on 1 and 2 don't carry that
  // flag and stay open.
  if (::pipe2(fds, O_CLOEXEC) == 0) {
    pid_t pid = -1;
    {
      SpawnSetup setup(fds[1]);
      started = setup.ok() &&
                posix_spawn(&pid, shell.c_str(), setup.actions(), setup.attr(), argv, environ) == 0;
    }
    ::close(fds[1]);
    // Our write end must be closed by now, or the reading would never see the end. Reading also
    // has to come before the wait, since a program blocked on a full pipe doesn't exit.
    if (started) DrainPipe(fds[0], output);
    ::close(fds[0]);
    if (started) g_last_exit_code = WaitForChild(pid);
  }
  g_last_error = started ? 0 : kErrorFileNotFound;
  if (!started) g_last_exit_code = 0;
  return started;
}

Text GetDir(int /*drive*/) {
  std::vector<char> buf(PATH_MAX + 1);
  if (!getcwd(buf.data(), buf.size())) return Text();
  return Text(buf.data());
}

bool ChangeDir(std::string_view path) {
  // An empty path means staying where we are and counts as success. Failure shows only in the
  // result; the last error isn't touched.
  if (path.empty()) return true;
  std::string p = NativePath(path);
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  return chdir(p.c_str()) == 0;
}

bool MakeDirPath(std::string_view path) {
  std::string p = NativePath(path);
  if (p.empty()) return false;
  // The closing slash lets the loop treat the last directory like the others: "a/b/" yields "a"
  // and then "a/b".
  if (p.back() != '/') p += '/';
  struct stat st {};
  // Starting at 1 passes over the root slash.
  for (std::size_t slash = p.find('/', 1); slash != std::string::npos;
       slash = p.find('/', slash + 1)) {
    const std::string part = p.substr(0, slash);
    // Skips doubled slashes: in "/x//y/" the second slash would give "/x/", which was already
    // handled as "/x".
    if (part.empty() || part.back() == '/') continue;
    if (stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    // Another process may create the directory between the two calls, so EEXIST is no failure
    // here. It also comes when a plain file has that name, which the next step or the final check
    // turns into false.
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      SetLastError(ErrorCodeFromErrno(errno));
      return false;
    }
  }
  if (p.size() > 1) p.pop_back();
  // Confirms that the whole path is a directory now. A false from here leaves the last error
  // unchanged.
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// There are no drives to list here, so both lists are empty and refreshing does nothing.
Text DriveList() {
  return Text();
}
Text NetDriveList() {
  return Text();
}
void RefreshDrives() {}

LocalDateFields LocalDate() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1. The weekday is
  // passed on as it is, with Sunday as 0.
  return {static_cast<std::uint16_t>(tm.tm_year + 1900), static_cast<std::uint16_t>(tm.tm_mon + 1),
          static_cast<std::uint16_t>(tm.tm_mday), static_cast<std::uint16_t>(tm.tm_wday)};
}

LocalTimeFields LocalTime() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  const std::time_t now = tv.tv_sec;
  std::tm tm{};
  localtime_r(&now, &tm);
  // Seconds and milliseconds come from one reading of the clock, so they belong together; 123456
  // microseconds give 123.
  return {static_cast<std::uint16_t>(tm.tm_hour), static_cast<std::uint16_t>(tm.tm_min),
          static_cast<std::uint16_t>(tm.tm_sec), static_cast<std::uint16_t>(tv.tv_usec / 1000)};
}

}  // namespace kelmo
