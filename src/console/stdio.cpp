#include "console/stdio.h"

#include <string>

#include "console/backend.h"
#include "console/screen.h"

namespace kelmo {

namespace {

// A text stream ends its lines with "\n"; the teletype needs carriage return and line feed.
std::string WithLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  char prev = 0;
  for (char c : text) {
    // A line feed that already follows a carriage return is left alone, so "\r\n" is not doubled.
    if (c == '\n' && prev != '\r') out.push_back('\r');
    out.push_back(c);
    prev = c;
  }
  return out;
}

void TeletypeOut(std::string_view text) {
  if (text.find('\n') == std::string_view::npos) {
    TeletypeWrite(text);
  } else {
    TeletypeWrite(WithLineEnds(text));
  }
}

void TeletypeFlush() {
  Flush();
}

}  // namespace

void UseTeletypeOutput() {
  SetOutputSink({TeletypeOut, TeletypeFlush, ClearToEol});
}

bool InteractiveConsole() {
  return Backend().Interactive();
}

}  // namespace kelmo
