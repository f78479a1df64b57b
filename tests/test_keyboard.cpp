/*
 * Checks how terminal bytes become DOS key codes and how keys are queued, waited for and handed
 * out. UseMemoryBackend() replaces the terminal with a script of bytes, keys and idle reads, which
 * GetKey() then consumes in order. Once the script is used up, GetKey() answers Esc and
 * EndOfScriptKeys() counts it, so a test can tell that Esc from a real one. Idle clients
 * registered along the way are called during waits and when keys arrive.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/backend.h"
#include "console/key_decoder.h"
#include "console/keyboard.h"

namespace kelmo {
namespace {

// A key code has the scan code in its high byte and the character in its low byte: 0x1E61 is scan
// 1E with 'a' (61), while 0x8400 is a key without a character. Strings in reads arrive one at a
// time, so two of them can split one key.
struct DecodeCase {
  const char* name;
  std::vector<std::string> reads;  // one entry per read of the terminal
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
    {"xterm F11 F12", {"\x1b[23~\x1b[24~"}, {0x8500, 0x8600}},
    {"xterm Shift-F1", {"\x1b[1;2P"}, {0x5400}},
    {"xterm Shift-F5", {"\x1b[15;2~"}, {0x5800}},
    {"xterm Ctrl-F1", {"\x1b[1;5P"}, {0x5E00}},
    {"xterm Ctrl-F10", {"\x1b[21;5~"}, {0x6700}},
    {"xterm Alt-F1", {"\x1b[1;3P"}, {0x6800}},
    {"xterm Ctrl-Alt-F1", {"\x1b[1;7P"}, {0x6800}},
    {"xterm Ctrl-Up", {"\x1b[1;5A"}, {0x8400}},
    {"xterm Ctrl-PgUp", {"\x1b[5;5~"}, {0x8400}},
    {"xterm Ctrl-Down", {"\x1b[1;5B"}, {0x7600}},
    {"xterm Ctrl-PgDn", {"\x1b[6;5~"}, {0x7600}},
    {"xterm Ctrl-Left Right", {"\x1b[1;5D\x1b[1;5C"}, {0x7300, 0x7400}},
    {"xterm Ctrl-Home End", {"\x1b[1;5H\x1b[1;5F"}, {0x7700, 0x7500}},
    {"xterm Ins Del", {"\x1b[2~\x1b[3~"}, {kKeyIns, kKeyDel}},
    {"xterm Shift-Ins Ctrl-Del", {"\x1b[2;2~\x1b[3;5~"}, {0x0500, 0x0600}},
    {"xterm PgUp PgDn", {"\x1b[5~\x1b[6~"}, {kKeyPgUp, kKeyPgDn}},
    {"Shift-Tab", {"\x1b[Z"}, {0x0F00}},
    {"keypad Enter", {"\x1bOM"}, {kKeyEnter}},
    {"focus report is no key", {"\x1b[Ia"}, {0x1E61}},
    {"CSI u Ctrl-Enter", {"\x1b[13;5u"}, {0x1C0A}},
    // Konsole
    {"Konsole Shift-F1", {"\x1bO2P"}, {0x5400}},
    {"Konsole Ctrl-F2", {"\x1bO5Q"}, {0x5F00}},
    // Linux console
    {"linux F1 F5", {"\x1b[[A\x1b[[E"}, {kKeyF1, kKeyF5}},
    {"linux Shift-F3", {"\x1b[25~"}, {0x5600}},
    {"linux Home End", {"\x1b[1~\x1b[4~"}, {kKeyHome, kKeyEnd}},
    // rxvt
    {"rxvt F1", {"\x1b[11~"}, {kKeyF1}},
    {"rxvt Ctrl-F1", {"\x1b[11^"}, {0x5E00}},
    {"rxvt Ctrl-Up", {"\x1bOa"}, {0x8400}},
    {"rxvt Ctrl-PgUp", {"\x1b[5^"}, {0x8400}},
    {"rxvt Shift-Del", {"\x1b[3$"}, {0x0700}},
    {"rxvt Home End", {"\x1b[7~\x1b[8~"}, {kKeyHome, kKeyEnd}},
    // Alt by Esc prefix
    {"Alt-A",
     {"\x1b"
      "a"},
     {0x1E00}},
    {"Alt-Q", {"\x1bq"}, {0x1000}},
    {"Alt-equals", {"\x1b="}, {0x8300}},
    {"Alt-minus", {"\x1b-"}, {0x8200}},
    {"Alt-1 Alt-0",
     {"\x1b"
      "1",
      "\x1b"
      "0"},
     {0x7800, 0x8100}},
    {"Alt-Space", {"\x1b "}, {0x0200}},
    {"Alt-Backspace", {"\x1b\x7f"}, {0x0800}},
    {"Esc Esc sequence is Alt-key", {"\x1b\x1bOP"}, {0x6800}},
    {"Alt with Cyrillic letter", {"\x1b\xd0\xbf"}, {0x2200}},
    // plain keys
    {"Enter", {"\r"}, {kKeyEnter}},
    {"LF is Ctrl-Enter", {"\n"}, {kKeyCtrlEnter}},
    {"Backspace both forms", {"\x7f\x08"}, {kKeyBackspace, kKeyBackspace}},
    {"Tab", {"\t"}, {kKeyTab}},
    {"Ctrl-letters", {"\x01\x19"}, {0x1E01, 0x1519}},
    {"printables", {"aA .1"}, {0x1E61, 0x1E41, 0x3920, 0x342E, 0x0231}},
    {"Cyrillic by Russian layout", {"\xd0\xbf\xd0\x96"}, {0x22AF, 0x2786}},
    {"character without OEM byte ignored",
     {"\xe2\x82\xac"
      "a"},
     {0x1E61}},
    // reads that split a key
    {"lone Esc", {"\x1b"}, {kKeyEsc}},
    {"split CSI", {"\x1b[1;", "5A"}, {0x8400}},
    {"split after Esc", {"\x1b", "[A"}, {kKeyUp}},
    {"split UTF-8", {"\xd0", "\xbf"}, {0x22AF}},
};

TEST(KeyDecoding, TerminalFamilies) {
  for (const DecodeCase& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    // Starts each case with a new script, so leftovers of a failed case cannot spill into the
    // next.
    MemoryConsole& con = UseMemoryBackend();
    for (const std::string& r : c.reads) con.PushBytes(r);
    for (KeyCode want : c.keys) {
      EXPECT_EQ(GetKey(), want) << std::hex << "want 0x" << want;
      EXPECT_EQ(LastKey(), want);
    }
    // The count must still be zero here, or one of the wanted keys was just the Esc of a used-up
    // script. This matters most for the "lone Esc" case, where both look alike.
    EXPECT_EQ(con.EndOfScriptKeys(), 0) << "fewer keys than expected";
    // One more call must run off the end of the script. A surplus key would be returned here
    // instead, and the count would stay at 0.
    EXPECT_EQ(GetKey(), kKeyEsc);
    EXPECT_EQ(con.EndOfScriptKeys(), 1) << "more keys than expected";
  }
}

TEST(KeyDecoding, EscFollowedLaterByALetterIsTwoKeys) {
  MemoryConsole& con = UseMemoryBackend();
  con.PushBytes("\x1b");
  // The idle read lets the wait after Esc expire, so Esc stands alone. Without such a pause the
  // bytes join, as in the "split after Esc" case above.
  con.PushIdle(1);
  con.PushBytes("x");
  EXPECT_EQ(GetKey(), kKeyEsc);
  EXPECT_EQ(GetKey(), 0x2D78);
  EXPECT_EQ(con.EndOfScriptKeys(), 0);
}

// The variable is read again on every call. A value that is not a number is treated like an unset
// one: both give 25.
TEST(KeyDecoding, EscDelayFromEnvironment) {
  ::setenv("ESCDELAY", "250", 1);
  EXPECT_EQ(EscDelayFromEnv(), 250);
  ::setenv("ESCDELAY", "junk", 1);
  EXPECT_EQ(EscDelayFromEnv(), 25);
  ::unsetenv("ESCDELAY");
  EXPECT_EQ(EscDelayFromEnv(), 25);
}

TEST(ModifierTables, AppliedInOrderShiftCtrlAlt) {
  // The event fields are scan code, character, then the Shift, Ctrl and Alt flags. When several
  // flags are set the later table wins, so Alt beats Ctrl and Ctrl beats Shift. Some keys share a
  // result: Ctrl-Up and Ctrl-PgUp both give 0x8400 and cannot be told apart afterwards. A key with
  // no entry keeps scan and character, as Shift-A does with 0x1E41.
  struct Case {
    KeyEvent event;
    KeyCode want;
  };
  const Case cases[] = {
      {{0x3B, 0, false, false, false}, 0x3B00},    // F1
      {{0x3B, 0, true, false, false}, 0x5400},     // Shift-F1
      {{0x3B, 0, false, true, true}, 0x6800},      // Ctrl-Alt-F1: the Alt table wins
      {{0x3B, 0, true, true, false}, 0x5E00},      // Shift-Ctrl-F1: Ctrl overrides Shift
      {{0x48, 0, false, true, false}, 0x8400},     // Ctrl-Up
      {{0x49, 0, false, true, false}, 0x8400},     // Ctrl-PgUp
      {{0x50, 0, false, true, false}, 0x7600},     // Ctrl-Down
      {{0x51, 0, false, true, false}, 0x7600},     // Ctrl-PgDn
      {{0x37, '*', false, true, false}, 0x7200},   // Ctrl-keypad *
      {{0x1E, 'a', false, false, true}, 0x1E00},   // Alt-A
      {{0x0D, '=', false, false, true}, 0x8300},   // Alt-=
      {{0x0F, 0x09, true, false, false}, 0x0F00},  // Shift-Tab
      {{0x53, 0, true, false, false}, 0x0700},     // Shift-Del
      {{0x1E, 'A', true, false, false}, 0x1E41},   // Shift-A keeps its code
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ApplyModifierTables(c.event), c.want) << std::hex << c.want;
  }
}

TEST(KeyQueue, PutKeyComesFirstUnchangedAndOnKeyRuns) {
  MemoryConsole& con = UseMemoryBackend();
  // The lambda captures nothing, so its counter has to be static. The client is registered by
  // address, and static storage keeps that address valid after the test returns. Both are reset by
  // hand because they keep their values if the test is repeated.
  static int keys_seen;
  keys_seen = 0;
  static IdleClient client;
  client = IdleClient{};
  client.on_key = [](IdleClient&) { ++keys_seen; };
  RegisterIdleClient(&client);
  con.PushBytes("a");
  // This key is put after the byte "a" was scripted, yet comes out before it, with its code
  // untouched by any table.
  PutKey(0x1234);
  EXPECT_TRUE(KeyAvailable());
  EXPECT_EQ(GetKey(), 0x1234);
  EXPECT_EQ(GetKey(), 0x1E61);
  // The callback runs for the key put back as well as for the one read from the terminal.
  EXPECT_EQ(keys_seen, 2);
}

// The queue holds 50 keys. The newest one is dropped when it is full, so the first 50 keep their
// order and nothing is overwritten.
TEST(KeyQueue, FiftyFirstKeyIsLost) {
  UseMemoryBackend();
  for (int i = 1; i <= 51; ++i) PutKey(static_cast<KeyCode>(i));
  for (int i = 1; i <= 50; ++i) ASSERT_EQ(GetKey(), i);
  EXPECT_FALSE(KeyAvailable());
}

TEST(KeyWaitingAndReadKeyByte, ExtendedKeyGivesZeroThenScan) {
  MemoryConsole& con = UseMemoryBackend();
  EXPECT_FALSE(KeyWaiting());
  // Up followed by 'z'. Up has no character, so it takes two calls, 0 and then scan code 0x48,
  // while 'z' takes one.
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
  con.PushIdle(3);
  con.PushKey(kKeyF2);
  EXPECT_EQ(GetKey(), kKeyF2);
  // The start callback runs once for the whole wait, the idle callback once for each of the three
  // empty reads.
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(idles, 3);

  // With an interval of 100 one pass sleeps 100 div 4 at most 50: 12 ms.
  const std::uint64_t before = MonotonicMs();
  // A pass can also be run directly, outside any wait for a key, and it calls the clients just the
  // same.
  RunIdlePass();
  EXPECT_EQ(MonotonicMs() - before, 12u);
  EXPECT_EQ(idles, 4);
}

TEST(IdleClients, TwentySlotsOnly) {
  UseMemoryBackend();
  static int calls;
  calls = 0;
  // One more client than there are slots. All of them raise the same counter, so a total of 20
  // shows that one was left out.
  static IdleClient clients[21];
  for (IdleClient& c : clients) {
    c = IdleClient{};
    c.on_idle = [](IdleClient&) { ++calls; };
    RegisterIdleClient(&c);
  }
  RunIdlePass();
  EXPECT_EQ(calls, 20);
}

// Both functions go by the position of a key, so a Cyrillic byte gives the result of the Latin
// letter on the same key, in either case. A character with no Alt code gives 0 from AltKeyOf,
// while LatinOf returns it unchanged.
TEST(HotKeys, AltKeyOfAndLatinOf) {
  EXPECT_EQ(AltKeyOf('g'), 0x2200);
  EXPECT_EQ(AltKeyOf('G'), 0x2200);
  EXPECT_EQ(AltKeyOf(0x8F), 0x2200);  // Cyrillic Pe on the G key
  EXPECT_EQ(AltKeyOf(0xAF), 0x2200);  // its lower case
  EXPECT_EQ(AltKeyOf('Q'), 0x1000);
  EXPECT_EQ(AltKeyOf('A'), 0x1E00);
  EXPECT_EQ(AltKeyOf('M'), 0x3200);
  EXPECT_EQ(AltKeyOf('1'), 0x7800);
  EXPECT_EQ(AltKeyOf('0'), 0x8100);
  EXPECT_EQ(AltKeyOf('='), 0x8300);
  // 0xF0 has the same code as Alt-Space in the decoding table above.
  EXPECT_EQ(AltKeyOf(0xF0), 0x0200);
  EXPECT_EQ(AltKeyOf('#'), 0);
  EXPECT_EQ(AltKeyOf(0), 0);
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
  // The two Esc answers are counted over the whole script, and neither the late keys nor the idle
  // reads add to them.
  EXPECT_EQ(con.EndOfScriptKeys(), 2);
  // The body runs in a child process, so the abort and the new backend do not touch this one. The
  // abort is what stops code that keeps asking for keys and never gives up on Esc.
  EXPECT_DEATH(
      {
        UseMemoryBackend();
        for (;;) GetKey();
      },
      "key script is used up");
}

}  // namespace
}  // namespace kelmo
