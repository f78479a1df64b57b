#include "base/external.h"

#include "base/system.h"

namespace kelmo {

std::uint16_t RunExternal(std::string_view program, std::string_view args) {
  const bool ran = RunProgram(program, args);
  // The program may have mounted or unmounted something.
  RefreshDrives();
  // Nothing ran: not the code of some earlier program.
  return ran ? LastExitCode() : 0;
}

}  // namespace kelmo
