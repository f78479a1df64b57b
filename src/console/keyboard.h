// Keyboard input in the PC convention: scan code in the high byte, OEM character in the low
// byte. GetKey is the program's only waiting point; it keeps the screen flushed and the idle
// clients running while it waits.
#pragma once

#include <cstdint>

namespace kelmo {

using KeyCode = std::uint16_t;

// --- Named key codes. ---
inline constexpr KeyCode kKeyNone = 0;
inline constexpr KeyCode kKeyEsc = 0x011B;
inline constexpr KeyCode kKeyEnter = 0x1C0D;
inline constexpr KeyCode kKeyCtrlEnter = 0x1C0A;
inline constexpr KeyCode kKeyBackspace = 0x0E08;
inline constexpr KeyCode kKeyTab = 0x0F09;
inline constexpr KeyCode kKeyShiftTab = 0x0F00;
inline constexpr KeyCode kKeyUp = 0x4800;
inline constexpr KeyCode kKeyDown = 0x5000;
inline constexpr KeyCode kKeyLeft = 0x4B00;
inline constexpr KeyCode kKeyRight = 0x4D00;
inline constexpr KeyCode kKeyPgUp = 0x4900;
inline constexpr KeyCode kKeyPgDn = 0x5100;
inline constexpr KeyCode kKeyHome = 0x4700;
inline constexpr KeyCode kKeyEnd = 0x4F00;
inline constexpr KeyCode kKeyIns = 0x5200;
inline constexpr KeyCode kKeyDel = 0x5300;
inline constexpr KeyCode kKeyF1 = 0x3B00;
inline constexpr KeyCode kKeyF2 = 0x3C00;
inline constexpr KeyCode kKeyF3 = 0x3D00;
inline constexpr KeyCode kKeyF4 = 0x3E00;
inline constexpr KeyCode kKeyF5 = 0x3F00;
inline constexpr KeyCode kKeyF6 = 0x4000;
inline constexpr KeyCode kKeyF7 = 0x4100;
inline constexpr KeyCode kKeyF8 = 0x4200;
inline constexpr KeyCode kKeyF9 = 0x4300;
inline constexpr KeyCode kKeyF10 = 0x4400;
inline constexpr KeyCode kKeyF11 = 0x8500;
inline constexpr KeyCode kKeyF12 = 0x8600;
inline constexpr KeyCode kKeyShiftF1 = 0x5400;  // .. Shift-F10 0x5D00
inline constexpr KeyCode kKeyCtrlF1 = 0x5E00;   // .. Ctrl-F10 0x6700
inline constexpr KeyCode kKeyAltF1 = 0x6800;    // .. Alt-F10 0x7100
inline constexpr KeyCode kKeyCtrlPrtSc = 0x7200;
inline constexpr KeyCode kKeyCtrlLeft = 0x7300;
inline constexpr KeyCode kKeyCtrlRight = 0x7400;
inline constexpr KeyCode kKeyCtrlEnd = 0x7500;
inline constexpr KeyCode kKeyCtrlPgDn = 0x7600;  // also Ctrl-Down
inline constexpr KeyCode kKeyCtrlHome = 0x7700;
inline constexpr KeyCode kKeyCtrlPgUp = 0x8400;  // also Ctrl-Up
inline constexpr KeyCode kKeyAlt1 = 0x7800;      // .. Alt-9 0x8000, Alt-0 0x8100
inline constexpr KeyCode kKeyAltMinus = 0x8200;
inline constexpr KeyCode kKeyAltEquals = 0x8300;
inline constexpr KeyCode kKeyAltSpace = 0x0200;
inline constexpr KeyCode kKeyAltBackspace = 0x0800;
inline constexpr KeyCode kKeyCtrlIns = 0x0400;
inline constexpr KeyCode kKeyShiftIns = 0x0500;
inline constexpr KeyCode kKeyCtrlDel = 0x0600;
inline constexpr KeyCode kKeyShiftDel = 0x0700;
inline constexpr KeyCode kKeySpace = 0x3920;

// --- Letter keys. ---
// The US-layout scan code of the key that carries a Latin letter ('A'..'Z' or 'a'..'z'); 0
// for anything else.
constexpr std::uint8_t LetterScan(char letter) {
  constexpr std::uint8_t kScans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                       0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                       0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (letter >= 'A' && letter <= 'Z') return kScans[letter - 'A'];
  if (letter >= 'a' && letter <= 'z') return kScans[letter - 'a'];
  return 0;
}
// The letter as typed: its key's scan code and the character itself ('y' 0x1579, 'Y' 0x1559).
constexpr KeyCode LetterKey(char letter) {
  return static_cast<KeyCode>(LetterScan(letter) << 8 | static_cast<std::uint8_t>(letter));
}
// Alt with the letter's key: the scan code alone (Alt-S 0x1F00).
constexpr KeyCode AltLetterKey(char letter) {
  return static_cast<KeyCode>(LetterScan(letter) << 8);
}
// Ctrl with the letter's key: the scan code and the control character (Ctrl-Y 0x1519).
constexpr KeyCode CtrlLetterKey(char letter) {
  return static_cast<KeyCode>(LetterScan(letter) << 8 | (static_cast<std::uint8_t>(letter) & 0x1F));
}

inline constexpr KeyCode kKeyCtrlB = CtrlLetterKey('B');
inline constexpr KeyCode kKeyCtrlK = CtrlLetterKey('K');
inline constexpr KeyCode kKeyCtrlY = CtrlLetterKey('Y');
inline constexpr KeyCode kKeyCtrlZ = CtrlLetterKey('Z');

inline constexpr KeyCode kKeyUpperY = LetterKey('Y');
inline constexpr KeyCode kKeyLowerY = LetterKey('y');
inline constexpr KeyCode kKeyUpperN = LetterKey('N');
inline constexpr KeyCode kKeyLowerN = LetterKey('n');

inline constexpr KeyCode kKeyAltA = AltLetterKey('A');
inline constexpr KeyCode kKeyAltB = AltLetterKey('B');
inline constexpr KeyCode kKeyAltC = AltLetterKey('C');
inline constexpr KeyCode kKeyAltD = AltLetterKey('D');
inline constexpr KeyCode kKeyAltE = AltLetterKey('E');
inline constexpr KeyCode kKeyAltF = AltLetterKey('F');
inline constexpr KeyCode kKeyAltG = AltLetterKey('G');
inline constexpr KeyCode kKeyAltH = AltLetterKey('H');
inline constexpr KeyCode kKeyAltI = AltLetterKey('I');
inline constexpr KeyCode kKeyAltJ = AltLetterKey('J');
inline constexpr KeyCode kKeyAltK = AltLetterKey('K');
inline constexpr KeyCode kKeyAltL = AltLetterKey('L');
inline constexpr KeyCode kKeyAltM = AltLetterKey('M');
inline constexpr KeyCode kKeyAltN = AltLetterKey('N');
inline constexpr KeyCode kKeyAltO = AltLetterKey('O');
inline constexpr KeyCode kKeyAltP = AltLetterKey('P');
inline constexpr KeyCode kKeyAltQ = AltLetterKey('Q');
inline constexpr KeyCode kKeyAltR = AltLetterKey('R');
inline constexpr KeyCode kKeyAltS = AltLetterKey('S');
inline constexpr KeyCode kKeyAltT = AltLetterKey('T');
inline constexpr KeyCode kKeyAltU = AltLetterKey('U');
inline constexpr KeyCode kKeyAltV = AltLetterKey('V');
inline constexpr KeyCode kKeyAltW = AltLetterKey('W');
inline constexpr KeyCode kKeyAltX = AltLetterKey('X');
inline constexpr KeyCode kKeyAltY = AltLetterKey('Y');
inline constexpr KeyCode kKeyAltZ = AltLetterKey('Z');

constexpr std::uint8_t ScanOf(KeyCode k) {
  return static_cast<std::uint8_t>(k >> 8);
}
constexpr std::uint8_t CharOf(KeyCode k) {
  return static_cast<std::uint8_t>(k & 0xFF);
}

// One key press as the terminal reported it, before the modifier tables.
struct KeyEvent {
  std::uint8_t scan = 0;
  std::uint8_t ch = 0;  // OEM character, 0 for keys without one
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// The modifier tables, applied in the order Shift, Ctrl, Alt, each only while its modifier is
// held; a later table overrides an earlier one. Alt also takes the character as 0.
KeyCode ApplyModifierTables(const KeyEvent& event);
KeyCode ShiftTable(KeyCode raw);
KeyCode CtrlTable(KeyCode raw);
KeyCode AltTable(KeyCode raw);

// The code of the last key GetKey delivered; widgets may set it to 0 to mark it used.
KeyCode& LastKey();
// True when that key was a mouse click on a zone (console/mouse.h), not a key press.
bool LastKeyFromPointer();

// Waits for a key (flushing the screen and running the idle clients) and sets LastKey. The
// wait sleeps until a key, a signal or the next idle pass (without idle clients: until a
// key). A resize is laid out here (every screen and window for the new size); Ctrl-Z stops
// the program (see ScopedCtrlZKey); while the terminal is too narrow keys are not delivered.
KeyCode GetKey();
// Times a key wait went to sleep (GetKey, ReadKeyByte): wake-ups, for tests.
std::uint64_t KeyWaitPasses();

// While one lives a resize is only noted (the screen is in the middle of something, such as
// a button shown pressed); the next key wait after it lays the screen out.
class ScopedResizeHold {
 public:
  ScopedResizeHold();
  ~ScopedResizeHold();
  ScopedResizeHold(const ScopedResizeHold&) = delete;
  ScopedResizeHold& operator=(const ScopedResizeHold&) = delete;
};

// While one lives Ctrl-Z arrives as the key kKeyCtrlZ, for a screen that binds it; otherwise
// it stops the program like the terminal's suspend key.
class ScopedCtrlZKey {
 public:
  ScopedCtrlZKey();
  ~ScopedCtrlZKey();
  ScopedCtrlZKey(const ScopedCtrlZKey&) = delete;
  ScopedCtrlZKey& operator=(const ScopedCtrlZKey&) = delete;
};
// True when a queued key or a terminal key press is waiting.
bool KeyAvailable();
// Decodes what the terminal has sent by now and drops the presses of key among it (the
// auto-repeat of a key that has just acted); every other key and mouse report stays, in order.
void DropWaitingPresses(KeyCode key);
// Appends to the 50-key queue; the 51st key is dropped.
void PutKey(KeyCode key);
// True when a key press is waiting at the terminal (the queue does not count).
bool KeyWaiting();
// Next key byte, PC style: a character, or 0 and on the next call the scan code.
std::uint8_t ReadKeyByte();

// A module's idle hooks: called with the record when a wait starts, after each key, and on
// each idle pass; interval (milliseconds) bounds how long an idle pass sleeps.
struct IdleClient {
  std::uint16_t interval = 100;
  void (*on_wait_start)(IdleClient&) = nullptr;
  void (*on_key)(IdleClient&) = nullptr;
  void (*on_idle)(IdleClient&) = nullptr;
  // When set, the milliseconds until the client next needs an idle pass (after each pass),
  // in the place of interval; negative: none until the next wait.
  std::int64_t (*next_due_ms)(IdleClient&) = nullptr;
};
inline constexpr int kIdleClientSlots = 20;
// Takes the first free slot; ignored when all 20 are taken. The record must outlive the run.
void RegisterIdleClient(IdleClient* client);
void RunIdlePass();
// The on-key procedures of every registered client, in slot order, as after a key.
void RunKeyClients();

// The code that selects a hot key shown as that character, or 0.
KeyCode AltKeyOf(unsigned char c);
// The Latin letter on the same key, upper-cased.
unsigned char LatinOf(unsigned char c);

// Layout tables.
// Letter by scan code 0x10-0x32, 0 where the key carries no letter.
unsigned char LetterOfScan(std::uint8_t scan);
// Upper-case Cyrillic letter (code page 866) on the key of Latin letter 'A'..'Z'.
unsigned char CyrillicOfLatin(unsigned char latin);
// US-layout scan code of a printable ASCII character (0 when none); Cyrillic letters of the
// Russian layout get the scan code of their key.
std::uint8_t ScanOfChar(unsigned char c);

// True once the input has ended for good (plain stream, hang-up, used-up test script); GetKey
// then answers Esc.
bool InputEnded();

// Forgets queued keys, the pending scan byte, LastKey, the idle clients and a pending resize
// (tests and start-up only).
void ResetKeyboardState();

}  // namespace kelmo
