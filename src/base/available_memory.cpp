// The free-memory figure, apart from the rest of the system services: the collections check it
// on every creation and need nothing else from there.
#include <sys/sysinfo.h>

#include <cstdint>
#include <cstdio>

#include "base/system.h"

namespace kelmo {

std::uint64_t AvailableMemory() {
  if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    std::uint64_t available = 0;
    std::uint64_t swap_free = 0;
    bool have_available = false;
    while (std::fgets(line, sizeof line, f)) {
      unsigned long long kb = 0;
      if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
        available = kb * 1024;
        have_available = true;
      } else if (std::sscanf(line, "SwapFree: %llu kB", &kb) == 1) {
        swap_free = kb * 1024;
      }
    }
    std::fclose(f);
    if (have_available) return available + swap_free;
  }
  struct sysinfo si {};
  if (::sysinfo(&si) != 0) return 0;
  const std::uint64_t unit = si.mem_unit ? si.mem_unit : 1;
  return (static_cast<std::uint64_t>(si.freeram) + si.bufferram + si.freeswap) * unit;
}

}  // namespace kelmo
