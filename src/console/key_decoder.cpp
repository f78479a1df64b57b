#include "console/key_decoder.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/codepage.h"
#include "console/terminal_charset.h"

namespace kelmo {

namespace {

constexpr unsigned char kEsc = 0x1B;
// Counted from the byte after the introducer, final byte included: a sequence of 40 such bytes
// still decodes, and a 41st makes it overlong.
constexpr std::size_t kMaxSequence = 40;

// No entry is 0, so the lookup functions below can return 0 for "no such key". F1 to F10 are
// consecutive and can be computed from kScanF1; F11 and F12 lie apart.
enum Scan : std::uint8_t {
  kScanEsc = 0x01,
  kScanBackspace = 0x0E,
  kScanTab = 0x0F,
  kScanEnter = 0x1C,
  kScanKeypadStar = 0x37,
  kScanF1 = 0x3B,
  kScanHome = 0x47,
  kScanUp = 0x48,
  kScanPgUp = 0x49,
  kScanKeypadMinus = 0x4A,
  kScanLeft = 0x4B,
  kScanCentre = 0x4C,
  kScanRight = 0x4D,
  kScanKeypadPlus = 0x4E,
  kScanEnd = 0x4F,
  kScanDown = 0x50,
  kScanPgDn = 0x51,
  kScanIns = 0x52,
  kScanDel = 0x53,
  kScanF11 = 0x85,
  kScanF12 = 0x86,
};

// These bits match the low three of xterm's modifier parameter but not those of shift_state_, so
// PushSpecial has to translate the latter.
constexpr int kModShift = 1;
constexpr int kModAlt = 2;
constexpr int kModCtrl = 4;

std::uint8_t FunctionScan(int n) {  // 1..12
  if (n <= 10) return static_cast<std::uint8_t>(kScanF1 + n - 1);
  return n == 11 ? kScanF11 : kScanF12;
}

// Letter or arrow final byte of a CSI / SS3 sequence.
std::uint8_t ScanOfFinal(char f) {
  switch (f) {
    case 'A':
      return kScanUp;
    case 'B':
      return kScanDown;
    case 'C':
      return kScanRight;
    case 'D':
      return kScanLeft;
    case 'E':
      return kScanCentre;
    case 'H':
      return kScanHome;
    case 'F':
      return kScanEnd;
    case 'P':
      return FunctionScan(1);
    case 'Q':
      return FunctionScan(2);
    case 'R':
      return FunctionScan(3);
    case 'S':
      return FunctionScan(4);
    default:
      return 0;
  }
}

// rxvt's lower-case arrow finals: Ctrl after SS3, Shift after CSI.
std::uint8_t ScanOfRxvtArrow(char f) {
  switch (f) {
    case 'a':
      return kScanUp;
    case 'b':
      return kScanDown;
    case 'c':
      return kScanRight;
    case 'd':
      return kScanLeft;
    default:
      return 0;
  }
}

// The number of a "CSI n ~" key; shift is set for the keys that carry Shift-F3..F10 on the
// Linux console and rxvt.
std::uint8_t ScanOfTilde(int n, bool& shift) {
  shift = false;
  switch (n) {
    case 1:
    case 7:
      return kScanHome;
    case 2:
      return kScanIns;
    case 3:
      return kScanDel;
    case 4:
    case 8:
      return kScanEnd;
    case 5:
      return kScanPgUp;
    case 6:
      return kScanPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      // 11 to 15 are F1 to F5. The numbering skips 16 and 22, hence the different offset for F6 to
      // F10 below: 17 - 11 = 6.
      return FunctionScan(n - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return FunctionScan(n - 11);
    case 23:
      return kScanF11;
    case 24:
      return kScanF12;
    default:
      break;
  }
  // The position in this table gives the key, starting at F3: 25 is at index 0 and yields
  // Shift-F3, 29 is at index 3 and yields Shift-F6. The order must be kept.
  static constexpr std::array<int, 8> kShifted = {25, 26, 28, 29, 31, 32, 33, 34};
  const auto* it = std::find(kShifted.begin(), kShifted.end(), n);
  if (it != kShifted.end()) {
    shift = true;
    return FunctionScan(3 + static_cast<int>(it - kShifted.begin()));
  }
  return 0;
}

// The key a terminfo key capability names; 0 for one that is no key of ours.
std::uint8_t ScanOfCapability(std::string_view name) {
  struct Named {
    std::string_view name;
    std::uint8_t scan;
  };
  static constexpr Named kNamed[] = {
      {"kcuu1", kScanUp},   {"kcud1", kScanDown}, {"kcub1", kScanLeft}, {"kcuf1", kScanRight},
      {"khome", kScanHome}, {"kend", kScanEnd},   {"kpp", kScanPgUp},   {"knp", kScanPgDn},
      {"kich1", kScanIns},  {"kdch1", kScanDel},
  };
  for (const Named& n : kNamed) {
    if (n.name == name) return n.scan;
  }
  if (name.size() < 3 || name.size() > 4 || name.substr(0, 2) != "kf") return 0;
  int n = 0;
  for (const char c : name.substr(2)) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 12 && name[2] != '0' ? FunctionScan(n) : 0;
}

// The key event of a control byte or an ASCII character.
KeyEvent AsciiEvent(unsigned char b, bool alt) {
  KeyEvent e;
  e.alt = alt;
  switch (b) {
    case 0x0D:
      e.scan = kScanEnter;
      e.ch = 0x0D;
      return e;
    case 0x0A:
      e.scan = kScanEnter;
      e.ch = 0x0A;
      return e;
    case 0x08:
    case 0x7F:
      e.scan = kScanBackspace;
      e.ch = 0x08;
      return e;
    case 0x09:
      e.scan = kScanTab;
      e.ch = 0x09;
      return e;
    case 0x1B:
      e.scan = kScanEsc;
      e.ch = 0x1B;
      return e;
    case 0x00:
      e.scan = 0x03;
      e.ctrl = true;
      return e;
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F: {
      // Ctrl-\ Ctrl-] Ctrl-^ Ctrl-_: the scan codes of the keys that carry them.
      static constexpr std::array<std::uint8_t, 4> kScans = {0x2B, 0x1B, 0x07, 0x0C};
      e.scan = kScans[b - 0x1C];
      e.ch = b;
      e.ctrl = true;
      return e;
    }
    default:
      break;
  }
  if (b >= 1 && b <= 26) {
    // Byte 3 gives the scan code of 'c' while ch stays 3, which is how Ctrl-C is reported.
    e.scan = ScanOfChar(static_cast<unsigned char>('a' + b - 1));
    e.ch = b;
    e.ctrl = true;
    return e;
  }
  return CharEvent(b, alt);
}

// The bytes of a CSI / SS3 sequence after its introducer.
enum class SequenceByte { kParameter, kMarker, kIntermediate, kFinal, kOther };

// any: parameters were seen, which makes '$' rxvt's Shift form of the "~" keys, not an
// intermediate byte.
SequenceByte ClassOf(unsigned char b, bool any) {
  if ((b >= '0' && b <= '9') || b == ';' || b == ':') return SequenceByte::kParameter;
  if (b == '<' || b == '=' || b == '>' || b == '?') return SequenceByte::kMarker;
  // Must precede the intermediate test, since '$' lies within 0x20 to 0x2F.
  if (b == '$' && any) return SequenceByte::kFinal;
  if (b >= 0x20 && b <= 0x2F) return SequenceByte::kIntermediate;
  if (b >= 0x40 && b <= 0x7E) return SequenceByte::kFinal;
  return SequenceByte::kOther;
}

// xterm's modifier parameter: 1 + bit 0 Shift, bit 1 Alt, bit 2 Ctrl, bit 3 Meta (as Alt).
int ModifiersOf(int m) {
  if (m < 2) return 0;
  const int bits = m - 1;
  return (bits & 1 ? kModShift : 0) | (bits & (2 | 8) ? kModAlt : 0) | (bits & 4 ? kModCtrl : 0);
}

}  // namespace

KeyEvent CharEvent(unsigned char oem, bool alt) {
  KeyEvent e;
  e.scan = ScanOfChar(oem);
  e.ch = oem;
  e.alt = alt;
  return e;
}

// Milliseconds to wait after a lone Esc. The default of 25 applies when the variable is unset,
// empty, followed by other text ("50ms") or outside 0 to 10000; a number too big for long is
// clamped by strtol and so fails the range test too. 0 is accepted.
int EscDelayFromEnv() {
  const char* v = std::getenv("ESCDELAY");
  if (!v || !*v) return 25;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  if (*end != '\0' || n < 0 || n > 10000) return 25;
  return static_cast<int>(n);
}

void KeyDecoder::Feed(std::string_view bytes) {
  pending_.append(bytes);
  Run(false);
}

// The queue must not be empty. Counting the key as taken is what lets MouseBeforeKey release the
// mouse events queued behind it.
KeyEvent KeyDecoder::TakeKey() {
  KeyEvent e = keys_.front();
  keys_.pop_front();
  ++keys_taken_;
  return e;
}

MouseEvent KeyDecoder::TakeMouse() {
  MouseEvent e = mice_.front().event;
  mice_.pop_front();
  return e;
}

// A mouse event remembers how many keys had been decoded before it. If two keys came first,
// keys_before is 2 and the event is due once keys_taken_ reaches 2.
bool KeyDecoder::MouseBeforeKey() const {
  return !mice_.empty() && (keys_.empty() || mice_.front().keys_before <= keys_taken_);
}

void KeyDecoder::Expire() {
  Run(true);
}

int KeyDecoder::WaitLimitMs() const {
  // Up to "ESC [" it may still be Esc or Alt-[ typed by hand; deeper into a sequence only a
  // slow line can be the cause, so give the rest more time.
  const std::string_view p = pending_;
  // The three-byte case is "ESC ESC [", which may be Esc followed by Alt-[. With a delay of 25,
  // "ESC [" waits 25 ms but "ESC [ 1" waits 100.
  const bool ambiguous = p.size() <= 2 || (p.size() == 3 && p[1] == '\x1b');
  if (!p.empty() && static_cast<unsigned char>(p[0]) == kEsc && ambiguous) return esc_delay_;
  return std::max(esc_delay_, 100);
}

// The counters are reset together with both queues, because the keys_before of a queued mouse
// event has meaning only against them.
void KeyDecoder::Clear() {
  pending_.clear();
  skipping_ = false;
  keys_.clear();
  mice_.clear();
  keys_decoded_ = keys_taken_ = 0;
}

void KeyDecoder::SetTerminalKeys(const TerminalKeyStrings& keys) {
  terminal_keys_.clear();
  for (const TerminalKeyString& k : keys) {
    const std::uint8_t scan = ScanOfCapability(k.name);
    // Only escape sequences can reach the lookup; the first of two keys on one string wins.
    if (scan == 0 || k.bytes.size() < 3 || static_cast<unsigned char>(k.bytes[0]) != kEsc) continue;
    const bool taken = std::any_of(terminal_keys_.begin(), terminal_keys_.end(),
                                   [&](const TerminalKey& t) { return t.bytes == k.bytes; });
    if (!taken) terminal_keys_.push_back({k.bytes, scan});
  }
}

bool KeyDecoder::PushTerminalKey(std::string_view bytes, bool alt_prefix) {
  for (const TerminalKey& k : terminal_keys_) {
    if (k.bytes == bytes) {
      PushSpecial(k.scan, 0, alt_prefix);
      return true;
    }
  }
  return false;
}

// Keys must enter the queue through here, or keys_decoded_ falls behind and later mouse events are
// ordered too early.
void KeyDecoder::Push(KeyEvent e) {
  keys_.push_back(e);
  ++keys_decoded_;
}

// Takes the code without the offset of 32 that the legacy and urxvt forms add. Bits 0-1 select the
// button, 4, 8 and 16 are Shift, Alt and Ctrl, 32 is motion and 64 the wheel. For example, 50 = 32
// + 16 + 2 is a Ctrl-drag with button 3, and 35 is a move with no button held.
void KeyDecoder::PushMouse(int code, int column, int row, bool release, bool alt) {
  using Action = MouseEvent::Action;
  MouseEvent e;
  e.shift = (code & 4) != 0;
  e.alt = (code & 8) != 0 || alt;
  e.ctrl = (code & 16) != 0;
  // A legacy coordinate byte below 32 comes in negative.
  e.column = std::max(column, 0);
  e.row = std::max(row, 0);
  const int low = code & 3;
  const bool motion = (code & 32) != 0;
  if ((code & 192) == 64) {
    if (release) return;  // a wheel has no release; drop one if a terminal sends it
    static constexpr std::array<Action, 4> kWheel = {Action::kWheelUp, Action::kWheelDown,
                                                     Action::kWheelLeft, Action::kWheelRight};
    e.action = kWheel[static_cast<std::size_t>(low)];
  } else {
    // Buttons 1-3, or with bit 7 the extra buttons 8-11.
    if (code & 128) {
      // 128 + 1 gives button 9. Here a low value of 3 is a real button, unlike in the branch
      // below, where it means none.
      e.button = 8 + low;
    } else if (low != 3) {
      e.button = low + 1;
    }
    // Motion is tested first, so a code of 35 with no button becomes a move and not a release.
    if (motion) {
      e.action = e.button != 0 ? Action::kDrag : Action::kMove;
    } else if (release || e.button == 0) {
      e.action = Action::kRelease;  // the legacy form's release names no button
    } else {
      e.action = Action::kPress;
    }
  }
  // When the queue is full the oldest event gives way, so unread mouse movement can't grow without
  // limit.
  if (mice_.size() >= kMouseQueueSize) mice_.pop_front();
  mice_.push_back(QueuedMouse{e, keys_decoded_});
}

// Queues a key that has no character. The shift state is asked only if the sequence itself named
// no modifiers, and a result of 0 or less leaves the key plain. An F11 whose sequence states Shift
// is therefore not turned into F1.
void KeyDecoder::PushSpecial(std::uint8_t scan, int modifiers, bool alt_prefix) {
  if (modifiers == 0 && shift_state_) {
    const int st = shift_state_();
    if (st > 0) {
      modifiers = ((st & 1) ? kModShift : 0) | ((st & 4) ? kModCtrl : 0) | ((st & 8) ? kModAlt : 0);
      // The Linux console sends F11's and F12's sequences for Shift-F1 and Shift-F2.
      if ((modifiers & kModShift) && scan == kScanF11) scan = FunctionScan(1);
      if ((modifiers & kModShift) && scan == kScanF12) scan = FunctionScan(2);
    }
  }
  KeyEvent e;
  e.scan = scan;
  e.shift = (modifiers & kModShift) != 0;
  e.ctrl = (modifiers & kModCtrl) != 0;
  e.alt = (modifiers & kModAlt) != 0 || alt_prefix;
  Push(e);
}

// The view points into pending_, so nothing called from the loop may change that string before the
// erase. DecodeOne returning 0 ends the loop and keeps the rest for the next Feed; with final set,
// the decoders settle whatever is left.
void KeyDecoder::Run(bool final) {
  // Bytes used are erased once at the end, so that a long paste costs no more than its length.
  const std::string_view all = pending_;
  std::size_t pos = 0;
  while (pos < all.size()) {
    const std::string_view rest = all.substr(pos);
    if (skipping_) {
      // This may advance by 0 when the first byte breaks the sequence off, but skipping_ is then
      // false and the next round decodes that byte normally.
      pos += SkipOverlong(rest);
      continue;
    }
    const std::size_t used = DecodeOne(rest, final);
    if (used == 0) break;
    pos += std::min(used, rest.size());
  }
  pending_.erase(0, pos);
  // A pause ends the skipping, so that the next key typed isn't swallowed as part of the old
  // sequence.
  if (final) skipping_ = false;
}

// Continues across calls: if no final byte turns up, everything is consumed and skipping_ stays
// set. skip_any_ carries over whether parameters were seen, on which the meaning of '$' depends.
std::size_t KeyDecoder::SkipOverlong(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    switch (ClassOf(static_cast<unsigned char>(s[i]), skip_any_)) {
      case SequenceByte::kParameter:
        skip_any_ = true;
        break;
      case SequenceByte::kMarker:
      case SequenceByte::kIntermediate:
        break;
      case SequenceByte::kFinal:
        skipping_ = false;
        return i + 1;
      case SequenceByte::kOther:
        skipping_ = false;
        // The breaking byte isn't consumed, as it may be an ESC that starts the next key.
        return i;
    }
  }
  return s.size();
}

std::size_t KeyDecoder::DecodeOne(std::string_view s, bool final) {
  const auto b = static_cast<unsigned char>(s[0]);
  if (b == kEsc) return DecodeEscape(s, final);
  if (b >= 0x80) return DecodeUtf8(s, false, final);
  Push(AsciiEvent(b, false));
  return 1;
}

// s starts with ESC. A single Alt-key comes as ESC plus its byte, so ESC alone, "ESC [" and "ESC
// O" stay undecided until more bytes arrive or final is set.
std::size_t KeyDecoder::DecodeEscape(std::string_view s, bool final) {
  if (s.size() == 1) {
    if (!final) return 0;
    Push(AsciiEvent(kEsc, false));
    return 1;
  }
  const auto c = static_cast<unsigned char>(s[1]);
  if (c == '[' || c == 'O') {
    const std::size_t n = DecodeSequence(s, 1, false);
    if (n > 0) return n;
    if (!final) return 0;
    if (s.size() == 2) {
      // Nothing followed in time, so it was Alt-[ or Alt-O.
      Push(CharEvent(c, true));
      return 2;
    }
    return s.size();  // a broken sequence: drop it
  }
  if (c == kEsc) {
    if (s.size() >= 3 && (s[2] == '[' || s[2] == 'O')) {
      // A second ESC before a sequence means Alt: "ESC ESC [ A" is Alt-Up.
      const std::size_t n = DecodeSequence(s, 2, true);
      if (n > 0) return n;
    }
    if (s.size() < 3 && !final) return 0;
    if (s.size() >= 3 && (s[2] == '[' || s[2] == 'O') && !final) return 0;
    // Two Esc presses, or Esc before an Alt-key.
    Push(AsciiEvent(kEsc, false));
    // Only the first ESC is used; the next round sees the second one with what follows it. "ESC
    // ESC x" thus gives Esc and then Alt-x.
    return 1;
  }
  if (c >= 0x80) {
    const std::size_t n = DecodeUtf8(s.substr(1), true, final);
    // The 1 counts the ESC. A result of 0 must stay 0, or the ESC would be used up before its
    // character is complete.
    return n == 0 ? 0 : n + 1;
  }
  Push(AsciiEvent(c, true));
  return 2;
}

// One parsed CSI or SS3 sequence. end is an index into the string given to ParseParameters, so it
// also counts the ESC bytes in front.
struct KeyDecoder::Sequence {
  enum class State { kIncomplete, kDone, kBroken, kOverlong };
  State state = State::kIncomplete;
  std::vector<int> values;  // -1 where a field was empty
  char marker = 0;          // the first private marker: '<', '=', '>' or '?'
  bool intermediate = false;
  bool any = false;  // parameters seen
  char final_byte = 0;
  // kDone: one past the final byte; kBroken: the byte that broke it off; kOverlong: the first
  // byte past the limit.
  std::size_t end = 0;

  // An absent and an empty field both yield def, while an explicit 0 is returned as 0.
  int Get(std::size_t i, int def) const {
    return i < values.size() && values[i] >= 0 ? values[i] : def;
  }
};

// start is the index of the '[' or 'O'. "1;5A" gives the values 1 and 5, ";5A" gives -1 and 5, and
// a bare "A" gives none.
KeyDecoder::Sequence KeyDecoder::ParseParameters(std::string_view s, std::size_t start) {
  Sequence q;
  int current = -1;
  for (std::size_t i = start + 1; i < s.size(); ++i) {
    if (i - start > kMaxSequence) {
      q.state = Sequence::State::kOverlong;
      q.end = i;
      return q;
    }
    const auto b = static_cast<unsigned char>(s[i]);
    switch (ClassOf(b, q.any)) {
      case SequenceByte::kParameter:
        q.any = true;
        if (b == ';' || b == ':') {
          q.values.push_back(current);
          current = -1;
        } else {
          // The cap keeps a long run of digits from overflowing int: the largest intermediate
          // value is 100000 * 10 + 9.
          current = std::min((current < 0 ? 0 : current) * 10 + (b - '0'), 100000);
        }
        break;
      case SequenceByte::kMarker:
        if (q.marker == 0) q.marker = static_cast<char>(b);
        break;
      case SequenceByte::kIntermediate:
        q.intermediate = true;
        break;
      case SequenceByte::kFinal:
        if (q.any) q.values.push_back(current);
        q.final_byte = static_cast<char>(b);
        q.state = Sequence::State::kDone;
        q.end = i + 1;
        return q;
      case SequenceByte::kOther:
        // A control byte inside a sequence: the sequence was broken off.
        q.state = Sequence::State::kBroken;
        q.end = i;
        return q;
    }
  }
  return q;
}

std::size_t KeyDecoder::DecodeSequence(std::string_view s, std::size_t start, bool alt_prefix) {
  const bool ss3 = s[start] == 'O';
  // Linux console F1-F5: CSI [ A .. E.
  if (!ss3 && start + 1 < s.size() && s[start + 1] == '[') {
    if (start + 2 >= s.size()) return 0;
    const char f = s[start + 2];
    if (ClassOf(static_cast<unsigned char>(f), false) == SequenceByte::kOther) return start + 2;
    if (f >= 'A' && f <= 'E') {
      PushSpecial(FunctionScan(f - 'A' + 1), 0, alt_prefix);
    } else {
      PushTerminalKey(s.substr(start - 1, 4), alt_prefix);
    }
    return start + 3;
  }
  const Sequence q = ParseParameters(s, start);
  switch (q.state) {
    case Sequence::State::kIncomplete:
      return 0;
    case Sequence::State::kBroken:
      return q.end;
    case Sequence::State::kOverlong:
      // Too long to hold: drop it up to its final byte, however its bytes arrive.
      skip_any_ = q.any;
      skipping_ = true;
      return q.end;
    case Sequence::State::kDone:
      break;
  }
  if (!ss3 && q.final_byte == 'M' && !q.any && q.marker == 0 && !q.intermediate) {
    // The legacy mouse report: three bytes, each a value plus 32, follow "CSI M".
    if (s.size() < q.end + 3) return 0;
    const auto value = [&](std::size_t k) { return static_cast<unsigned char>(s[q.end + k]) - 32; };
    if (value(0) >= 0) PushMouse(value(0), value(1), value(2), false, alt_prefix);
    return q.end + 3;
  }
  if (!ss3 && DecodeMouse(q, alt_prefix)) return q.end;
  if (q.marker != 0) return q.end;  // replies to queries: not keys
  const bool known = ss3 ? DecodeSs3(q, alt_prefix) : DecodeCsi(q, alt_prefix);
  // The Esc before the introducer belongs to the sequence, an Esc before that is Alt.
  if (!known) PushTerminalKey(s.substr(start - 1, q.end - start + 1), alt_prefix);
  return q.end;
}

// Returns true once the form is that of a mouse report, even if its code is unusable and no event
// is queued; the caller then doesn't try it as a key.
bool KeyDecoder::DecodeMouse(const Sequence& q, bool alt_prefix) {
  if (q.intermediate || q.values.size() != 3) return false;
  const int code = q.Get(0, -1);
  const int column = q.Get(1, 0);
  const int row = q.Get(2, 0);
  if (q.marker == '<' && (q.final_byte == 'M' || q.final_byte == 'm')) {
    if (code >= 0) PushMouse(code, column, row, q.final_byte == 'm', alt_prefix);
    return true;
  }
  if (q.marker == 0 && q.final_byte == 'M') {  // urxvt: the code still carries its 32
    // "CSI 32;5;3M" has code 0 once the 32 is taken off: a press of button 1 at column 5, row 3.
    if (code >= 32) PushMouse(code - 32, column, row, false, alt_prefix);
    return true;
  }
  return false;
}

bool KeyDecoder::DecodeSs3(const Sequence& q, bool alt_prefix) {
  // SS3 m X (Konsole, old xterm) carries the modifier as the only parameter.
  const int mods = ModifiersOf(q.values.empty() ? 1 : q.values.back());
  if (const std::uint8_t scan = ScanOfFinal(q.final_byte)) {
    PushSpecial(scan, mods, alt_prefix);
    return true;
  }
  if (const std::uint8_t scan = ScanOfRxvtArrow(q.final_byte)) {
    PushSpecial(scan, kModCtrl, alt_prefix);
    return true;
  }
  switch (q.final_byte) {
    case 'M':
      Push(AsciiEvent(0x0D, alt_prefix || (mods & kModAlt)));
      return true;
    case 'j':
      Push(KeyEvent{kScanKeypadStar, '*', (mods & kModShift) != 0, (mods & kModCtrl) != 0,
                    alt_prefix || (mods & kModAlt)});
      return true;
    case 'k':
      Push(KeyEvent{kScanKeypadPlus, '+', false, false, alt_prefix});
      return true;
    case 'm':
      Push(KeyEvent{kScanKeypadMinus, '-', false, false, alt_prefix});
      return true;
    case 'o':
      Push(KeyEvent{0x35, '/', false, false, alt_prefix});
      return true;
    case 'n':
      Push(KeyEvent{kScanDel, '.', false, false, alt_prefix});
      return true;
    default:
      break;
  }
  if (q.final_byte >= 'p' && q.final_byte <= 'y') {
    // The keypad digits in application mode.
    static constexpr std::array<std::uint8_t, 10> kPad = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                                          0x4C, 0x4D, 0x47, 0x48, 0x49};
    const auto n = static_cast<std::size_t>(q.final_byte - 'p');
    Push(KeyEvent{kPad[n], static_cast<std::uint8_t>('0' + n), false, false, alt_prefix});
    return true;
  }
  return false;
}

bool KeyDecoder::DecodeCsi(const Sequence& q, bool alt_prefix) {
  if (const std::uint8_t scan = ScanOfRxvtArrow(q.final_byte)) {
    PushSpecial(scan, kModShift, alt_prefix);
    return true;
  }
  switch (q.final_byte) {
    case '~':
    case '$':
    case '^':
    case '@': {
      bool shifted = false;
      const std::uint8_t scan = ScanOfTilde(q.Get(0, 0), shifted);
      if (scan == 0) return false;
      int mods = ModifiersOf(q.Get(1, 1));
      if (q.final_byte == '$') mods |= kModShift;
      if (q.final_byte == '^') mods |= kModCtrl;
      if (q.final_byte == '@') mods |= kModCtrl | kModShift;
      if (shifted) mods |= kModShift;
      PushSpecial(scan, mods, alt_prefix);
      return true;
    }
    case 'Z':
      Push(KeyEvent{kScanTab, 0, true, false, alt_prefix});
      return true;
    case 'u': {
      // "CSI code ; modifiers u": keys reported by their character.
      const int code = q.Get(0, 0);
      const int mods = ModifiersOf(q.Get(1, 1));
      if (code <= 0 || code > 0x10FFFF) return false;
      int oem = code < 0x80 ? code : OemOfCodePoint(static_cast<char32_t>(code));
      // A character with no OEM byte: a key all the same, which nothing can type here.
      if (oem < 0) return true;
      if ((mods & kModCtrl) && oem == 0x0D) oem = 0x0A;  // Ctrl-Enter
      if ((mods & kModCtrl) && oem >= 'a' && oem <= 'z') oem -= 'a' - 1;
      if ((mods & kModCtrl) && oem >= 'A' && oem <= 'Z') oem -= 'A' - 1;
      KeyEvent e = AsciiEvent(static_cast<unsigned char>(oem), alt_prefix || (mods & kModAlt));
      if (mods & kModShift) e.shift = true;
      if (mods & kModCtrl) e.ctrl = true;
      Push(e);
      return true;
    }
    default:
      break;
  }
  // A cursor-position report ("CSI row ; col R") shares its final byte with F3; a key's first
  // parameter is always 1, so any other row is an answer from the terminal, never a key.
  if (q.final_byte == 'R' && q.Get(0, 1) != 1) return true;
  // Anything else (focus reports, unknown keys) is left to the terminal's own key strings.
  if (const std::uint8_t scan = ScanOfFinal(q.final_byte)) {
    PushSpecial(scan, ModifiersOf(q.Get(1, 1)), alt_prefix);
    return true;
  }
  return false;
}

std::size_t KeyDecoder::DecodeUtf8(std::string_view s, bool alt, bool final) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t len = 0;
  char32_t cp = 0;
  if (b0 < 0x80) {
    Push(AsciiEvent(b0, alt));
    return 1;
  }
  // A terminal of a one-byte set sends each character as one byte of that set.
  if (ScreenCharset().Kind() == CharsetKind::kSingleByte) {
    const int oem = OemOfCodePoint(ScreenCharset().CodePointOf(b0));
    if (oem >= 0x80) Push(CharEvent(static_cast<unsigned char>(oem), alt));
    return 1;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 1;  // not a lead byte
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (k >= s.size()) return final ? s.size() : 0;
    const auto b = static_cast<unsigned char>(s[k]);
    if ((b & 0xC0) != 0x80) return k;  // broken character: drop what was read
    cp = (cp << 6) | (b & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return len;  // overlong
  const int oem = OemOfCodePoint(cp);
  if (oem >= 0x80) Push(CharEvent(static_cast<unsigned char>(oem), alt));
  return len;
}

// Uses the same bit layout that PushMouse reads. A Ctrl-drag with button 3 at column 10, row 5 is
// 2 + 32 + 16 = 50, written as "ESC [<50;10;5M".
std::string SgrMouseReport(const MouseEvent& e) {
  using Action = MouseEvent::Action;
  int code = 0;
  switch (e.action) {
    case Action::kWheelUp:
      code = 64;
      break;
    case Action::kWheelDown:
      code = 65;
      break;
    case Action::kWheelLeft:
      code = 66;
      break;
    case Action::kWheelRight:
      code = 67;
      break;
    case Action::kMove:
      // Motion (32) plus 3 for no button.
      code = 35;
      break;
    default:
      // 1-3 are the buttons 0-2, 8-11 the extra buttons 128-131.
      code = e.button >= 8 ? 128 + (e.button - 8) : std::max(e.button - 1, 0);
      if (e.action == Action::kDrag) code += 32;
      break;
  }
  if (e.shift) code += 4;
  if (e.alt) code += 8;
  if (e.ctrl) code += 16;
  return "\x1b[<" + std::to_string(code) + ";" + std::to_string(e.column) + ";" +
         std::to_string(e.row) + (e.action == Action::kRelease ? "m" : "M");
}

}  // namespace kelmo
