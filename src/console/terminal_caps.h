// What a terminal can do, read from the terminfo database. Only yes/no answers are kept: where
// the terminal has a capability, the renderer writes its own (ANSI) form of it, so a capable
// terminal gets the same bytes whatever its entry spells.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelmo {

struct TerminalCaps {
  bool known = false;        // the terminal's entry was found
  bool move_cursor = false;  // cursor addressing: what the full-screen interface needs
  bool cursor_forward = false;
  bool clear_to_eol = false;
  int colors = 0;  // 0 none, 8, or 16 and more (the bright colours as SGR 90-107)
  bool bold = false;
  bool reverse = false;
  bool reset_attributes = false;
  bool alt_screen = false;
  bool mouse = false;
  bool cursor_shape = false;  // DECSCUSR
  bool cursor_hide = false;
  bool scroll_region = false;
  bool insert_delete_lines = false;
  bool erase_runs = false;  // ECH, erasing in the current background
  bool repeat = false;      // REP
  bool meta_key = false;    // "Alt sends Esc" may be asked for
  bool cursor_report = false;
};

// Everything the renderer can use except REP: the test console, and xterm's relatives.
TerminalCaps FullTerminalCaps();

// The capabilities of the terminal named term (the TERM value); none when term is empty or
// the database does not know it. REP is left out inside tmux and screen, which do not repeat
// every UTF-8 glyph, even when they are told to call themselves something else (in_multiplexer).
TerminalCaps TerminalCapsFor(std::string_view term, bool in_multiplexer);

// A key as the terminal's entry spells it: the capability's name ("kf1", "kcuu1", ...) and the
// bytes the key sends.
struct TerminalKeyString {
  std::string name;
  std::string bytes;
};
using TerminalKeyStrings = std::vector<TerminalKeyString>;

// The function keys (kf1..kf12), arrows, Home, End, PgUp, PgDn, Ins and Del of the terminal
// named term, as far as its entry has them; none when the database does not know it.
TerminalKeyStrings TerminalKeyStringsFor(std::string_view term);

}  // namespace kelmo
