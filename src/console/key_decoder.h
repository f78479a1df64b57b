// Turns the byte stream of a terminal into key presses: xterm and relatives (CSI and SS3 forms
// with modifiers), the Linux console, rxvt, Konsole, tmux and screen; UTF-8 characters are
// mapped back to the OEM code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "console/keyboard.h"

namespace kelmo {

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
  int EscDelay() const { return esc_delay_; }

 private:
  // Decodes from the start of pending_; answers bytes used, 0 when more bytes are needed.
  std::size_t DecodeOne(std::string_view s, bool final);
  std::size_t DecodeEscape(std::string_view s, bool final);
  // A CSI or SS3 sequence whose introducer ('[' or 'O') is s[start].
  std::size_t DecodeSequence(std::string_view s, std::size_t start, bool alt);
  struct Sequence;
  static Sequence ParseParameters(std::string_view s, std::size_t start);
  void DecodeSs3(const Sequence& q, bool alt);
  void DecodeCsi(const Sequence& q, bool alt);
  std::size_t DecodeUtf8(std::string_view s, bool alt, bool final);
  void Push(KeyEvent e);
  void PushSpecial(std::uint8_t scan, int modifiers, bool alt_prefix);
  void Run(bool final);
  // Drops the rest of a sequence too long to hold; answers bytes used.
  std::size_t SkipOverlong(std::string_view s);

  std::string pending_;
  std::deque<KeyEvent> keys_;
  ShiftStateFn shift_state_ = nullptr;
  int esc_delay_ = 25;
  // Inside a sequence too long to hold, and whether it had parameters (rxvt's "$" final).
  bool skipping_ = false;
  bool skip_any_ = false;
};

// The decoder GetKey reads through.
KeyDecoder& ActiveKeyDecoder();

// The key event for one OEM character typed (scan code from the US or Russian layout).
KeyEvent CharEvent(unsigned char oem, bool alt = false);
// ESCDELAY from the environment, 25 when unset or not a number.
int EscDelayFromEnv();

}  // namespace kelmo
