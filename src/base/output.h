// The program's text output. Batch output, progress lines and error messages all go through
// here; the console routes them into its screen buffer once it runs, so they stay plain lines
// when output is a pipe or a file. Until then (and in programs without a console) they go to
// standard output as they are.
#pragma once

#include <string_view>

namespace kelmo {

// Teletype output of the text (no line end added).
void Out(std::string_view text);
// The text, then a line end.
void OutLine(std::string_view text = {});
// Blanks the rest of the current line (for progress lines that are written over).
void OutClearToEol();
// Pushes everything written so far to the terminal or the stream.
void OutFlush();
// The text and a line end on standard error, after what standard output holds so far; for
// messages that must reach the operator when standard output is a file or a pipe.
void ErrLine(std::string_view text);

// Where Out writes, what OutFlush pushes and how a line is blanked; the console installs its
// teletype here.
struct OutputSink {
  void (*write)(std::string_view text) = nullptr;
  void (*flush)() = nullptr;
  void (*clear_to_eol)() = nullptr;
};
void SetOutputSink(OutputSink sink);

}  // namespace kelmo
