// Turns the byte stream of a terminal into key presses: xterm and relatives (CSI and SS3 forms
// with modifiers), the Linux console, rxvt, Konsole, tmux and screen, then the terminal's own
// key strings for what none of them knows; UTF-8 characters are mapped back to the OEM code
// page. Mouse reports are kept apart from the keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "console/keyboard.h"
#include "console/terminal_caps.h"

namespace kelmo {

// One mouse report: xterm's SGR form "CSI < b;x;y M/m", urxvt's "CSI b;x;y M" and the
// legacy "CSI M bxy".
struct MouseEvent {
  enum class Action : std::uint8_t {
    kPress,
    kRelease,
    kDrag,  // moved with a button held
    kMove,  // moved with no button held
    kWheelUp,
    kWheelDown,
    kWheelLeft,
    kWheelRight,
  };
  Action action = Action::kPress;
  // 1 left, 2 middle, 3 right, 8-11 the extra buttons; 0 none or not reported (the legacy
  // release, moves, the wheel).
  int button = 0;
  // 1-based terminal cell; 0 where the legacy form cannot reach (past column or row 223).
  int column = 0;
  int row = 0;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

class KeyDecoder {
 public:
  // Shift state source for terminals whose sequences carry no modifiers (Linux console).
  using ShiftStateFn = int (*)();  // bit 0 Shift, bit 2 Ctrl, bit 3 Alt; -1 unknown

  void Feed(std::string_view bytes);
  // True when a decoded key is ready.
  bool HasKey() const { return !keys_.empty(); }
  KeyEvent TakeKey();
  const KeyEvent* PeekKey() const { return keys_.empty() ? nullptr : &keys_.front(); }
  // True while an incomplete sequence waits for more bytes.
  bool Waiting() const { return !pending_.empty() || skipping_; }
  // The incomplete sequence needs no longer wait: decode what is there (a lone Esc, Alt-[...).
  void Expire();
  // Bytes held for an incomplete sequence.
  std::size_t PendingSize() const { return pending_.size(); }
  // How long (ms) to wait for the rest of the pending bytes.
  int WaitLimitMs() const;
  void Clear();
  void SetShiftStateSource(ShiftStateFn fn) { shift_state_ = fn; }
  void SetEscDelay(int ms) { esc_delay_ = ms; }
  // The terminal's own key strings: a complete CSI or SS3 sequence that none of the built-in
  // families knows is looked up here. Names that are no key of ours are left out.
  void SetTerminalKeys(const TerminalKeyStrings& keys);
  int EscDelay() const { return esc_delay_; }

  // Mouse reports, never delivered as keys; the oldest are dropped beyond kMouseQueueSize.
  static constexpr std::size_t kMouseQueueSize = 64;
  bool HasMouse() const { return !mice_.empty(); }
  MouseEvent TakeMouse();
  // True when the oldest mouse report came before the next key (or no key waits).
  bool MouseBeforeKey() const;

 private:
  // Decodes from the start of pending_; answers bytes used, 0 when more bytes are needed.
  std::size_t DecodeOne(std::string_view s, bool final);
  std::size_t DecodeEscape(std::string_view s, bool final);
  // A CSI or SS3 sequence whose introducer ('[' or 'O') is s[start].
  std::size_t DecodeSequence(std::string_view s, std::size_t start, bool alt);
  struct Sequence;
  static Sequence ParseParameters(std::string_view s, std::size_t start);
  // Both answer false for a sequence they do not know.
  bool DecodeSs3(const Sequence& q, bool alt);
  bool DecodeCsi(const Sequence& q, bool alt);
  // The key of the terminal's own that sends exactly these bytes; false when there is none.
  bool PushTerminalKey(std::string_view bytes, bool alt);
  // Answers false when the report is none of the mouse forms.
  bool DecodeMouse(const Sequence& q, bool alt);
  void PushMouse(int code, int column, int row, bool release, bool alt);
  std::size_t DecodeUtf8(std::string_view s, bool alt, bool final);
  void Push(KeyEvent e);
  void PushSpecial(std::uint8_t scan, int modifiers, bool alt_prefix);
  void Run(bool final);
  // Drops the rest of a sequence too long to hold; answers bytes used.
  std::size_t SkipOverlong(std::string_view s);

  std::string pending_;
  std::deque<KeyEvent> keys_;
  struct QueuedMouse {
    MouseEvent event;
    std::uint64_t keys_before;  // keys decoded before it, counted from Clear
  };
  std::deque<QueuedMouse> mice_;
  std::uint64_t keys_decoded_ = 0;
  std::uint64_t keys_taken_ = 0;
  ShiftStateFn shift_state_ = nullptr;
  struct TerminalKey {
    std::string bytes;
    std::uint8_t scan;
  };
  std::vector<TerminalKey> terminal_keys_;
  int esc_delay_ = 25;
  // Inside a sequence too long to hold, and whether it had parameters (rxvt's "$" final).
  bool skipping_ = false;
  bool skip_any_ = false;
};

// The bytes xterm sends for a report in its SGR form ("CSI < b;x;y M", "m" for a release).
std::string SgrMouseReport(const MouseEvent& event);

// The decoder GetKey reads through.
KeyDecoder& ActiveKeyDecoder();

// The key event for one OEM character typed (scan code from the US or Russian layout).
KeyEvent CharEvent(unsigned char oem, bool alt = false);
// ESCDELAY from the environment, 25 when unset or not a number.
int EscDelayFromEnv();

}  // namespace kelmo
