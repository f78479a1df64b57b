// Running an external program (an unpacker, the viewer) while the full-screen interface
// steps aside, or with its output caught in a pipe while the interface stays.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kelmo {

// Runs the program with the argument text through the command processor (RunProgram): the
// terminal goes back to the operator's modes for the program and every row is painted again
// afterwards. Answers the program's exit code; 0 when nothing ran (an empty program, or a
// command processor that could not be started).
std::uint16_t RunExternal(std::string_view program, std::string_view args);

struct PipedRun {
  bool ran = false;
  std::uint16_t code = 0;
  std::string tail;  // the end of what it wrote (at most kPipedTailMax bytes)
};
inline constexpr std::size_t kPipedTailMax = 4096;

// Runs the program as RunExternal does, but it never reaches the terminal: its standard output
// and error come through a pipe and each piece is handed to show (which paints it through the
// screen, so a control byte can only be a glyph there).
PipedRun RunExternalPiped(std::string_view program, std::string_view args,
                          const std::function<void(std::string_view)>& show);

// The last non-empty lines of output (at most count of them), joined with " / ", for a
// notice; a carriage return starts its line over, as on a terminal.
std::string LastLines(std::string_view output, std::size_t count);

}  // namespace kelmo
