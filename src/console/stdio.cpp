#include "console/stdio.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string>

namespace kelmo {

namespace {
void WriteAll(std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}
}  // namespace

void Out(std::string_view text) { WriteAll(text); }
void OutLine(std::string_view text) {
  WriteAll(text);
  WriteAll("\n");
}
Text InLine() {
  std::string line;
  std::getline(std::cin, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return Text(line);
}
void OutFlush() {}

}  // namespace kelmo
