// The program's standard output and input text streams. Batch output, progress lines and
// error messages all go through here, so they land in the screen buffer when the terminal
// is driven and stay plain lines when output is a pipe or a file.
#pragma once

#include <string_view>

#include "console/text.h"

namespace kelmo {

// Teletype output of the text (no line end added).
void Out(std::string_view text);
// The text, then a line end.
void OutLine(std::string_view text = {});
// Reads one line from standard input (without its line end), at most 255 characters.
Text InLine();
// Pushes everything written so far to the terminal or the stream.
void OutFlush();
// True when a terminal (or the test console) takes the keys and shows the screen; false when
// standard input or output is a plain stream (a pipe, a file).
bool InteractiveConsole();
// The text and a line end on standard error, after what standard output holds so far; for
// messages that must reach the operator when standard output is a file or a pipe.
void ErrLine(std::string_view text);

}  // namespace kelmo
