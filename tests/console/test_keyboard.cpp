/*
 * Feeds scripted terminal input to an in-memory console and checks the key codes that GetKey
 * returns. A test calls UseMemoryBackend, pushes raw bytes, ready-made keys, idle reads or quiet
 * time onto the console it gets, then takes the keys out in order. Once the script is used up,
 * GetKey answers Esc and EndOfScriptKeys goes up, which is how the tests tell an Esc from the
 * input apart from the end of the input. The same console drives the checks on the put-back queue,
 * the idle clients, the sleeping wait and the Ctrl-Z suspend. The modifier tables, the hot-key
 * lookups and the Esc delay are checked by direct calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/backend.h"
#include "console/key_decoder.h"
#include "console/keyboard.h"

namespace kelmo {
namespace {

// How the bytes are divided into reads is part of the case: {"\x1b", "[A"} must still give one Up,
// although the first read alone looks like the Esc key.
struct DecodeCase {
  const char* name;
  std::vector<std::string> reads;  // one entry per read of the terminal
  // In GetKey's order. A code has the scan code in its high byte and the character in its low
  // byte, so '.' is 0x342E, with 0x2E as the character. Cyrillic Pe is 0x22AF: OEM byte 0xAF on
  // the key with scan code 0x22, the G key.
  std::vector<KeyCode> keys;
};

// Byte sequences of the terminal families and the key codes they must give.
const std::vector<DecodeCase> kDecodeCases = {
    // xterm and relatives
    {"xterm Up", {"\x1b[A"}, {kKeyUp}},
    {"xterm SS3 Up", {"\x1bOA"}, {kKeyUp}},
    {"xterm Home End", {"\x1b[H\x1b[F"}, {kKeyHome, kKeyEnd}},
    {"xterm F1 F4", {"\x1bOP\x1bOS"}, {kKeyF1, kKeyF4}},
    {"xterm F5 F10", {"\x1b[15~\x1b[21~"}, {kKeyF5, kKeyF10}},
    {"xterm F11 F12", {"\x1b[23~\x1b[24~"}, {kKeyF11, kKeyF12}},
    {"xterm Shift-F1", {"\x1b[1;2P"}, {kKeyShiftF1}},
    {"xterm Shift-F5", {"\x1b[15;2~"}, {0x5800}},
    {"xterm Ctrl-F1", {"\x1b[1;5P"}, {kKeyCtrlF1}},
    {"xterm Ctrl-F10", {"\x1b[21;5~"}, {0x6700}},
    {"xterm Alt-F1", {"\x1b[1;3P"}, {kKeyAltF1}},
    {"xterm Ctrl-Alt-F1", {"\x1b[1;7P"}, {kKeyAltF1}},
    {"xterm Ctrl-Up", {"\x1b[1;5A"}, {kKeyCtrlPgUp}},
    {"xterm Ctrl-PgUp", {"\x1b[5;5~"}, {kKeyCtrlPgUp}},
    {"xterm Ctrl-Down", {"\x1b[1;5B"}, {kKeyCtrlPgDn}},
    {"xterm Ctrl-PgDn", {"\x1b[6;5~"}, {kKeyCtrlPgDn}},
    {"xterm Ctrl-Left Right", {"\x1b[1;5D\x1b[1;5C"}, {kKeyCtrlLeft, kKeyCtrlRight}},
    {"xterm Ctrl-Home End", {"\x1b[1;5H\x1b[1;5F"}, {kKeyCtrlHome, kKeyCtrlEnd}},
    {"xterm Ins Del", {"\x1b[2~\x1b[3~"}, {kKeyIns, kKeyDel}},
    {"xterm Shift-Ins Ctrl-Del", {"\x1b[2;2~\x1b[3;5~"}, {kKeyShiftIns, kKeyCtrlDel}},
    {"xterm PgUp PgDn", {"\x1b[5~\x1b[6~"}, {kKeyPgUp, kKeyPgDn}},
    {"Shift-Tab", {"\x1b[Z"}, {kKeyShiftTab}},
    {"keypad Enter", {"\x1bOM"}, {kKeyEnter}},
    {"focus report is no key", {"\x1b[Ia"}, {LetterKey('a')}},
    {"CSI u Ctrl-Enter", {"\x1b[13;5u"}, {kKeyCtrlEnter}},
    // Konsole
    {"Konsole Shift-F1", {"\x1bO2P"}, {kKeyShiftF1}},
    {"Konsole Ctrl-F2", {"\x1bO5Q"}, {0x5F00}},
    // Linux console
    {"linux F1 F5", {"\x1b[[A\x1b[[E"}, {kKeyF1, kKeyF5}},
    {"linux Shift-F3", {"\x1b[25~"}, {0x5600}},
    {"linux Home End", {"\x1b[1~\x1b[4~"}, {kKeyHome, kKeyEnd}},
    // rxvt
    {"rxvt F1", {"\x1b[11~"}, {kKeyF1}},
    {"rxvt Ctrl-F1", {"\x1b[11^"}, {kKeyCtrlF1}},
    {"rxvt Ctrl-Up", {"\x1bOa"}, {kKeyCtrlPgUp}},
    {"rxvt Ctrl-PgUp", {"\x1b[5^"}, {kKeyCtrlPgUp}},
    {"rxvt Shift-Del", {"\x1b[3$"}, {kKeyShiftDel}},
    {"rxvt Home End", {"\x1b[7~\x1b[8~"}, {kKeyHome, kKeyEnd}},
    // Alt by Esc prefix
    {"Alt-A",
     {"\x1b"
      "a"},
     {kKeyAltA}},
    {"Alt-Q", {"\x1bq"}, {kKeyAltQ}},
    {"Alt-equals", {"\x1b="}, {kKeyAltEquals}},
    {"Alt-minus", {"\x1b-"}, {kKeyAltMinus}},
    {"Alt-1 Alt-0",
     {"\x1b"
      "1",
      "\x1b"
      "0"},
     {kKeyAlt1, 0x8100}},
    {"Alt-Space", {"\x1b "}, {kKeyAltSpace}},
    {"Alt-Backspace", {"\x1b\x7f"}, {kKeyAltBackspace}},
    {"Esc Esc sequence is Alt-key", {"\x1b\x1bOP"}, {kKeyAltF1}},
    {"Alt with Cyrillic letter", {"\x1b\xd0\xbf"}, {kKeyAltG}},
    // plain keys
    {"Enter", {"\r"}, {kKeyEnter}},
    {"LF is Ctrl-Enter", {"\n"}, {kKeyCtrlEnter}},
    {"Backspace both forms", {"\x7f\x08"}, {kKeyBackspace, kKeyBackspace}},
    {"Tab", {"\t"}, {kKeyTab}},
    {"Ctrl-letters", {"\x01\x19"}, {CtrlLetterKey('A'), CtrlLetterKey('Y')}},
    {"printables", {"aA .1"}, {LetterKey('a'), LetterKey('A'), kKeySpace, 0x342E, 0x0231}},
    {"Cyrillic by Russian layout", {"\xd0\xbf\xd0\x96"}, {0x22AF, 0x2786}},
    {"character without OEM byte ignored",
     {"\xe2\x82\xac"
      "a"},
     {LetterKey('a')}},
    // reads that split a key
    {"lone Esc", {"\x1b"}, {kKeyEsc}},
    {"split CSI", {"\x1b[1;", "5A"}, {kKeyCtrlPgUp}},
    {"split after Esc", {"\x1b", "[A"}, {kKeyUp}},
    {"split UTF-8", {"\xd0", "\xbf"}, {0x22AF}},
};

TEST(KeyDecoding, TerminalFamilies) {
  for (const DecodeCase& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    // A new console for each row keeps left-over bytes and the end-of-script count of one row out
    // of the next.
    MemoryConsole& con = UseMemoryBackend();
    for (const std::string& r : c.reads) con.PushBytes(r);
    for (KeyCode want : c.keys) {
      EXPECT_EQ(GetKey(), want) << std::hex << "want 0x" << want;
      // LastKey must follow GetKey for each key, not just for the final one of the row.
      EXPECT_EQ(LastKey(), want);
    }
    // Tested before the extra GetKey below. In the "lone Esc" row the wanted key equals the
    // end-of-script answer, and only a count of 0 here shows that the Esc came from the bytes.
    EXPECT_EQ(con.EndOfScriptKeys(), 0) << "fewer keys than expected";
    // One call too many on purpose. A surplus key would be returned here instead of the
    // end-of-script Esc, and the count below would stay 0.
    EXPECT_EQ(GetKey(), kKeyEsc);
    EXPECT_EQ(con.EndOfScriptKeys(), 1) << "more keys than expected";
  }
}

// Every read of a case, decoded in order, must give exactly its keys.
void ExpectKeys(const std::string& name, const std::vector<std::string>& reads,
                const std::vector<KeyCode>& keys) {
  SCOPED_TRACE(name);
  MemoryConsole& con = UseMemoryBackend();
  for (const std::string& r : reads) con.PushBytes(r);
  for (KeyCode want : keys) EXPECT_EQ(GetKey(), want) << std::hex << "want 0x" << want;
  // This single extra call makes the count exact in both directions. With one key too few, the end
  // is already answered once in the loop and the count reaches 2; with one too many, it stays 0.
  EXPECT_EQ(GetKey(), kKeyEsc);
  EXPECT_EQ(con.EndOfScriptKeys(), 1) << "more or fewer keys than expected";
}

// F1-F10 plain, with Shift, Ctrl, Alt, Ctrl-Alt and Ctrl-Shift, as each family sends them.
TEST(KeyDecoding, FunctionKeysWithEveryModifier) {
  // Final letters of F1 to F4, indexed by n - 1, so F3 ends in 'R'.
  const char* const kXtermF1to4 = "PQRS";
  // The numbers cannot be computed from n because 16 is left out: F5 is 15 but F6 is 17.
  const int kTildeF5to10[] = {15, 17, 18, 19, 20, 21};
  const int kVt220F1to10[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21};
  // Starts at F3, hence the index n - 3 below. The numbers have gaps after 26 and 29.
  const int kShiftedF3to10[] = {25, 26, 28, 29, 31, 32, 33, 34};
  // The modifier parameter m is 1 plus a bit sum: Shift 1, Alt 2, Ctrl 4, Meta 8. Ctrl-Alt is
  // therefore 1 + 4 + 2 = 7. Ctrl-F2 becomes ESC [1;5Q and Ctrl-F6 becomes ESC [17;5~, while m ==
  // 1 gives the short form without a parameter.
  const auto xterm = [&](int n, int m) {
    if (n <= 4) {
      return m == 1 ? std::string("\x1bO") + kXtermF1to4[n - 1]
                    : "\x1b[1;" + std::to_string(m) + kXtermF1to4[n - 1];
    }
    const std::string num = std::to_string(kTildeF5to10[n - 5]);
    return m == 1 ? "\x1b[" + num + "~" : "\x1b[" + num + ";" + std::to_string(m) + "~";
  };
  // rxvt puts the modifier in the final byte instead of a parameter: "~" is plain, "^" Ctrl and
  // "@" Ctrl-Shift. Ctrl-F7 is thus ESC [18^.
  const auto vt220 = [&](int n, const char* final_byte) {
    return "\x1b[" + std::to_string(kVt220F1to10[n - 1]) + final_byte;
  };
  for (int n = 1; n <= 10; ++n) {
    // Within one modifier the ten keys have consecutive scan codes, so n moves the high byte.
    // Shift-F5 is 0x5400 + (4 << 8) = 0x5800, the same value the table above spells out.
    const auto at = [n](KeyCode base) { return static_cast<KeyCode>(base + ((n - 1) << 8)); };
    const KeyCode plain = at(kKeyF1), shift = at(kKeyShiftF1), ctrl = at(kKeyCtrlF1),
                  alt = at(kKeyAltF1);
    const std::string f = "F" + std::to_string(n) + " ";
    ExpectKeys(f + "xterm", {xterm(n, 1)}, {plain});
    ExpectKeys(f + "xterm Shift", {xterm(n, 2)}, {shift});
    ExpectKeys(f + "xterm Ctrl", {xterm(n, 5)}, {ctrl});
    ExpectKeys(f + "xterm Alt", {xterm(n, 3)}, {alt});
    // When several modifiers are held, one code has to win: Alt beats Ctrl here, and Ctrl beats
    // Shift in the next check.
    ExpectKeys(f + "xterm Ctrl-Alt", {xterm(n, 7)}, {alt});
    ExpectKeys(f + "xterm Ctrl-Shift", {xterm(n, 6)}, {ctrl});
    // Meta has no codes of its own and counts as Alt.
    ExpectKeys(f + "xterm Meta", {xterm(n, 9)}, {alt});
    // An Esc before a complete sequence means Alt. For F1 the bytes are ESC ESC O P, and the first
    // Esc must not come out as a key of its own.
    ExpectKeys(f + "Alt by Esc prefix", {"\x1b" + xterm(n, 1)}, {alt});
    ExpectKeys(f + "rxvt", {vt220(n, "~")}, {plain});
    ExpectKeys(f + "rxvt Ctrl", {vt220(n, "^")}, {ctrl});
    ExpectKeys(f + "rxvt Ctrl-Shift", {vt220(n, "@")}, {ctrl});
    ExpectKeys(f + "rxvt Alt", {"\x1b" + vt220(n, "~")}, {alt});
    // The Linux console has a form of its own for F1 to F5 only, ESC [[A to ESC [[E. From F6 on it
    // sends the VT220 number, ESC [17~ for F6.
    ExpectKeys(f + "linux",
               {n <= 5 ? std::string("\x1b[[") + static_cast<char>('A' + n - 1) : vt220(n, "~")},
               {plain});
    if (n >= 3) {  // Shift-F1 and Shift-F2 send F11's and F12's bytes there
      const std::string shifted = "\x1b[" + std::to_string(kShiftedF3to10[n - 3]) + "~";
      ExpectKeys(f + "linux/rxvt Shift", {shifted}, {shift});
      // The sequence already carries Shift and the Esc prefix adds Alt; Alt wins, so the Shift
      // code must not show through.
      ExpectKeys(f + "rxvt Alt-Shift", {"\x1b" + shifted}, {alt});
    }
  }
}

// The cursor and editing keys with each modifier, in xterm's form and rxvt's own forms.
TEST(KeyDecoding, EditingKeysWithEveryModifier) {
  struct Key {
    const char* name;
    const char* xterm;  // "CSI 1;m X" letter, or the number of "CSI n;m ~"
    const char* rxvt;   // number of rxvt's "~" key, or "" for the arrows
    // A field that repeats the plain code marks a modifier without a code of its own: Shift-Up is
    // simply Up. Ctrl-Up shares its code with Ctrl-PgUp.
    KeyCode plain, shift, ctrl, alt;
  };
  const Key keys[] = {
      {"Up", "A", "", kKeyUp, kKeyUp, kKeyCtrlPgUp, kKeyUp},
      {"Down", "B", "", kKeyDown, kKeyDown, kKeyCtrlPgDn, kKeyDown},
      {"Right", "C", "", kKeyRight, kKeyRight, kKeyCtrlRight, kKeyRight},
      {"Left", "D", "", kKeyLeft, kKeyLeft, kKeyCtrlLeft, kKeyLeft},
      {"Home", "H", "7", kKeyHome, kKeyHome, kKeyCtrlHome, kKeyHome},
      {"End", "F", "8", kKeyEnd, kKeyEnd, kKeyCtrlEnd, kKeyEnd},
      {"Ins", "2", "2", kKeyIns, kKeyShiftIns, kKeyCtrlIns, kKeyIns},
      {"Del", "3", "3", kKeyDel, kKeyShiftDel, kKeyCtrlDel, kKeyDel},
      {"PgUp", "5", "5", kKeyPgUp, kKeyPgUp, kKeyCtrlPgUp, kKeyPgUp},
      {"PgDn", "6", "6", kKeyPgDn, kKeyPgDn, kKeyCtrlPgDn, kKeyPgDn},
  };
  for (const Key& k : keys) {
    // Digits sort below 'A' in ASCII, so the first character tells the two forms apart: "A" is a
    // final letter, "2" a key number.
    const bool letter = k.xterm[0] >= 'A';
    // Ctrl (m = 5) gives ESC [1;5A for Up and ESC [2;5~ for Ins; m == 1 drops the parameter again.
    const auto xterm = [&](int m) {
      if (letter) {
        return m == 1 ? std::string("\x1b[") + k.xterm : "\x1b[1;" + std::to_string(m) + k.xterm;
      }
      return m == 1 ? std::string("\x1b[") + k.xterm + "~"
                    : std::string("\x1b[") + k.xterm + ";" + std::to_string(m) + "~";
    };
    const std::string n = k.name;
    ExpectKeys(n + " xterm", {xterm(1)}, {k.plain});
    ExpectKeys(n + " xterm Shift", {xterm(2)}, {k.shift});
    ExpectKeys(n + " xterm Ctrl", {xterm(5)}, {k.ctrl});
    ExpectKeys(n + " xterm Alt", {xterm(3)}, {k.alt});
    // Differs from the function keys, where the same modifiers give the Alt code. Alt has no codes
    // for these keys, so the Ctrl code stays in force.
    ExpectKeys(n + " xterm Ctrl-Alt", {xterm(7)}, {k.ctrl});
    ExpectKeys(n + " Alt by Esc prefix", {"\x1b" + xterm(1)}, {k.alt});
    // Home and End have a letter in xterm but a number in rxvt, so the letter alone does not pick
    // the branch; the empty rxvt field singles out the arrows.
    if (letter && k.rxvt[0] == '\0') {
      // rxvt sends modified arrows with a lower-case letter, and the introducer names the
      // modifier: ESC [a is Shift-Up, ESC Oa is Ctrl-Up.
      const char lower = static_cast<char>(k.xterm[0] - 'A' + 'a');
      ExpectKeys(n + " xterm SS3", {std::string("\x1bO") + k.xterm}, {k.plain});
      ExpectKeys(n + " rxvt Shift", {std::string("\x1b[") + lower}, {k.shift});
      ExpectKeys(n + " rxvt Ctrl", {std::string("\x1bO") + lower}, {k.ctrl});
    } else {
      // The final byte carries the modifier here too, with "$" for Shift: Shift-Del is ESC [3$ and
      // Ctrl-Del is ESC [3^.
      const std::string base = std::string("\x1b[") + k.rxvt;
      ExpectKeys(n + " rxvt", {base + "~"}, {k.plain});
      ExpectKeys(n + " rxvt Shift", {base + "$"}, {k.shift});
      ExpectKeys(n + " rxvt Ctrl", {base + "^"}, {k.ctrl});
    }
  }
  // tmux and screen send Home and End as the VT220 keys 1 and 4.
  ExpectKeys("tmux Home End", {"\x1b[1~\x1b[4~"}, {kKeyHome, kKeyEnd});
  ExpectKeys("tmux Ctrl-Home Ctrl-End", {"\x1b[1;5H\x1b[1;5F"}, {kKeyCtrlHome, kKeyCtrlEnd});
  // Key number 1 must take a modifier parameter just as the letter form does, so both spellings of
  // Ctrl-Home give one code.
  ExpectKeys("tmux Ctrl-Home as VT220 key", {"\x1b[1;5~"}, {kKeyCtrlHome});
  ExpectKeys("screen F1 F5", {"\x1bOP\x1b[15~"}, {kKeyF1, kKeyF5});
}

// Alt with every letter (either case) and every key of the digit row; Ctrl with every letter.
TEST(KeyDecoding, AltAndCtrlLetters) {
  // Ctrl-Z is decoded like every Ctrl letter; it reaches a screen only when one binds it.
  const ScopedCtrlZKey ctrl_z_is_a_key;
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  // Scan codes in alphabet order, in step with letters: 'q' is index 16 and has 0x10.
  const std::uint8_t scans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                  0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                  0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  for (std::size_t i = 0; i < letters.size(); ++i) {
    // An Alt code has the scan code above a zero character byte, so Alt-A is 0x1E00.
    const auto alt = static_cast<KeyCode>(scans[i] << 8);
    const char upper = static_cast<char>(letters[i] - 'a' + 'A');
    // A Ctrl letter arrives as its place in the alphabet, 1 for 'a' up to 26 for 'z'. That last
    // one is Ctrl-Z, which would suspend instead of giving a key without the object declared
    // above.
    const char ctrl = static_cast<char>(i + 1);
    // Ctrl-H, I, J and M send the bytes of Backspace, Tab, Ctrl-Enter and Enter and decode as
    // those, so the loop passes over these letters.
    if (ctrl == '\t' || ctrl == '\n' || ctrl == '\r' || ctrl == '\b') continue;  // own keys
    ExpectKeys(std::string("Alt-") + letters[i],
               {std::string("\x1b") + letters[i], std::string("\x1b") + upper}, {alt, alt});
    // Unlike Alt, Ctrl keeps a character byte: Ctrl-A is 0x1E00 | 1 = 0x1E01.
    ExpectKeys(std::string("Ctrl-") + upper, {std::string(1, ctrl)},
               {static_cast<KeyCode>(alt | static_cast<KeyCode>(i + 1))});
    // The hot-key lookup and the decoder must agree on the code, or a highlighted letter would not
    // react to its Alt key.
    EXPECT_EQ(AltKeyOf(static_cast<unsigned char>(letters[i])), alt) << letters[i];
  }
  const std::string digits = "1234567890-=";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // The digit row has its own run of Alt codes from 0x78 in keyboard order, with '0' after '9':
    // index 9 gives 0x8100, and '=' at index 11 gives 0x8300.
    const auto want = static_cast<KeyCode>((0x78 + i) << 8);
    ExpectKeys(std::string("Alt-") + digits[i], {std::string("\x1b") + digits[i]}, {want});
    EXPECT_EQ(AltKeyOf(static_cast<unsigned char>(digits[i])), want) << digits[i];
  }
}

// The Linux console sends no modifiers: the shift state of the console says which are held.
int g_console_shift_state = 0;
// Handed to the decoder as its source of held modifiers, so a case changes them by setting the
// global alone.
int ConsoleShiftState() {
  return g_console_shift_state;
}

TEST(KeyDecoding, LinuxConsoleModifiersFromTheShiftState) {
  struct Case {
    const char* name;
    // -1 means the state is unknown. It has all bits set, so testing bits without checking for it
    // first would turn Up into the Ctrl code.
    int state;  // bit 0 Shift, bit 2 Ctrl, bit 3 Alt
    const char* bytes;
    KeyCode want;
  };
  // The same bytes can mean two keys here: ESC [23~ is Shift-F1 with Shift held and F11 without
  // it. Only the shift state separates them.
  const Case cases[] = {
      {"Ctrl-Up", 4, "\x1b[A", kKeyCtrlPgUp},        {"Ctrl-PgDn", 4, "\x1b[6~", kKeyCtrlPgDn},
      {"Ctrl-F1", 4, "\x1b[[A", kKeyCtrlF1},         {"Shift-Ins", 1, "\x1b[2~", kKeyShiftIns},
      {"Shift-F1", 1, "\x1b[23~", kKeyShiftF1},      {"Shift-F2", 1, "\x1b[24~", 0x5500},
      {"F11 without Shift", 0, "\x1b[23~", kKeyF11}, {"Shift-F3", 1, "\x1b[25~", 0x5600},
      {"Ctrl-Home", 4, "\x1b[1~", kKeyCtrlHome},     {"Up alone", 0, "\x1b[A", kKeyUp},
      {"unknown state", -1, "\x1b[A", kKeyUp},
  };
  for (const Case& c : cases) {
    g_console_shift_state = c.state;
    MemoryConsole& con = UseMemoryBackend();
    // Set after UseMemoryBackend, on the decoder that is active from then on.
    ActiveKeyDecoder().SetShiftStateSource(ConsoleShiftState);
    con.PushBytes(c.bytes);
    EXPECT_EQ(GetKey(), c.want) << c.name;
  }
  // Takes the function out again so that later tests do not depend on the last state left in the
  // global.
  ActiveKeyDecoder().SetShiftStateSource(nullptr);
}

TEST(KeyDecoding, EscFollowedLaterByALetterIsTwoKeys) {
  MemoryConsole& con = UseMemoryBackend();
  con.PushBytes("\x1b");
  // The idle read is what ends the wait for the rest of a sequence. Without it the two pushes
  // would join into Alt-X, just as a split ESC and "[A" join into Up.
  con.PushIdle(1);
  con.PushBytes("x");
  EXPECT_EQ(GetKey(), kKeyEsc);
  EXPECT_EQ(GetKey(), LetterKey('x'));
  // A count of 0 shows that the Esc above was decoded from the input.
  EXPECT_EQ(con.EndOfScriptKeys(), 0);
}

TEST(KeyDecoding, EscDelayFromEnvironment) {
  ::setenv("ESCDELAY", "250", 1);
  EXPECT_EQ(EscDelayFromEnv(), 250);
  ::setenv("ESCDELAY", "junk", 1);
  // Text that is not a number falls back to the same 25 as a missing variable.
  EXPECT_EQ(EscDelayFromEnv(), 25);
  ::unsetenv("ESCDELAY");
  EXPECT_EQ(EscDelayFromEnv(), 25);
}

TEST(ModifierTables, AppliedInOrderShiftCtrlAlt) {
  struct Case {
    // The braces below list scan code, character, Shift, Ctrl and Alt. The tables are applied in
    // the order Shift, Ctrl, Alt, and a later one with an entry for the key replaces the earlier
    // result. A key without an entry keeps its code, as Shift-A does.
    KeyEvent event;
    KeyCode want;
  };
  const Case cases[] = {
      {{0x3B, 0, false, false, false}, kKeyF1},           // F1
      {{0x3B, 0, true, false, false}, kKeyShiftF1},       // Shift-F1
      {{0x3B, 0, false, true, true}, kKeyAltF1},          // Ctrl-Alt-F1: the Alt table wins
      {{0x3B, 0, true, true, false}, kKeyCtrlF1},         // Shift-Ctrl-F1: Ctrl overrides Shift
      {{0x48, 0, false, true, false}, kKeyCtrlPgUp},      // Ctrl-Up
      {{0x49, 0, false, true, false}, kKeyCtrlPgUp},      // Ctrl-PgUp
      {{0x50, 0, false, true, false}, kKeyCtrlPgDn},      // Ctrl-Down
      {{0x51, 0, false, true, false}, kKeyCtrlPgDn},      // Ctrl-PgDn
      {{0x37, '*', false, true, false}, kKeyCtrlPrtSc},   // Ctrl-keypad *
      {{0x1E, 'a', false, false, true}, kKeyAltA},        // Alt-A
      {{0x0D, '=', false, false, true}, kKeyAltEquals},   // Alt-=
      {{0x0F, 0x09, true, false, false}, kKeyShiftTab},   // Shift-Tab
      {{0x53, 0, true, false, false}, kKeyShiftDel},      // Shift-Del
      {{0x1E, 'A', true, false, false}, LetterKey('A')},  // Shift-A keeps its code
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ApplyModifierTables(c.event), c.want) << std::hex << c.want;
  }
}

TEST(KeyQueue, PutKeyComesFirstUnchangedAndOnKeyRuns) {
  MemoryConsole& con = UseMemoryBackend();
  // Static so that the captureless callback can reach it, and set to 0 separately because a
  // static's initialiser would not run again if the test is repeated.
  static int keys_seen;
  keys_seen = 0;
  static IdleClient client;
  client = IdleClient{};
  client.on_key = [](IdleClient&) { ++keys_seen; };
  RegisterIdleClient(&client);
  con.PushBytes("a");
  // Put after the byte 'a' was pushed, yet it must come out first. The code passes through without
  // any decoding.
  PutKey(0x1234);
  EXPECT_TRUE(KeyAvailable());
  EXPECT_EQ(GetKey(), 0x1234);
  EXPECT_EQ(GetKey(), LetterKey('a'));
  // on_key has to run for put-back keys as well as for decoded ones.
  EXPECT_EQ(keys_seen, 2);
}

TEST(KeyQueue, FiftyFirstKeyIsLost) {
  UseMemoryBackend();
  for (int i = 1; i <= 51; ++i) PutKey(static_cast<KeyCode>(i));
  // The newest key is dropped and the oldest 50 keep their order. KeyAvailable then proves the
  // loss, where another GetKey would answer the end-of-script Esc.
  for (int i = 1; i <= 50; ++i) ASSERT_EQ(GetKey(), i);
  EXPECT_FALSE(KeyAvailable());
}

TEST(KeyWaitingAndReadKeyByte, ExtendedKeyGivesZeroThenScan) {
  MemoryConsole& con = UseMemoryBackend();
  EXPECT_FALSE(KeyWaiting());
  // Up has a zero character byte and so takes two calls, 0 and then scan code 0x48. 'z' has a
  // character and takes one.
  con.PushBytes("\x1b[Az");
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKeyByte(), 0);
  EXPECT_TRUE(KeyWaiting());  // the pending scan byte
  EXPECT_EQ(ReadKeyByte(), 0x48);
  EXPECT_EQ(ReadKeyByte(), 'z');
}

TEST(IdleClients, RunWhileWaitingAndBoundTheSleep) {
  MemoryConsole& con = UseMemoryBackend();
  static int starts, idles;
  starts = idles = 0;
  static IdleClient client;
  client = IdleClient{};
  client.interval = 100;
  client.on_wait_start = [](IdleClient&) { ++starts; };
  client.on_idle = [](IdleClient&) { ++idles; };
  RegisterIdleClient(&client);
  // Three idle reads inside one wait: on_idle runs for each of them, on_wait_start once for the
  // whole wait.
  con.PushIdle(3);
  con.PushKey(kKeyF2);
  EXPECT_EQ(GetKey(), kKeyF2);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(idles, 3);

  // With an interval of 100 one pass sleeps 100 div 4 at most 50: 12 ms.
  const std::uint64_t before = MonotonicMs();
  RunIdlePass();
  EXPECT_EQ(MonotonicMs() - before, 12u);
  // The direct RunIdlePass call counts as one more pass after the three of the wait.
  EXPECT_EQ(idles, 4);
}

// Ten quiet seconds before a key. The wait sleeps until something happens: without an idle
// client it wakes for the key only, with one only as often as the client's interval asks.
TEST(KeyWait, WakesOnlyForAKeyOrTheNextIdlePass) {
  struct Case {
    const char* name;
    bool client;
    // With the client, 10000 ms / 100 ms gives 100 passes, and one either way is allowed. Polling
    // at a fixed short rate would break the upper bounds.
    std::uint64_t fewest, most;  // wake-ups in 10 s
  };
  static int idles;
  const Case cases[] = {{"no idle client", false, 0, 1}, {"interval 100", true, 99, 101}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryConsole& con = UseMemoryBackend();
    idles = 0;
    static IdleClient client;
    client = IdleClient{};
    client.interval = 100;
    client.on_idle = [](IdleClient&) { ++idles; };
    if (c.client) RegisterIdleClient(&client);
    con.PushQuiet(10000);
    con.PushKey(kKeyF2);
    // The counter runs on from earlier waits, so only the difference belongs to this one.
    const std::uint64_t before = KeyWaitPasses();
    EXPECT_EQ(GetKey(), kKeyF2);
    const std::uint64_t passes = KeyWaitPasses() - before;
    EXPECT_GE(passes, c.fewest);
    EXPECT_LE(passes, c.most);
    // Time is scripted: the clock starts at 0 with each new memory console and moves on by the
    // quiet time, which is why it can be compared exactly.
    EXPECT_EQ(MonotonicMs(), 10000u) << "the key came after the quiet time";
    if (c.client) {
      EXPECT_GE(idles, 100);  // on time: one pass every 100 ms
      EXPECT_LE(idles, 101);
    }
  }
}

TEST(KeyWait, CtrlZSuspendsUnlessAScreenBindsIt) {
  MemoryConsole& con = UseMemoryBackend();
  con.PushKey(kKeyCtrlZ);
  // Ctrl-Z must suspend whether it comes as a finished key or as a raw byte. Both are swallowed,
  // and the same GetKey call goes on to F2.
  con.PushBytes("\x1a");  // as the terminal sends it
  con.PushKey(kKeyF2);
  EXPECT_EQ(GetKey(), kKeyF2);
  EXPECT_EQ(con.Suspends(), 2);
  {
    // While this object lives, Ctrl-Z is returned as a key and the suspend count stands still. The
    // end of the block brings suspending back.
    const ScopedCtrlZKey bound;
    con.PushBytes("\x1a");
    EXPECT_EQ(GetKey(), kKeyCtrlZ);
    EXPECT_EQ(con.Suspends(), 2);
  }
  con.PushKey(kKeyCtrlZ);
  // KeyWaiting alone must carry out the suspend, since no GetKey follows; it then reports that
  // nothing is left to read.
  EXPECT_TRUE(KeyWaiting() == false) << "a suspend is not a key";
  EXPECT_EQ(con.Suspends(), 3);
}

TEST(IdleClients, TwentySlotsOnly) {
  UseMemoryBackend();
  static int calls;
  calls = 0;
  // One client more than there are slots. The registration beyond the twentieth is ignored, and
  // the count of 20 also needs a client list without entries from earlier tests.
  static IdleClient clients[21];
  for (IdleClient& c : clients) {
    c = IdleClient{};
    c.on_idle = [](IdleClient&) { ++calls; };
    RegisterIdleClient(&c);
  }
  RunIdlePass();
  EXPECT_EQ(calls, 20);
}

TEST(HotKeys, AltKeyOfAndLatinOf) {
  EXPECT_EQ(AltKeyOf('g'), kKeyAltG);
  EXPECT_EQ(AltKeyOf('G'), kKeyAltG);
  EXPECT_EQ(AltKeyOf(0x8F), kKeyAltG);  // Cyrillic Pe on the G key
  EXPECT_EQ(AltKeyOf(0xAF), kKeyAltG);  // its lower case
  EXPECT_EQ(AltKeyOf('Q'), kKeyAltQ);
  EXPECT_EQ(AltKeyOf('A'), kKeyAltA);
  EXPECT_EQ(AltKeyOf('M'), kKeyAltM);
  EXPECT_EQ(AltKeyOf('1'), kKeyAlt1);
  EXPECT_EQ(AltKeyOf('0'), 0x8100);
  EXPECT_EQ(AltKeyOf('='), kKeyAltEquals);
  EXPECT_EQ(AltKeyOf(0xF0), kKeyAltSpace);
  // 0 means that the character has no Alt key; callers must not take it for a key code.
  EXPECT_EQ(AltKeyOf('#'), 0);
  EXPECT_EQ(AltKeyOf(0), 0);
  // Gives the upper-case Latin letter on the same physical key: 0x94 is Cyrillic Ef, which shares
  // a key with 'A'. A character without such a letter comes back unchanged.
  EXPECT_EQ(LatinOf(0x94), 'A');
  EXPECT_EQ(LatinOf('z'), 'Z');
  EXPECT_EQ(LatinOf('#'), '#');
}

TEST(TestConsole, UsedUpScriptAnswersEscThenAborts) {
  MemoryConsole& con = UseMemoryBackend();
  EXPECT_EQ(GetKey(), kKeyEsc);
  EXPECT_EQ(con.EndOfScriptKeys(), 1);
  con.PushKey(kKeyEnter);  // input that comes later is still read
  EXPECT_EQ(GetKey(), kKeyEnter);
  EXPECT_EQ(GetKey(), kKeyEsc);  // used up again
  con.PushIdle(2);               // an idle read after the end does not hide the key behind it
  con.PushKey(kKeyF1);
  EXPECT_EQ(GetKey(), kKeyF1);
  EXPECT_EQ(con.EndOfScriptKeys(), 2);
  // Runs in a child process, so the abort does not end the test run. The abort is what stops a
  // loop that keeps asking for keys after the script has ended and does not leave on Esc.
  EXPECT_DEATH(
      {
        UseMemoryBackend();
        for (;;) GetKey();
      },
      "key script is used up");
}

}  // namespace
}  // namespace kelmo
