#include "console/keyboard.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string_view>

#include "base/text.h"
#include "console/backend.h"
#include "console/key_decoder.h"
#include "console/mouse.h"
#include "console/screen.h"
#include "console/window.h"

namespace kelmo {

namespace {

constexpr std::size_t kQueueSize = 50;

constexpr std::string_view kLetterRow1 = "QWERTYUIOP";  // scans 0x10-0x19
constexpr std::string_view kLetterRow2 = "ASDFGHJKL";   // 0x1E-0x26
constexpr std::string_view kLetterRow3 = "ZXCVBNM";     // 0x2C-0x32
constexpr std::string_view kDigitRow = "1234567890-=";  // Alt codes 0x78-0x83

// Upper-case Cyrillic (code page 866) on the keys of A..Z in the Russian layout.
constexpr std::array<unsigned char, 26> kRussianOfLatin = {
    0x94, 0x88, 0x91, 0x82, 0x93, 0x80, 0x8F, 0x90, 0x98, 0x8E, 0x8B, 0x84, 0x9C,
    0x92, 0x99, 0x87, 0x89, 0x8A, 0x9B, 0x85, 0x83, 0x8C, 0x96, 0x97, 0x8D, 0x9F};

// Russian letters on the punctuation keys: Kha [, Hard sign ], Zhe ;, E ', Be ,, Yu .,
// Yo `. Their scan codes.
struct ExtraKey {
  unsigned char upper;
  std::uint8_t scan;
};
constexpr std::array<ExtraKey, 7> kRussianExtra = {{{0x95, 0x1A},
                                                    {0x9A, 0x1B},
                                                    {0x86, 0x27},
                                                    {0x9D, 0x28},
                                                    {0x81, 0x33},
                                                    {0x9E, 0x34},
                                                    {0xF0, 0x29}}};

struct Pending {
  KeyEvent event;
  KeyCode code = 0;
  bool fixed = false;
  // A mouse report, read at at_ms; what it stands for is decided once it is next in line, on
  // the screen the keys before it left.
  bool pointer = false;
  MouseEvent mouse;
  std::uint64_t at_ms = 0;
  bool from_pointer = false;  // the key a mouse report stood for
};

Pending OfEvent(const KeyEvent& e) {
  Pending p;
  p.event = e;
  return p;
}

Pending OfCode(KeyCode code) {
  Pending p;
  p.code = code;
  p.fixed = true;
  return p;
}

struct KeyState {
  KeyCode last_key = 0;
  std::deque<KeyCode> queue;
  std::optional<KeyCode> taken;
  std::optional<std::uint8_t> pending_scan;
  std::array<IdleClient*, kIdleClientSlots> clients{};
  KeyDecoder decoder;
  bool decoder_configured = false;
  std::uint64_t waiting_since = 0;
  std::deque<Pending> events;
  bool input_ended = false;
  bool resize_pending = false;  // the terminal changed size; the key wait lays it out
  int resize_holds = 0;
  int ctrl_z_bindings = 0;  // screens that take Ctrl-Z as a key
  std::uint64_t wait_passes = 0;
  bool last_from_pointer = false;
};

KeyState& KeyboardState() {
  static KeyState state;
  return state;
}

KeyDecoder& Decoder() {
  KeyState& k = KeyboardState();
  if (!k.decoder_configured) {
    k.decoder.SetEscDelay(EscDelayFromEnv());
    k.decoder_configured = true;
  }
  return k.decoder;
}

}  // namespace

KeyDecoder& ActiveKeyDecoder() {
  return Decoder();
}

namespace {

// Ctrl-Z stops the program, as it would in a cooked terminal, unless a screen binds the key.
bool SuspendedBy(const Pending& p) {
  if (KeyboardState().ctrl_z_bindings > 0) return false;
  const KeyCode code = p.fixed ? p.code : ApplyModifierTables(p.event);
  if (code != kKeyCtrlZ) return false;
  Flush();
  Backend().Suspend();
  return true;
}

void AddEvent(const Pending& p) {
  if (!SuspendedBy(p)) KeyboardState().events.push_back(p);
}

// Keys and mouse reports in the order they came.
void MoveDecodedKeys() {
  KeyDecoder& d = Decoder();
  while (d.HasKey() || d.HasMouse()) {
    if (d.HasMouse() && d.MouseBeforeKey()) {
      const MouseEvent m = d.TakeMouse();
      if (MouseReportWanted(m)) {
        Pending p;
        p.pointer = true;
        p.mouse = m;
        p.at_ms = Backend().NowMs();
        KeyboardState().events.push_back(p);
      }
      continue;
    }
    AddEvent(OfEvent(d.TakeKey()));
  }
}

// The mouse reports at the head of the queue become the keys they stand for, or go.
void ResolvePointerAtHead() {
  std::deque<Pending>& events = KeyboardState().events;
  while (!events.empty() && events.front().pointer) {
    const Pending p = events.front();
    events.pop_front();
    if (const std::optional<KeyCode> key = KeyForMouse(p.mouse, p.at_ms)) {
      Pending made = OfCode(*key);
      made.from_pointer = true;
      events.push_front(made);
      return;
    }
  }
}

// Brings terminal input forward, waiting at most timeout_ms; true when a key press is ready.
// With everything, all the terminal sends until it is quiet for timeout_ms is decoded, and
// mouse reports are left for their turn.
bool FetchEvents(int timeout_ms, bool everything = false) {
  KeyState& k = KeyboardState();
  KeyDecoder& d = Decoder();
  ConsoleBackend& be = Backend();
  for (;;) {
    MoveDecodedKeys();
    if (!everything) {
      ResolvePointerAtHead();
      if (!k.events.empty()) return true;
    }
    int wait = timeout_ms < 0 ? -1 : timeout_ms;
    std::int64_t remain = 0;
    if (d.Waiting()) {
      const auto elapsed = static_cast<std::int64_t>(be.NowMs() - k.waiting_since);
      remain = d.WaitLimitMs() - elapsed;
      if (remain <= 0) {
        d.Expire();
        continue;
      }
      // The rest of a sequence is waited for even by callers that only look.
      wait = static_cast<int>(remain);
    }
    InputChunk chunk = be.Read(wait);
    // Only a read that finds the end keeps the input ended; anything else (a test script
    // pushed more, even an idle read) means input goes on.
    if (chunk.kind != InputChunk::Kind::kEnd) k.input_ended = false;
    switch (chunk.kind) {
      case InputChunk::Kind::kBytes: {
        const bool was_waiting = d.Waiting();
        d.Feed(chunk.bytes);
        if (d.Waiting() && !was_waiting) k.waiting_since = be.NowMs();
        continue;
      }
      case InputChunk::Kind::kKey:
        AddEvent(OfEvent(chunk.event));
        continue;
      case InputChunk::Kind::kCode:
        AddEvent(OfCode(chunk.code));
        continue;
      case InputChunk::Kind::kResize:
        // Laid out by the key wait, where nothing is half drawn; repainted in any case.
        k.resize_pending = true;
        ReloadFromConsole();
        if (everything) continue;
        return false;
      case InputChunk::Kind::kEnd:
        if (d.Waiting()) {
          d.Expire();
          continue;
        }
        k.input_ended = true;
        return false;
      case InputChunk::Kind::kNone:
        if (d.Waiting()) continue;  // the sequence's time is up
        return everything && !k.events.empty();
    }
  }
}

bool TakeQueued() {
  KeyState& k = KeyboardState();
  if (!k.taken && !k.queue.empty()) {
    k.taken = k.queue.front();
    k.queue.pop_front();
  }
  return k.taken.has_value();
}

// The shortest interval of the clients with an on-idle procedure; -1 when there is none.
// A client that says when it is due next is woken only then.
int IdleInterval() {
  std::int64_t interval = -1;
  for (IdleClient* c : KeyboardState().clients) {
    if (!c || !c->on_idle) continue;
    const std::int64_t due = c->next_due_ms ? c->next_due_ms(*c) : c->interval;
    if (due >= 0 && (interval < 0 || due < interval)) interval = due;
  }
  constexpr std::int64_t kLongest = 24 * 3600 * 1000;
  return interval < 0 ? -1 : static_cast<int>(std::clamp<std::int64_t>(interval, 1, kLongest));
}

// A resize noted by any reader is laid out at a key wait, unless the screen is held.
void ApplyPendingResize() {
  KeyState& k = KeyboardState();
  if (!k.resize_pending || k.resize_holds > 0) return;
  k.resize_pending = false;
  const int old_rows = ScreenRows();
  const int old_columns = ScreenColumns();
  SetScreenRows(Backend().Rows());
  SetScreenColumns(Backend().Columns());
  const int rows = ScreenRows();
  const int columns = ScreenColumns();
  if (IsFullScreen()) {
    RelayoutScreen();
  } else if (rows != old_rows || columns != old_columns) {
    // Line mode: the teletype window keeps covering the whole screen.
    const WindowRect& w = OutputWindow();
    if (w.left == 0 && w.top == 0 && w.right == old_columns - 1 && w.bottom == old_rows - 1) {
      const int col = std::min(AbsCursorColumn(), columns - 1);
      const int row = std::min(AbsCursorRow(), rows - 1);
      SetWindow(1, 1, columns, rows);
      MoveCursor(col + 1, row + 1);
    }
  }
  ReloadFromConsole();
}

// The on-idle procedures; answers the sleep value of the pass.
int IdleCalls() {
  int sleep = 50;
  for (IdleClient* c : KeyboardState().clients) {
    if (c && c->on_idle) {
      c->on_idle(*c);
      if (c->interval < sleep) sleep = c->interval;
    }
  }
  return sleep;
}

KeyCode WithScan(std::uint8_t scan, KeyCode base, std::uint8_t first) {
  return static_cast<KeyCode>(base + ((scan - first) << 8));
}

}  // namespace

KeyCode ShiftTable(KeyCode raw) {
  const std::uint8_t scan = ScanOf(raw);
  if (scan == 0x0F) return 0x0F00;
  if (scan >= 0x3B && scan <= 0x44) return WithScan(scan, 0x5400, 0x3B);
  if (scan == 0x52) return 0x0500;
  if (scan == 0x53) return 0x0700;
  return raw;
}

KeyCode CtrlTable(KeyCode raw) {
  const std::uint8_t scan = ScanOf(raw);
  if (scan >= 0x3B && scan <= 0x44) return WithScan(scan, 0x5E00, 0x3B);
  switch (scan) {
    case 0x37:
      return 0x7200;
    case 0x47:
      return 0x7700;
    case 0x48:
    case 0x49:
      return 0x8400;
    case 0x4B:
      return 0x7300;
    case 0x4D:
      return 0x7400;
    case 0x4F:
      return 0x7500;
    case 0x50:
    case 0x51:
      return 0x7600;
    case 0x52:
      return 0x0400;
    case 0x53:
      return 0x0600;
    default:
      return raw;
  }
}

KeyCode AltTable(KeyCode raw) {
  const std::uint8_t scan = ScanOf(raw);
  if (scan >= 0x02 && scan <= 0x0B) return WithScan(scan, 0x7800, 0x02);
  if (scan >= 0x3B && scan <= 0x44) return WithScan(scan, 0x6800, 0x3B);
  switch (scan) {
    case 0x0C:
      return 0x8200;
    case 0x0D:
      return 0x8300;
    case 0x0E:
      return 0x0800;
    case 0x39:
      return 0x0200;
    default:
      return static_cast<KeyCode>(raw & 0xFF00);
  }
}

KeyCode ApplyModifierTables(const KeyEvent& e) {
  const auto raw = static_cast<KeyCode>((e.scan << 8) | (e.alt ? 0 : e.ch));
  KeyCode result = raw;
  // Each table looks at the key itself; a key with an entry takes it, overriding the
  // result of an earlier table.
  if (e.shift) result = ShiftTable(raw);
  if (e.ctrl) {
    const KeyCode c = CtrlTable(raw);
    if (c != raw) result = c;
  }
  if (e.alt) {
    const KeyCode a = AltTable(raw);
    result = (a != raw) ? a : static_cast<KeyCode>(result & 0xFF00);
  }
  return result;
}

KeyCode& LastKey() {
  return KeyboardState().last_key;
}

bool InputEnded() {
  return KeyboardState().input_ended;
}

bool LastKeyFromPointer() {
  return KeyboardState().last_from_pointer;
}

KeyCode GetKey() {
  KeyState& k = KeyboardState();
  for (IdleClient* c : k.clients) {
    if (c && c->on_wait_start) c->on_wait_start(*c);
  }
  ConsoleBackend& be = Backend();
  KeyCode key = 0;
  bool from_pointer = false;
  std::uint64_t next_idle = be.NowMs();  // the first idle pass comes at once
  for (;;) {
    // A key that came after a resize is read on the new layout.
    ApplyPendingResize();
    if (TakeQueued()) {
      key = *k.taken;
      k.taken.reset();
      break;
    }
    if (FetchEvents(0)) {
      const Pending p = k.events.front();
      k.events.pop_front();
      // Nothing is shown while the terminal is too narrow: a key would act blind.
      if (be.TooNarrow()) continue;
      key = p.fixed ? p.code : ApplyModifierTables(p.event);
      from_pointer = p.from_pointer;
      break;
    }
    ApplyPendingResize();
    Flush();
    // Sleep until a key, a signal or the next idle pass; with no idle client, until a key.
    int wait = -1;
    if (IdleInterval() > 0) {
      if (be.NowMs() >= next_idle) {
        IdleCalls();
        const int interval = IdleInterval();
        next_idle = interval > 0 ? be.NowMs() + static_cast<std::uint64_t>(interval) : UINT64_MAX;
      }
      const std::uint64_t now = be.NowMs();
      wait = next_idle > now ? static_cast<int>(next_idle - now) : 0;
    }
    if (k.input_ended) {
      be.NoteEndOfInputKey();
      key = kKeyEsc;
      break;
    }
    ++k.wait_passes;
    FetchEvents(wait);
  }
  k.last_key = key;
  k.last_from_pointer = from_pointer;
  for (IdleClient* c : k.clients) {
    if (c && c->on_key) c->on_key(*c);
  }
  return key;
}

bool KeyAvailable() {
  if (TakeQueued()) return true;
  Flush();
  return FetchEvents(5);
}

void DropWaitingPresses(KeyCode key) {
  FetchEvents(5, true);
  std::erase_if(KeyboardState().events, [key](const Pending& p) {
    return !p.pointer && !p.from_pointer &&
           (p.fixed ? p.code : ApplyModifierTables(p.event)) == key;
  });
}

void PutKey(KeyCode key) {
  if (KeyboardState().queue.size() < kQueueSize) KeyboardState().queue.push_back(key);
}

bool KeyWaiting() {
  if (KeyboardState().pending_scan) return true;
  return FetchEvents(0);
}

std::uint8_t ReadKeyByte() {
  KeyState& k = KeyboardState();
  if (k.pending_scan) {
    const std::uint8_t s = *k.pending_scan;
    k.pending_scan.reset();
    return s;
  }
  while (!KeyWaiting()) {
    if (k.input_ended) {
      Backend().NoteEndOfInputKey();
      return 27;
    }
    ApplyPendingResize();
    Flush();
    ++k.wait_passes;
    FetchEvents(-1);
  }
  const Pending p = k.events.front();
  k.events.pop_front();
  const std::uint8_t ch = p.fixed ? CharOf(p.code) : p.event.ch;
  const std::uint8_t scan = p.fixed ? ScanOf(p.code) : p.event.scan;
  if (ch != 0) return ch;
  k.pending_scan = scan;
  return 0;
}

void RegisterIdleClient(IdleClient* client) {
  if (!client) return;
  for (IdleClient*& slot : KeyboardState().clients) {
    if (!slot) {
      slot = client;
      return;
    }
  }
}

void RunKeyClients() {
  for (IdleClient* c : KeyboardState().clients) {
    if (c && c->on_key) c->on_key(*c);
  }
}

void RunIdlePass() {
  const int sleep = IdleCalls();
  if (sleep != 0) Pause(sleep / 4);
}

unsigned char LetterOfScan(std::uint8_t scan) {
  if (scan >= 0x10 && scan <= 0x19) return static_cast<unsigned char>(kLetterRow1[scan - 0x10]);
  if (scan >= 0x1E && scan <= 0x26) return static_cast<unsigned char>(kLetterRow2[scan - 0x1E]);
  if (scan >= 0x2C && scan <= 0x32) return static_cast<unsigned char>(kLetterRow3[scan - 0x2C]);
  return 0;
}

unsigned char CyrillicOfLatin(unsigned char latin) {
  if (latin < 'A' || latin > 'Z') return 0;
  return kRussianOfLatin[static_cast<std::size_t>(latin - 'A')];
}

unsigned char LatinOf(unsigned char c) {
  const unsigned char u = UpperChar(c);
  for (std::size_t i = 0; i < kRussianOfLatin.size(); ++i) {
    if (kRussianOfLatin[i] == u) return static_cast<unsigned char>('A' + i);
  }
  return u;
}

KeyCode AltKeyOf(unsigned char c) {
  if (c == 0) return 0;
  const unsigned char u = LatinOf(c);
  if (u == 0xF0) return 0x0200;
  for (std::uint8_t scan = 0x10; scan <= 0x32; ++scan) {
    if (LetterOfScan(scan) == u) return static_cast<KeyCode>(scan << 8);
  }
  const std::size_t pos = kDigitRow.find(static_cast<char>(u));
  if (pos != std::string_view::npos) return static_cast<KeyCode>((0x78 + pos) << 8);
  return 0;
}

std::uint8_t ScanOfChar(unsigned char c) {
  // US layout, unshifted and shifted character of each key.
  static constexpr std::string_view kPlain = "1234567890-=qwertyuiop[]asdfghjkl;'`\\zxcvbnm,./";
  static constexpr std::string_view kShifted = "!@#$%^&*()_+QWERTYUIOP{}ASDFGHJKL:\"~|ZXCVBNM<>?";
  static constexpr std::array<std::uint8_t, 47> kScans = {
      0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
      0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B,
      0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29,
      0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35};
  if (c == ' ') return 0x39;
  if (c < 0x80) {
    std::size_t pos = kPlain.find(static_cast<char>(c));
    if (pos == std::string_view::npos) pos = kShifted.find(static_cast<char>(c));
    return pos == std::string_view::npos ? 0 : kScans[pos];
  }
  // A Cyrillic letter: the key that carries it in the Russian layout.
  const unsigned char u = UpperChar(c);
  for (std::size_t i = 0; i < kRussianOfLatin.size(); ++i) {
    if (kRussianOfLatin[i] == u) return ScanOfChar(static_cast<unsigned char>('a' + i));
  }
  for (const ExtraKey& e : kRussianExtra) {
    if (e.upper == u || (c == 0xF1 && e.upper == 0xF0)) return e.scan;
  }
  return 0;
}

std::uint64_t KeyWaitPasses() {
  return KeyboardState().wait_passes;
}

ScopedResizeHold::ScopedResizeHold() {
  ++KeyboardState().resize_holds;
}
ScopedResizeHold::~ScopedResizeHold() {
  --KeyboardState().resize_holds;
}

ScopedCtrlZKey::ScopedCtrlZKey() {
  ++KeyboardState().ctrl_z_bindings;
}
ScopedCtrlZKey::~ScopedCtrlZKey() {
  --KeyboardState().ctrl_z_bindings;
}

void ResetKeyboardState() {
  KeyState& k = KeyboardState();
  k.last_key = 0;
  k.queue.clear();
  k.taken.reset();
  k.pending_scan.reset();
  k.clients.fill(nullptr);
  k.decoder.Clear();
  k.decoder_configured = false;
  k.events.clear();
  k.input_ended = false;
  k.resize_pending = false;
  k.last_from_pointer = false;
  ResetMouseState();
}

}  // namespace kelmo
