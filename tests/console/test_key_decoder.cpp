// The terminal byte decoder on its own: every case is fed whole, byte by byte and cut at every
// one and every two points, and must give the same keys (and mouse reports) each way.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "console/backend.h"
#include "console/key_decoder.h"
#include "console/keyboard.h"

namespace kelmo {

// How gtest shows a key event in a failure: "Ctrl-Shift scan 48 char 00".
void PrintTo(const KeyEvent& e, std::ostream* os) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  *os << (e.ctrl ? "Ctrl-" : "") << (e.alt ? "Alt-" : "") << (e.shift ? "Shift-" : "") << "scan "
      << kHex[e.scan >> 4] << kHex[e.scan & 15] << " char " << kHex[e.ch >> 4] << kHex[e.ch & 15];
}

void PrintTo(const MouseEvent& e, std::ostream* os) {
  static constexpr const char* kActions[] = {"press",    "release",    "drag",       "move",
                                             "wheel up", "wheel down", "wheel left", "wheel right"};
  *os << (e.ctrl ? "Ctrl-" : "") << (e.alt ? "Alt-" : "") << (e.shift ? "Shift-" : "")
      << kActions[static_cast<int>(e.action)] << " button " << e.button << " at " << e.column << ","
      << e.row;
}

namespace {

using namespace std::string_literals;

constexpr KeyEvent Key(std::uint8_t scan, std::uint8_t ch = 0) {
  return KeyEvent{scan, ch, false, false, false};
}
// Modifiers, for key and mouse events alike.
template <class Event>
constexpr Event Shift(Event e) {
  e.shift = true;
  return e;
}
template <class Event>
constexpr Event Ctrl(Event e) {
  e.ctrl = true;
  return e;
}
template <class Event>
constexpr Event Alt(Event e) {
  e.alt = true;
  return e;
}

constexpr KeyEvent kEsc = Key(0x01, 0x1B);
constexpr KeyEvent kEnter = Key(0x1C, 0x0D);
constexpr KeyEvent kCtrlEnter = Key(0x1C, 0x0A);
constexpr KeyEvent kBackspace = Key(0x0E, 0x08);
constexpr KeyEvent kTab = Key(0x0F, 0x09);
constexpr KeyEvent kUp = Key(0x48);
constexpr KeyEvent kDown = Key(0x50);
constexpr KeyEvent kLeft = Key(0x4B);
constexpr KeyEvent kRight = Key(0x4D);
constexpr KeyEvent kHome = Key(0x47);
constexpr KeyEvent kEnd = Key(0x4F);
constexpr KeyEvent kPgUp = Key(0x49);
constexpr KeyEvent kPgDn = Key(0x51);
constexpr KeyEvent kIns = Key(0x52);
constexpr KeyEvent kDel = Key(0x53);
constexpr KeyEvent kF11 = Key(0x85);
constexpr KeyEvent kF12 = Key(0x86);
constexpr KeyEvent F(int n) {  // F1..F10
  return Key(static_cast<std::uint8_t>(0x3A + n));
}
constexpr KeyEvent kA = Key(0x1E, 'a');
constexpr KeyEvent kB = Key(0x30, 'b');
constexpr KeyEvent kX = Key(0x2D, 'x');
// Cyrillic letters (code page 866) with the scan codes of their keys in the Russian layout.
constexpr KeyEvent kCyrPe = Key(0x22, 0xAF);          // on G
constexpr KeyEvent kCyrCapitalA = Key(0x21, 0x80);    // on F
constexpr KeyEvent kCyrCapitalZhe = Key(0x27, 0x86);  // on ;
constexpr KeyEvent kCyrYo = Key(0x29, 0xF1);          // on `

struct DecoderCase {
  const char* name;
  std::string bytes;
  std::vector<KeyEvent> keys;
  std::vector<MouseEvent> mice = {};
};

void PrintTo(const DecoderCase& c, std::ostream* os) {
  *os << '"' << c.name << '"';
}

struct Decoded {
  std::vector<KeyEvent> keys;
  std::vector<MouseEvent> mice;
  std::string order;  // 'k' for a key, 'm' for a mouse report, in the order they came
};

void Drain(KeyDecoder& d, Decoded& out) {
  while (d.HasKey() || d.HasMouse()) {
    if (d.MouseBeforeKey()) {
      out.mice.push_back(d.TakeMouse());
      out.order += 'm';
    } else {
      out.keys.push_back(d.TakeKey());
      out.order += 'k';
    }
  }
}

// The bytes fed in pieces that end at the given cuts, then the wait for more expired; keys are
// the terminal's own key strings.
Decoded Decode(const std::string& bytes, const std::vector<std::size_t>& cuts,
               const TerminalKeyStrings& keys = {}) {
  KeyDecoder d;
  d.SetTerminalKeys(keys);
  Decoded out;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    d.Feed(std::string_view(bytes).substr(from, cut - from));
    from = cut;
    Drain(d, out);
  }
  d.Feed(std::string_view(bytes).substr(from));
  d.Expire();
  Drain(d, out);
  EXPECT_FALSE(d.Waiting());
  return out;
}

std::string Describe(const std::vector<std::size_t>& cuts) {
  if (cuts.empty()) return "fed whole";
  std::string s = "cut at";
  for (std::size_t c : cuts) s += " " + std::to_string(c);
  return s;
}

// Whole, byte by byte, at every cut and every two cuts: the same keys and mouse reports in
// the same order every time.
void ExpectSameKeysHoweverSplit(const DecoderCase& c, const TerminalKeyStrings& keys = {}) {
  const Decoded whole = Decode(c.bytes, {}, keys);
  EXPECT_EQ(whole.keys, c.keys) << "fed whole";
  EXPECT_EQ(whole.mice, c.mice) << "fed whole";
  std::vector<std::vector<std::size_t>> splits;
  std::vector<std::size_t> each;
  for (std::size_t i = 1; i < c.bytes.size(); ++i) each.push_back(i);
  splits.push_back(each);
  for (std::size_t i = 1; i < c.bytes.size(); ++i) {
    splits.push_back({i});
    for (std::size_t j = i + 1; j < c.bytes.size(); ++j) splits.push_back({i, j});
  }
  for (const auto& cuts : splits) {
    const Decoded got = Decode(c.bytes, cuts, keys);
    if (got.keys != whole.keys || got.mice != whole.mice || got.order != whole.order) {
      const std::string how = cuts == each ? "fed byte by byte" : Describe(cuts);
      EXPECT_EQ(got.keys, c.keys) << how;
      EXPECT_EQ(got.mice, c.mice) << how;
      EXPECT_EQ(got.order, whole.order) << how;
      return;  // the first split that differs says enough
    }
  }
}

// "Ctrl-Up, xterm" -> "Ctrl_Up_xterm": gtest names allow letters, digits and underscores.
std::string TestName(const char* name) {
  std::string out;
  for (const char* p = name; *p; ++p) {
    const auto ch = static_cast<unsigned char>(*p);
    if (std::isalnum(ch)) {
      out += static_cast<char>(ch);
    } else if (!out.empty() && out.back() != '_') {
      out += '_';
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

const std::string kDigits50(50, '1');

// Sequences longer than the decoder holds are dropped up to their final byte; what follows
// them is read as keys, whether the bytes come in one read or many.
const std::vector<DecoderCase> kOverlongCases = {
    {"overlong tilde key then letters", "\x1b["s + kDigits50 + "~ab", {kA, kB}},
    {"overlong separators then Enter", "\x1b["s + std::string(60, ';') + "A\r", {kEnter}},
    {"overlong with Alt prefix then x", "\x1b\x1b["s + kDigits50 + "Px", {kX}},
    {"overlong broken off by a sequence", "\x1b["s + kDigits50 + "\x1b[A", {kUp}},
    {"overlong broken off by a control byte", "\x1b["s + kDigits50 + "\r", {kEnter}},
    {"overlong cut off at the end", "\x1b["s + kDigits50, {}},
    {"overlong rxvt dollar final", "\x1b["s + kDigits50 + "$x", {kX}},
    {"overlong dollar without parameters is no final",
     "\x1b["s + std::string(50, ' ') + "$x" + "a",
     {kA}},
    {"longest sequence held", "\x1b["s + std::string(36, '0') + "1;5A" + "a", {Ctrl(kUp), kA}},
    {"one byte too long", "\x1b["s + std::string(37, '0') + "1;5A" + "a", {kA}},
};

// What each terminal family sends, and the key it stands for.
const std::vector<DecoderCase> kTerminalCases = {
    // xterm and its relatives: CSI and SS3 forms, "CSI 1;m X" and "CSI n;m ~" modifiers
    {"xterm Up", "\x1b[A", {kUp}},
    {"xterm SS3 Up", "\x1bOA", {kUp}},
    {"xterm Shift-Up", "\x1b[1;2A", {Shift(kUp)}},
    {"xterm Alt-Down", "\x1b[1;3B", {Alt(kDown)}},
    {"xterm Ctrl-Right", "\x1b[1;5C", {Ctrl(kRight)}},
    {"xterm Ctrl-Alt-Shift-Left", "\x1b[1;8D", {Shift(Alt(Ctrl(kLeft)))}},
    {"xterm Meta-Left is Alt", "\x1b[1;9D", {Alt(kLeft)}},
    {"xterm Home End", "\x1b[H\x1b[F", {kHome, kEnd}},
    {"xterm SS3 Home End", "\x1bOH\x1bOF", {kHome, kEnd}},
    {"xterm keypad centre", "\x1b[E", {Key(0x4C)}},
    {"xterm F1 to F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {F(1), F(2), F(3), F(4)}},
    {"xterm Shift-F1", "\x1b[1;2P", {Shift(F(1))}},
    {"xterm Ctrl-F4", "\x1b[1;5S", {Ctrl(F(4))}},
    {"xterm F5 to F10",
     "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
     {F(5), F(6), F(7), F(8), F(9), F(10)}},
    {"xterm F11 F12", "\x1b[23~\x1b[24~", {kF11, kF12}},
    {"xterm Alt-F5", "\x1b[15;3~", {Alt(F(5))}},
    {"xterm Ctrl-Alt-F12", "\x1b[24;7~", {Alt(Ctrl(kF12))}},
    {"xterm Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {kIns, kDel, kPgUp, kPgDn}},
    {"xterm Shift-Ins Ctrl-Del", "\x1b[2;2~\x1b[3;5~", {Shift(kIns), Ctrl(kDel)}},
    {"xterm empty modifier field", "\x1b[5;~", {kPgUp}},
    {"xterm keypad digits", "\x1bOp\x1bOy", {Key(0x52, '0'), Key(0x49, '9')}},
    {"xterm keypad operators",
     "\x1bOk\x1bOm\x1bOj\x1bOo\x1bOn",
     {Key(0x4E, '+'), Key(0x4A, '-'), Key(0x37, '*'), Key(0x35, '/'), Key(0x53, '.')}},
    {"xterm keypad Enter", "\x1bOM", {kEnter}},
    {"CSI u Ctrl-a", "\x1b[97;5u", {Ctrl(Key(0x1E, 0x01))}},
    {"CSI u Ctrl-Enter", "\x1b[13;5u", {Ctrl(kCtrlEnter)}},
    {"CSI u Cyrillic letter", "\x1b[1087u", {kCyrPe}},
    {"focus reports are no keys", "\x1b[I\x1b[Oa", {kA}},
    {"terminal replies are no keys", "\x1b[?1;2c\x1b[>0;276;0ca", {kA}},
    {"unknown final byte is no key", "\x1b[1;5ya", {kA}},
    // "CSI 6 n" in a file name made the terminal answer: the answer must type nothing.
    {"cursor-position reports are no keys", "\x1b[24;1R\x1b[2;80Ra\x1b\x1b[5;1R", {kA}},
    {"xterm modified F3 keeps its row of 1", "\x1b[1;2R\x1b[1;5R", {Shift(F(3)), Ctrl(F(3))}},
    // the Linux console
    {"linux F1 to F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {F(1), F(2), F(3), F(4), F(5)}},
    {"linux F6 F10", "\x1b[17~\x1b[21~", {F(6), F(10)}},
    {"linux Shift-F3 Shift-F10", "\x1b[25~\x1b[34~", {Shift(F(3)), Shift(F(10))}},
    {"linux Home Ins Del End", "\x1b[1~\x1b[2~\x1b[3~\x1b[4~", {kHome, kIns, kDel, kEnd}},
    // rxvt's own forms
    {"rxvt F1 F10", "\x1b[11~\x1b[21~", {F(1), F(10)}},
    {"rxvt Ctrl-F1", "\x1b[11^", {Ctrl(F(1))}},
    {"rxvt Ctrl-Shift-F2", "\x1b[12@", {Shift(Ctrl(F(2)))}},
    {"rxvt Shift-Up Shift-Right", "\x1b[a\x1b[c", {Shift(kUp), Shift(kRight)}},
    {"rxvt Ctrl-Down Ctrl-Left", "\x1bOb\x1bOd", {Ctrl(kDown), Ctrl(kLeft)}},
    {"rxvt Shift-PgUp", "\x1b[5$", {Shift(kPgUp)}},
    {"rxvt Ctrl-Del", "\x1b[3^", {Ctrl(kDel)}},
    {"rxvt Ctrl-Shift-Ins", "\x1b[2@", {Shift(Ctrl(kIns))}},
    {"rxvt Home End", "\x1b[7~\x1b[8~", {kHome, kEnd}},
    {"rxvt Ctrl-Home Shift-End", "\x1b[7^\x1b[8$", {Ctrl(kHome), Shift(kEnd)}},
    {"rxvt Alt-Up", "\x1b\x1b[A", {Alt(kUp)}},
    {"rxvt Alt-Shift-F3", "\x1b\x1b[25~", {Alt(Shift(F(3)))}},
    // Konsole's SS3 m P
    {"Konsole Shift-F1", "\x1bO2P", {Shift(F(1))}},
    {"Konsole Alt-F2", "\x1bO3Q", {Alt(F(2))}},
    {"Konsole Ctrl-F4", "\x1bO5S", {Ctrl(F(4))}},
    // tmux and screen
    {"tmux Home End", "\x1b[1~\x1b[4~", {kHome, kEnd}},
    {"tmux Ctrl-Home as VT220 key", "\x1b[1;5~", {Ctrl(kHome)}},
    {"tmux Ctrl-Home Ctrl-End", "\x1b[1;5H\x1b[1;5F", {Ctrl(kHome), Ctrl(kEnd)}},
    {"screen F1 F5 F12", "\x1bOP\x1b[15~\x1b[24~", {F(1), F(5), kF12}},
    // Alt by Esc prefix
    {"ESC x is Alt-x", "\x1bx", {Alt(kX)}},
    {"ESC A is Alt-A",
     "\x1b"
     "A",
     {Alt(Key(0x1E, 'A'))}},
    {"ESC 1 is Alt-1",
     "\x1b"
     "1",
     {Alt(Key(0x02, '1'))}},
    {"ESC Space is Alt-Space", "\x1b ", {Alt(Key(0x39, ' '))}},
    {"ESC Backspace is Alt-Backspace", "\x1b\x7f", {Alt(kBackspace)}},
    {"ESC Enter is Alt-Enter", "\x1b\r", {Alt(kEnter)}},
    {"ESC Ctrl-A is Ctrl-Alt-A", "\x1b\x01", {Alt(Ctrl(Key(0x1E, 0x01)))}},
    {"ESC Cyrillic is Alt with that key", "\x1b\xd0\xbf", {Alt(kCyrPe)}},
    {"ESC [ alone is Alt-[", "\x1b[", {Alt(Key(0x1A, '['))}},
    {"ESC O alone is Alt-O", "\x1bO", {Alt(Key(0x18, 'O'))}},
    // ESC ESC <sequence> is Alt with that key
    {"ESC ESC F1 is Alt-F1", "\x1b\x1bOP", {Alt(F(1))}},
    {"ESC ESC Ctrl-Up is Ctrl-Alt-Up", "\x1b\x1b[1;5A", {Alt(Ctrl(kUp))}},
    {"ESC ESC linux F2 is Alt-F2", "\x1b\x1b[[B", {Alt(F(2))}},
    {"two Esc presses", "\x1b\x1b", {kEsc, kEsc}},
    {"Esc then Alt-x", "\x1b\x1bx", {kEsc, Alt(kX)}},
    // lone Esc once the wait is over
    {"lone Esc", "\x1b", {kEsc}},
    {"letter then lone Esc", "a\x1b", {kA, kEsc}},
    // UTF-8 to the OEM byte, with the scan code of the key in the Russian layout
    {"Cyrillic pe on the G key", "\xd0\xbf", {kCyrPe}},
    {"Cyrillic capital A on the F key", "\xd0\x90", {kCyrCapitalA}},
    {"Cyrillic capital Zhe on the semicolon key", "\xd0\x96", {kCyrCapitalZhe}},
    {"Cyrillic yo on the backquote key", "\xd1\x91", {kCyrYo}},
    {"box drawing character has no key", "\xe2\x94\x80", {Key(0, 0xC4)}},
    {"character without OEM byte is ignored",
     "\xe2\x82\xac"
     "a",
     {kA}},
    {"broken UTF-8 is dropped",
     "\xd0"
     "a",
     {kA}},
    {"four-byte character is ignored", "\xf0\x9f\x98\x80x", {kX}},
    // plain and control keys
    {"Enter", "\r", {kEnter}},
    {"LF is Ctrl-Enter", "\n", {kCtrlEnter}},
    {"Backspace as DEL and as BS", "\x7f\x08", {kBackspace, kBackspace}},
    {"Tab", "\t", {kTab}},
    {"Shift-Tab", "\x1b[Z", {Shift(Key(0x0F))}},
    {"Ctrl-A Ctrl-Z", "\x01\x1a", {Ctrl(Key(0x1E, 0x01)), Ctrl(Key(0x2C, 0x1A))}},
    {"Ctrl-Space", "\0"s, {Ctrl(Key(0x03))}},
    {"Ctrl-backslash", "\x1c", {Ctrl(Key(0x2B, 0x1C))}},
    {"printables", "aA .1", {kA, Key(0x1E, 'A'), Key(0x39, ' '), Key(0x34, '.'), Key(0x02, '1')}},
    // sequences broken off
    {"sequence broken off by a sequence", "\x1b[1;\x1b[B", {kDown}},
    {"sequence broken off by a Cyrillic letter", "\x1b[1\xd0\xbf", {kCyrPe}},
    {"linux sequence broken off by a sequence", "\x1b[[\x1b[A", {kUp}},
    {"sequence cut off at the end", "\x1b[1;5", {}},
};

class Terminals : public ::testing::TestWithParam<DecoderCase> {};

TEST_P(Terminals, SameKeysHoweverSplit) {
  ExpectSameKeysHoweverSplit(GetParam());
}

INSTANTIATE_TEST_SUITE_P(KeyDecoder, Terminals, ::testing::ValuesIn(kTerminalCases),
                         [](const auto& info) { return TestName(info.param.name); });

class Overlong : public ::testing::TestWithParam<DecoderCase> {};

TEST_P(Overlong, SameKeysHoweverSplit) {
  ExpectSameKeysHoweverSplit(GetParam());
}

INSTANTIATE_TEST_SUITE_P(KeyDecoder, Overlong, ::testing::ValuesIn(kOverlongCases),
                         [](const auto& info) { return TestName(info.param.name); });

// A terminal whose entry spells its keys in forms none of the built-in families knows, and
// two that they do know (which keep their meaning).
const TerminalKeyStrings kOddTerminal = {
    {"kf1", "\x1b[99~"},
    {"kf12", "\x1b[12w"},
    {"kcuu1", "\x1bOX"},
    {"kend", "\x1b[[F"},
    {"kdch1", "\x1b[3;9z"},
    {"kf2", "\x1b[A"},
    {"kf3", "\x1bOw"},
    {"knp", "\x1b[5%z"},
    // No key of ours, a duplicate, a lead byte that no sequence has, a string too short.
    {"kbs", "\x1b[77~"},
    {"kich1", "\x1b[99~"},
    {"khome", "\x01"},
    {"kpp", "\x1b"},
    {"kf0", "\x1b[66~"},
    {"kf13", "\x1b[65~"},
};

const std::vector<DecoderCase> kTerminalKeyCases = {
    {"odd F1 from terminfo", "\x1b[99~", {F(1)}},
    {"odd F12 from terminfo", "\x1b[12w", {kF12}},
    {"odd SS3 Up from terminfo", "\x1bOX", {kUp}},
    {"odd Linux form End from terminfo", "\x1b[[F", {kEnd}},
    {"odd Del with parameters", "\x1b[3;9z", {kDel}},
    {"odd PgDn with an intermediate byte", "\x1b[5%z", {kPgDn}},
    {"terminfo key with the Alt prefix", "\x1b\x1b[99~", {Alt(F(1))}},
    {"terminfo keys between letters", "a\x1b[99~b\x1bOXx", {kA, F(1), kB, kUp, kX}},
    // The families win on the sequences they know.
    {"built-in Up over an entry's F2", "\x1b[A", {kUp}},
    {"built-in keypad 7 over an entry's F3", "\x1bOw", {Key(0x47, '7')}},
    {"built-in F1 still known", "\x1bOP\x1b[11~", {F(1), F(1)}},
    // Unknown to both: still dropped; names that are no key of ours add nothing.
    {"unknown sequence still dropped", "\x1b[98~a", {kA}},
    {"no key of ours", "\x1b[77~\x1b[66~\x1b[65~", {}},
    {"first of two keys on one string", "\x1b[99~", {F(1)}},
    {"a prefix of a key string is no key", "\x1b[9~", {}},
    {"a cursor report is never a key", "\x1b[5;9R", {}},
};

class TerminalKeys : public ::testing::TestWithParam<DecoderCase> {};

TEST_P(TerminalKeys, SameKeysHoweverSplit) {
  ExpectSameKeysHoweverSplit(GetParam(), kOddTerminal);
}

INSTANTIATE_TEST_SUITE_P(KeyDecoder, TerminalKeys, ::testing::ValuesIn(kTerminalKeyCases),
                         [](const auto& info) { return TestName(info.param.name); });

TEST(KeyDecoderTerminalKeys, WithoutTheTableTheOddKeysAreDropped) {
  EXPECT_TRUE(Decode("\x1b[99~\x1bOX\x1b[[F", {}).keys.empty());
  KeyDecoder d;
  d.SetTerminalKeys(kOddTerminal);
  d.SetTerminalKeys({});
  d.Feed("\x1b[99~a");
  d.Expire();
  ASSERT_TRUE(d.HasKey());
  EXPECT_EQ(d.TakeKey(), kA) << "a new table replaces the old one";
  EXPECT_FALSE(d.HasKey());
}

using Action = MouseEvent::Action;

constexpr MouseEvent Mouse(Action action, int button, int column, int row) {
  MouseEvent e;
  e.action = action;
  e.button = button;
  e.column = column;
  e.row = row;
  return e;
}

// The legacy report: "CSI M" and three bytes, each a value plus 32.
std::string Legacy(int code, int column, int row) {
  return "\x1b[M"s + static_cast<char>(code + 32) + static_cast<char>(column + 32) +
         static_cast<char>(row + 32);
}

// Mouse reports come out as mouse events, never as keys, in each of the three forms.
const std::vector<DecoderCase> kMouseCases = {
    // xterm's SGR form
    {"SGR left press", "\x1b[<0;10;20M", {}, {Mouse(Action::kPress, 1, 10, 20)}},
    {"SGR left release", "\x1b[<0;10;20m", {}, {Mouse(Action::kRelease, 1, 10, 20)}},
    {"SGR middle and right press",
     "\x1b[<1;1;1M\x1b[<2;80;25M",
     {},
     {Mouse(Action::kPress, 2, 1, 1), Mouse(Action::kPress, 3, 80, 25)}},
    {"SGR right release", "\x1b[<2;80;25m", {}, {Mouse(Action::kRelease, 3, 80, 25)}},
    {"SGR drag with the left button", "\x1b[<32;11;20M", {}, {Mouse(Action::kDrag, 1, 11, 20)}},
    {"SGR move with no button", "\x1b[<35;12;5M", {}, {Mouse(Action::kMove, 0, 12, 5)}},
    {"SGR wheel up and down",
     "\x1b[<64;5;6M\x1b[<65;5;6M",
     {},
     {Mouse(Action::kWheelUp, 0, 5, 6), Mouse(Action::kWheelDown, 0, 5, 6)}},
    {"SGR wheel left and right",
     "\x1b[<66;5;6M\x1b[<67;5;6M",
     {},
     {Mouse(Action::kWheelLeft, 0, 5, 6), Mouse(Action::kWheelRight, 0, 5, 6)}},
    {"SGR wheel release is dropped", "\x1b[<64;5;6m", {}, {}},
    {"SGR Ctrl-Alt-Shift click",
     "\x1b[<28;3;4M",
     {},
     {Shift(Alt(Ctrl(Mouse(Action::kPress, 1, 3, 4))))}},
    {"SGR Ctrl-wheel", "\x1b[<80;3;4M", {}, {Ctrl(Mouse(Action::kWheelUp, 0, 3, 4))}},
    {"SGR Shift-drag", "\x1b[<36;3;4M", {}, {Shift(Mouse(Action::kDrag, 1, 3, 4))}},
    {"SGR past column 223", "\x1b[<0;300;1000M", {}, {Mouse(Action::kPress, 1, 300, 1000)}},
    {"SGR extra buttons",
     "\x1b[<128;1;2M\x1b[<129;1;2m",
     {},
     {Mouse(Action::kPress, 8, 1, 2), Mouse(Action::kRelease, 9, 1, 2)}},
    {"SGR report with two fields is neither", "\x1b[<0;1Ma", {kA}, {}},
    // urxvt's decimal form, the code still carrying its 32
    {"urxvt left press", "\x1b[32;10;20M", {}, {Mouse(Action::kPress, 1, 10, 20)}},
    {"urxvt wheel down", "\x1b[97;1;1M", {}, {Mouse(Action::kWheelDown, 0, 1, 1)}},
    {"urxvt release", "\x1b[35;300;2M", {}, {Mouse(Action::kRelease, 0, 300, 2)}},
    // the legacy form
    {"legacy left press", Legacy(0, 10, 20), {}, {Mouse(Action::kPress, 1, 10, 20)}},
    {"legacy release names no button", Legacy(3, 10, 20), {}, {Mouse(Action::kRelease, 0, 10, 20)}},
    {"legacy drag", Legacy(32, 11, 20), {}, {Mouse(Action::kDrag, 1, 11, 20)}},
    {"legacy wheel up", Legacy(64, 1, 1), {}, {Mouse(Action::kWheelUp, 0, 1, 1)}},
    {"legacy Ctrl-right press", Legacy(18, 2, 3), {}, {Ctrl(Mouse(Action::kPress, 3, 2, 3))}},
    {"legacy column 223", Legacy(0, 223, 1), {}, {Mouse(Action::kPress, 1, 223, 1)}},
    {"legacy past column 223", "\x1b[M \0!"s, {}, {Mouse(Action::kPress, 1, 0, 1)}},
    {"legacy report then letters",
     Legacy(0, 1, 1) + "ab",
     {kA, kB},
     {Mouse(Action::kPress, 1, 1, 1)}},
    {"legacy report cut off", "\x1b[M !", {}, {}},
    // among keys
    {"report between keys", "a\x1b[<0;1;1M\x1b[A", {kA, kUp}, {Mouse(Action::kPress, 1, 1, 1)}},
};

class Mice : public ::testing::TestWithParam<DecoderCase> {};

TEST_P(Mice, SameEventsHoweverSplit) {
  ExpectSameKeysHoweverSplit(GetParam());
}

INSTANTIATE_TEST_SUITE_P(KeyDecoder, Mice, ::testing::ValuesIn(kMouseCases),
                         [](const auto& info) { return TestName(info.param.name); });

// Keys and mouse reports can be taken in the order they arrived.
TEST(KeyDecoderMouse, ReportsKeepTheirPlaceAmongKeys) {
  const std::string bytes = "a\x1b[<0;1;1M\x1b[<0;1;1mb"s + Legacy(64, 2, 2) + "x";
  const Decoded d = Decode(bytes, {});
  EXPECT_EQ(d.order, "kmmkmk");
  EXPECT_EQ(d.keys, (std::vector<KeyEvent>{kA, kB, kX}));
}

TEST(KeyDecoderMouse, OnlyTheNewestReportsAreKept) {
  KeyDecoder d;
  for (std::size_t i = 1; i <= KeyDecoder::kMouseQueueSize + 5; ++i) {
    d.Feed("\x1b[<35;" + std::to_string(i) + ";1M");
  }
  d.Feed("a");
  std::size_t count = 0;
  int first = 0;
  while (d.HasMouse()) {
    const MouseEvent e = d.TakeMouse();
    if (count++ == 0) first = e.column;
  }
  EXPECT_EQ(count, KeyDecoder::kMouseQueueSize);
  EXPECT_EQ(first, 6);
  ASSERT_TRUE(d.HasKey());
  EXPECT_EQ(d.TakeKey(), kA);
  d.Feed("\x1b[<0;1;1M");
  d.Clear();
  EXPECT_FALSE(d.HasMouse());
}

// Until the program asks for the mouse, a report that comes anyway (a program before us left
// reporting on) is ignored: the key after it is the next key.
TEST(KeyDecoderMouse, GetKeyIgnoresReports) {
  MemoryConsole& con = UseMemoryBackend();
  con.PushBytes("\x1b[<0;5;5M" + Legacy(0, 33, 1) + "\x1b[32;1;1M" + "a");
  EXPECT_EQ(GetKey(), 0x1E61);
  EXPECT_EQ(GetKey(), kKeyEsc);
  EXPECT_EQ(con.EndOfScriptKeys(), 1);
}

// Esc and the start of a sequence wait for the rest only as long as the Esc delay; once the
// wait is over, Esc stands alone and what follows is typed text.
TEST(KeyDecoderWait, EscAloneOnceTheWaitIsOver) {
  KeyDecoder d;
  d.SetEscDelay(40);
  EXPECT_EQ(d.EscDelay(), 40);
  d.Feed("\x1b");
  EXPECT_TRUE(d.Waiting());
  EXPECT_FALSE(d.HasKey());
  EXPECT_EQ(d.WaitLimitMs(), 40);
  d.Expire();
  EXPECT_FALSE(d.Waiting());
  d.Feed("[A");
  std::vector<KeyEvent> keys;
  while (d.HasKey()) keys.push_back(d.TakeKey());
  EXPECT_EQ(keys, (std::vector<KeyEvent>{kEsc, Key(0x1A, '['), Key(0x1E, 'A')}));
}

TEST(KeyDecoderWait, DeeperIntoASequenceTheWaitIsLonger) {
  KeyDecoder d;
  d.SetEscDelay(10);
  d.Feed("\x1b[");
  EXPECT_EQ(d.WaitLimitMs(), 10);  // still Alt-[ typed by hand
  d.Feed("1;");
  EXPECT_EQ(d.WaitLimitMs(), 100);  // only a slow line stops here
  d.SetEscDelay(300);
  EXPECT_EQ(d.WaitLimitMs(), 300);
  d.Feed("5A");
  EXPECT_FALSE(d.Waiting());
  ASSERT_NE(d.PeekKey(), nullptr);
  EXPECT_EQ(*d.PeekKey(), Ctrl(kUp));
  EXPECT_EQ(d.TakeKey(), Ctrl(kUp));
  EXPECT_EQ(d.PeekKey(), nullptr);
}

TEST(KeyDecoderWait, ClearForgetsKeysAndTheHalfSequence) {
  KeyDecoder d;
  d.Feed("ab\x1b[1;");
  d.Clear();
  EXPECT_FALSE(d.HasKey());
  EXPECT_FALSE(d.Waiting());
  d.Feed("5A");  // the rest of the forgotten sequence is typed text now
  ASSERT_TRUE(d.HasKey());
  EXPECT_EQ(d.TakeKey(), Key(0x06, '5'));
}

// The Linux console's sequences carry no modifiers; the console's shift state supplies them,
// and only for keys whose sequence has none of its own.
int g_shift_state = 0;
int ShiftState() {
  return g_shift_state;
}

TEST(KeyDecoderShiftState, LinuxConsoleModifiersFromTheShiftState) {
  struct Case {
    const char* name;
    int state;  // bit 0 Shift, bit 2 Ctrl, bit 3 Alt; -1 unknown
    const char* bytes;
    KeyEvent want;
  };
  const Case cases[] = {
      {"Ctrl-Up", 4, "\x1b[A", Ctrl(kUp)},
      {"Alt-F1", 8, "\x1b[[A", Alt(F(1))},
      {"Shift-F1 sent as F11", 1, "\x1b[23~", Shift(F(1))},
      {"Shift-F2 sent as F12", 1, "\x1b[24~", Shift(F(2))},
      {"F11 without Shift", 0, "\x1b[23~", kF11},
      {"unknown state", -1, "\x1b[A", kUp},
      {"the sequence's own modifier wins", 4, "\x1b[1;2A", Shift(kUp)},
      {"letters keep their code", 4, "a", kA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_shift_state = c.state;
    KeyDecoder d;
    d.SetShiftStateSource(ShiftState);
    d.Feed(c.bytes);
    ASSERT_TRUE(d.HasKey());
    EXPECT_EQ(d.TakeKey(), c.want);
    EXPECT_FALSE(d.HasKey());
  }
}

// A long sequence still waiting keeps the decoder waiting; once its time is up, what is typed
// next is a key again, not the rest of the sequence.
TEST(KeyDecoderOverlong, WaitsThenLetsTheNextKeyThrough) {
  KeyDecoder d;
  d.Feed("\x1b["s + kDigits50);
  EXPECT_TRUE(d.Waiting());
  EXPECT_FALSE(d.HasKey());
  d.Expire();
  EXPECT_FALSE(d.Waiting());
  d.Feed("a");
  ASSERT_TRUE(d.HasKey());
  EXPECT_EQ(d.TakeKey(), kA);
}

}  // namespace
}  // namespace kelmo
