#include "console/terminal_caps.h"

#include <string>

// The database's header defines a macro for every capability name: it comes last, and the
// one that clashes with a field here goes.
#include <term.h>
#undef colors

namespace kelmo {

namespace {

bool HasString(const char* name) {
  const char* s = tigetstr(name);
  return s != nullptr && s != reinterpret_cast<const char*>(-1) && *s != '\0';
}

bool HasFlag(const char* name) {
  return tigetflag(name) > 0;
}

int Number(const char* name) {
  const int n = tigetnum(name);
  return n > 0 ? n : 0;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Reads the capabilities of the entry setupterm loaded.
TerminalCaps CapsOfLoadedEntry(std::string_view term) {
  TerminalCaps caps;
  caps.known = true;
  caps.move_cursor = HasString("cup");
  caps.cursor_forward = HasString("cuf");
  caps.clear_to_eol = HasString("el");
  const int colors = Number("colors");
  caps.colors = colors >= 16 ? 16 : colors >= 8 ? 8 : 0;
  caps.bold = HasString("bold");
  caps.reverse = HasString("rev");
  caps.reset_attributes = HasString("sgr0");
  caps.alt_screen = HasString("smcup") && HasString("rmcup");
  caps.mouse = HasString("kmous") || HasString("XM");
  caps.cursor_shape = HasString("Ss");
  caps.cursor_hide = HasString("civis") && HasString("cnorm");
  caps.scroll_region = HasString("csr") && HasString("ind") && HasString("ri");
  caps.insert_delete_lines = HasString("il") && HasString("dl");
  // Erasing takes the current background only where the terminal erases in it. tmux and
  // screen do, though their entries say neither.
  const bool multiplexer_name = StartsWith(term, "tmux") || StartsWith(term, "screen");
  caps.erase_runs = (HasString("ech") && HasFlag("bce")) || multiplexer_name;
  caps.repeat = HasString("rep") && !multiplexer_name;
  caps.meta_key = HasFlag("km");
  caps.cursor_report = HasString("u7");
  return caps;
}

constexpr const char* kKeyNames[] = {
    "kf1",  "kf2",   "kf3",   "kf4",   "kf5",   "kf6",   "kf7",  "kf8", "kf9", "kf10",  "kf11",
    "kf12", "kcuu1", "kcud1", "kcub1", "kcuf1", "khome", "kend", "kpp", "knp", "kich1", "kdch1",
};

// Loads the entry of term for reading; false when the database does not know it.
bool LoadEntry(std::string_view term) {
  if (term.empty()) return false;
  const std::string name(term);
  int err = 0;
  // Nothing is written: the database is only read (an error code instead of a message).
  if (setupterm(name.c_str(), -1, &err) != 0 || err != 1) {
    if (cur_term) del_curterm(cur_term);
    return false;
  }
  return true;
}

}  // namespace

TerminalCaps FullTerminalCaps() {
  TerminalCaps caps;
  caps.known = caps.move_cursor = caps.cursor_forward = caps.clear_to_eol = true;
  caps.colors = 16;
  caps.bold = caps.reverse = caps.reset_attributes = true;
  caps.alt_screen = caps.mouse = caps.cursor_shape = caps.cursor_hide = true;
  caps.scroll_region = caps.insert_delete_lines = caps.erase_runs = true;
  caps.meta_key = caps.cursor_report = true;
  return caps;
}

TerminalCaps TerminalCapsFor(std::string_view term, bool in_multiplexer) {
  if (!LoadEntry(term)) return {};
  TerminalCaps caps = CapsOfLoadedEntry(term);
  if (in_multiplexer) caps.repeat = false;
  del_curterm(cur_term);
  return caps;
}

TerminalKeyStrings TerminalKeyStringsFor(std::string_view term) {
  TerminalKeyStrings keys;
  if (!LoadEntry(term)) return keys;
  for (const char* name : kKeyNames) {
    if (HasString(name)) keys.push_back({name, tigetstr(name)});
  }
  del_curterm(cur_term);
  return keys;
}

}  // namespace kelmo
