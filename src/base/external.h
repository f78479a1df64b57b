// Running an external program (an unpacker, the viewer) while the full-screen interface
// steps aside.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelmo {

// Runs the program with the argument text through the command processor (RunProgram): the
// terminal goes back to the operator's modes for the program and every row is painted again
// afterwards. Answers the program's exit code; 0 when nothing ran (an empty program, or a
// command processor that could not be started).
std::uint16_t RunExternal(std::string_view program, std::string_view args);

}  // namespace kelmo
