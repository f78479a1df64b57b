// The terminal's answer to the start-up cursor question, among any other bytes: a found report
// has a column of 1 or more and only its own bytes are taken out; the rest stays as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/backend.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string bytes = input;
  int column = 0;
  if (!kelmo::TakeCursorReport(bytes, column)) {
    Check(bytes == input && column == 0);
    return 0;
  }
  Check(column >= 1 && bytes.size() + 6 <= input.size());
  // What was taken out is one piece of the input, ESC [ ... R: the rest is the input without it.
  const std::size_t taken = input.size() - bytes.size();
  bool piece = false;
  for (std::size_t at = 0; !piece && at <= bytes.size(); ++at) {
    piece = input.compare(0, at, bytes, 0, at) == 0 &&
            input.compare(at + taken, std::string::npos, bytes, at, std::string::npos) == 0 &&
            input.compare(at, 2, "\x1b[") == 0 && input[at + taken - 1] == 'R';
  }
  Check(piece);
  return 0;
}
