/*
 * Sends the program's text through a replaceable sink that starts out writing to standard output,
 * while error lines bypass it and go to standard error.
 */
#include "base/output.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/files.h"

namespace kelmo {

namespace {

void WriteStdout(std::string_view text) {
  WriteAll(STDOUT_FILENO, text);
}

void Nothing() {}

OutputSink g_sink{WriteStdout, Nothing, Nothing};

}  // namespace

void SetOutputSink(OutputSink sink) {
  // A null member gets its default, so the functions below can call the sink without checking.
  g_sink.write = sink.write ? sink.write : WriteStdout;
  g_sink.flush = sink.flush ? sink.flush : Nothing;
  g_sink.clear_to_eol = sink.clear_to_eol ? sink.clear_to_eol : Nothing;
}

void Out(std::string_view text) {
  g_sink.write(text);
}

void OutLine(std::string_view text) {
  Out(text);
  Out("\n");
}

void OutClearToEol() {
  g_sink.clear_to_eol();
}

void OutFlush() {
  g_sink.flush();
}

void ErrLine(std::string_view text) {
  // Flushing first puts output still held by the sink ahead of the error line.
  OutFlush();
  std::string line(text);
  line.push_back('\n');
  WriteAll(STDERR_FILENO, line);
}

}  // namespace kelmo
