// System services: the environment, the command processor and external programs, the current
// and start directories, and the last error and exit codes.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/text.h"

namespace kelmo {

// The program's version as the banner, --version and About show it.
inline constexpr std::string_view kProgramVersion = "v.3.3";

// Error codes kept in LastError. System errors are given the DOS/Win32 numbers callers test
// for; anything without one is 0x20000000 + errno.
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorTooManyOpenFiles = 4;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorNotEnoughMemory = 8;
inline constexpr std::uint32_t kErrorNoMoreFiles = 18;
inline constexpr std::uint32_t kErrorWriteProtect = 19;
inline constexpr std::uint32_t kErrorSharingViolation = 32;
inline constexpr std::uint32_t kErrorFileExists = 80;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorDiskFull = 112;
inline constexpr std::uint32_t kErrorNameTooLong = 206;
std::uint32_t ErrorCodeFromErrno(int err);

// Code of the last search, start or checked file operation; 0 is success.
std::uint32_t LastError();
void SetLastError(std::uint32_t code);
// Exit code of the last external program; 0 before any ran or when it could not be started.
std::uint16_t LastExitCode();

// The environment block, entries counted from 1.
int EnvironmentCount();
Text EnvironmentEntry(int index);
// The variable's value, or the empty text. The exact name wins; otherwise the first entry
// whose name equals it with a-z upper-cased.
Text EnvValue(std::string_view name);

// Command-line arguments remembered at start-up (0 = the program); empty beyond the last.
Text CommandLineArg(int index);
int CommandLineCount();

// The running program's executable, as a full path.
std::string ProgramPath();
// The directory of ProgramPath, with a trailing "/".
std::string ProgramDir();

// Bytes of free physical memory plus free swap, at the moment of the call.
std::uint64_t AvailableMemory();

// Start-up: remembers the command line, the start directory and the memory figure, and
// registers restoring the start directory as an exit step.
void SystemStartUp(int argc, char** argv);
// The current directory when the program started (no trailing "/" except the root).
const std::string& StartDirectory();
std::uint64_t StartMemory();
// The exit step: back to the start directory.
void RestoreStartDirectory();

// The command processor the external programs run through: /bin/sh.
const std::string& CommandProcessor();
// For tests of the failure paths; an empty path puts /bin/sh back.
void SetCommandProcessorForTesting(std::string_view path);
// Writes "Error: Invalid value of COMSPEC environment variable" for every check of the
// command processor that fails; silent when it is usable.
void CheckCommandProcessor();

// The text quoted for the shell so that it stays one word and nothing in it is interpreted.
std::string ShellQuote(std::string_view s);
// An argument text: the configured options as written, then every outside argument quoted,
// separated by blanks.
std::string ArgumentText(std::string_view options, std::initializer_list<std::string_view> outside);
// The command handed to the command processor: the program quoted unless it already starts
// with a quote (configured that way), then a blank and args when args is not empty.
std::string ProgramCommand(std::string_view program, std::string_view args);
// Runs ProgramCommand through the command processor with the terminal stepped aside, and
// waits. LastError is 0 and LastExitCode the program's code when it ran; LastError 2 and
// LastExitCode 0 when it could not be started. An empty program does nothing (answers false).
bool RunProgram(std::string_view program, std::string_view args);
// What RunProgram does around the program for the terminal: the console puts it back to the
// operator's modes and takes it again afterwards.
struct ForegroundHooks {
  void (*step_aside)() = nullptr;
  void (*take_back)() = nullptr;
};
void SetForegroundHooks(ForegroundHooks hooks);
// The same without the terminal: standard input is /dev/null, standard output and error go
// through a pipe to output piece by piece, and the program gets a session of its own (no
// controlling terminal to write to). The interface stays as it is.
bool RunProgramPiped(std::string_view program, std::string_view args,
                     const std::function<void(std::string_view)>& output);

// Asks the program RunProgram waits for, if any, to end (SIGTERM) and gives it two seconds.
// Async-signal-safe: the exit steps of a signal call it before they remove its files.
void StopRunningProgram();

// This process as a line that tells it from any other now or later: its id, its start time
// and its process namespace. ProcessMarkGone answers true only when the process a mark names
// has provably ended (same namespace, and no process with that id and start time).
std::string ProcessMark();
bool ProcessMarkGone(std::string_view mark);

// The current directory (the drive number is accepted and ignored: there are no drives).
Text GetDir(int drive = 0);
// Empty path: true, nothing changed. A trailing separator is dropped except for the root.
bool ChangeDir(std::string_view path);
// Creates every missing directory along the path; true when the whole path exists then.
bool MakeDirPath(std::string_view path);

// There are no drive letters: both lists are empty.
Text DriveList();
Text NetDriveList();
void RefreshDrives();

struct LocalDateFields {
  std::uint16_t year, month, day, day_of_week;  // day_of_week: 0 = Sunday
};
struct LocalTimeFields {
  std::uint16_t hour, minute, second, millisecond;
};
LocalDateFields LocalDate();
LocalTimeFields LocalTime();

}  // namespace kelmo
