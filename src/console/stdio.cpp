/*
 * Routes the program's text between its callers and the screen or the standard streams. Normal
 * output goes through TeletypeWrite, input is taken from the keyboard or the plain stream
 * depending on the backend, and error text goes straight to standard error.
 */
#include "console/stdio.h"

#include <unistd.h>

#include <string>

#include "console/backend.h"
#include "console/files.h"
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

Text ReadStreamLine() {
  std::string line;
  char c = 0;
  for (;;) {
    // Reading single bytes leaves everything after the line end for the next reader. End of input
    // and errors also end the line, so an empty answer need not mean a blank line.
    const ssize_t n = RetryOnInterrupt([&] { return ::read(STDIN_FILENO, &c, 1); });
    if (n <= 0 || c == '\n') break;
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return Text(line);
}

}  // namespace

void Out(std::string_view text) {
  if (text.find('\n') == std::string_view::npos) {
    TeletypeWrite(text);
  } else {
    TeletypeWrite(WithLineEnds(text));
  }
}

void OutLine(std::string_view text) {
  Out(text);
  TeletypeWrite("\r\n");
}

Text InLine() {
  if (!Backend().Interactive()) return ReadStreamLine();
  return Text(LineInput());
}

void OutFlush() {
  Flush();
}

bool InteractiveConsole() {
  return Backend().Interactive();
}

void ErrLine(std::string_view text) {
  OutFlush();
  std::string line(text);
  line.push_back('\n');
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace kelmo
