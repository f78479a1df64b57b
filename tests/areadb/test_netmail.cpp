/*
 * Checks the netmail that tells linked nodes about an area, from date text and header bytes to
 * numbered .msg files and the report shown afterwards. Free helpers build the expected bytes,
 * which the formatting tests compare with BuildStoredMessage directly and the NetmailTest cases
 * compare with files that NotifyLinks or SendNotification wrote to a scratch outbound directory.
 * The fixture swaps the outbound path and node list of the process-wide area database and also
 * changes the working directory, the message counter and the create hook, so SetUp and TearDown
 * have to stay in step. The last test runs crashmail over the written messages and decodes the
 * packets it produces.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "areadb/database.h"
#include "areadb/netmail.h"
#include "base/collection.h"
#include "support/test_support.h"

namespace kelmo {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// Low byte first, whatever the host's byte order: 0x0180 becomes the bytes 80 01.
std::string Word(std::uint16_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// Cuts as well as pads. A value of exactly the field width, or longer, ends up with no NUL at all,
// which is what the full-width tests rely on.
std::string Padded(std::string_view s, std::size_t width) {
  std::string out(s.substr(0, width));
  out.resize(width, '\0');
  return out;
}

struct Addr {
  std::uint16_t zone, net, node, point;
};

// The stored-message header laid out field by field from the FTS-0001 table.
std::string ExpectedHeader(std::string_view subject, std::string_view date, Addr from, Addr to) {
  // The text fields take 36 + 36 + 72 + 20 = 164 bytes and the thirteen words 26 more, so the
  // header is 190 bytes; the tests use that number as the offset of the first kludge line.
  std::string h;
  h += Padded("Kelmo-Editor", 36);
  h += Padded("FileFix", 36);
  h += Padded(subject, 72);
  h += Padded(date, 20);
  h += Word(0);  // times read
  // The order of the two ends is not uniform: the destination comes first for node, zone and
  // point, but the origin comes first for net.
  h += Word(to.node);
  h += Word(from.node);
  h += Word(0);  // cost
  h += Word(from.net);
  h += Word(to.net);
  h += Word(to.zone);
  h += Word(from.zone);
  h += Word(to.point);
  h += Word(from.point);
  h += Word(0);  // reply to
  h += Word(0x0180);
  h += Word(0);  // next reply
  return h;
}

// Each kludge line starts with byte 01 and ends with a carriage return. The caller passes the
// point lines in the order they are expected, between INTL and FLAGS.
std::string Kludges(std::string_view intl, std::initializer_list<std::string_view> points = {}) {
  std::string k = "\x01INTL " + std::string(intl) + "\r";
  for (std::string_view p : points) k += "\x01" + std::string(p) + "\r";
  // The literal is split after the escape because F is a hex digit: written in one piece, the
  // compiler would read \x01F as the single byte 1F.
  k += "\x01"
       "FLAGS DIR\r\x01PID Kelmo-Ed for Linux\r";
  return k;
}

// The closing NUL is appended as a char, since a NUL inside a string literal would end the text
// before it was added. It terminates the message text in the file.
std::string Body(std::string_view area) {
  return "-" + std::string(area) + "\r" + '\0';
}

// The iterator pair keeps embedded NULs, so header padding takes part in the comparison.
std::string AsString(const std::vector<unsigned char>& v) {
  return std::string(v.begin(), v.end());
}

std::string Cwd() {
  return fs::current_path().string();
}

TEST(FormatMessageDateTest, TwoDigitFieldsAndEnglishMonths) {
  struct Case {
    int year, mon, mday, hour, min, sec;
    const char* want;
  };
  const Case cases[] = {
      {1997, 0, 7, 13, 5, 9, "07 Jan 97  13:05:09"},
      {2000, 11, 31, 23, 59, 59, "31 Dec 00  23:59:59"},
      {2024, 1, 29, 0, 0, 0, "29 Feb 24  00:00:00"},
      {2109, 8, 1, 9, 10, 11, "01 Sep 09  09:10:11"},
  };
  // The year is reduced to its last two digits, so 2109 prints as 09, just as 2009 would. Months
  // count from 0 in std::tm, hence 11 for December.
  for (const Case& c : cases) {
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.mon;
    tm.tm_mday = c.mday;
    tm.tm_hour = c.hour;
    tm.tm_min = c.min;
    tm.tm_sec = c.sec;
    EXPECT_EQ(FormatMessageDate(tm), c.want);
  }
  // Without an argument the text depends on the clock, so only its length is checked: 19
  // characters leave one byte for the NUL in the 20-byte date field.
  EXPECT_EQ(FormatMessageDate().size(), 19u);
}

TEST(BuildStoredMessageTest, KludgesFollowThePointsAndZones) {
  struct Case {
    const char* name;
    Addr from, to;
    std::string kludges;
  };
  // A point line appears only for a nonzero point, and zone 0 drops the "zone:" prefix from that
  // address alone: origin zone 0 with destination zone 9 gives "9:999/12 999/1". The value 65535
  // covers the top of the 16-bit range.
  const Case cases[] = {
      {"no points", {9, 999, 1, 0}, {9, 999, 12, 0}, Kludges("9:999/12 9:999/1")},
      {"destination point only",
       {2, 5020, 1, 0},
       {2, 5020, 100, 3},
       Kludges("2:5020/100 2:5020/1", {"TOPT 3"})},
      {"origin point only",
       {2, 5020, 1, 7},
       {2, 5020, 100, 0},
       Kludges("2:5020/100 2:5020/1", {"FMPT 7"})},
      {"both points, FMPT first",
       {1, 2, 3, 65535},
       {4, 5, 6, 10},
       Kludges("4:5/6 1:2/3", {"FMPT 65535", "TOPT 10"})},
      {"origin zone 0", {0, 999, 1, 0}, {9, 999, 12, 0}, Kludges("9:999/12 999/1")},
      {"both zones 0", {0, 10, 1, 0}, {0, 10, 2, 0}, Kludges("10/2 10/1")},
  };
  const std::string date = "07 Jan 97  13:05:09";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageDescriptor d;
    d.from_name = "Kelmo-Editor";
    d.to_name = "FileFix";
    d.subject = "SECRET";
    d.origin = {c.from.zone, c.from.net, c.from.node, c.from.point};
    d.destination = {c.to.zone, c.to.net, c.to.node, c.to.point};
    const std::string block = AsString(BuildStoredMessage(d, kNetmailProgramId, date));
    EXPECT_EQ(block, ExpectedHeader("SECRET", date, c.from, c.to) + c.kludges);
    // BuildStoredMessage also fills in d.length. It counts the header and the kludge lines, while
    // the body text is not part of this block.
    EXPECT_EQ(d.length, 190 + c.kludges.size());
  }
}

TEST(BuildStoredMessageTest, HeaderBytesAtTheirOffsets) {
  // Written out independently of the field helper above, so an offset slip in both shows.
  MessageDescriptor d;
  d.from_name = "Kelmo-Editor";
  d.to_name = "FileFix";
  d.subject = "PW";
  // All sixteen bytes of the two addresses differ, so swapped fields or a swapped byte order
  // cannot cancel out.
  d.origin = {0x0102, 0x0304, 0x0506, 0x0708};
  d.destination = {0x1112, 0x1314, 0x1516, 0x1718};
  const std::string b = AsString(BuildStoredMessage(d, "X", "01 Feb 03  04:05:06"));
  ASSERT_GE(b.size(), 190u);
  // The explicit length keeps the trailing NUL in the expected string; without it the literal
  // would stop before the NUL and the terminator would go unchecked.
  EXPECT_EQ(b.substr(0, 13), std::string("Kelmo-Editor\0", 13));
  EXPECT_EQ(b.substr(36, 8), std::string("FileFix\0", 8));
  EXPECT_EQ(b.substr(72, 3), std::string("PW\0", 3));
  EXPECT_EQ(b.substr(144, 20), std::string("01 Feb 03  04:05:06\0", 20));
  // The words start where the text fields end, at 36 + 36 + 72 + 20 = 164, and fill the rest of
  // the 190-byte header.
  const std::string words = b.substr(164, 26);
  EXPECT_EQ(words, std::string("\x00\x00"   // times read
                               "\x16\x15"   // destination node
                               "\x06\x05"   // origin node
                               "\x00\x00"   // cost
                               "\x04\x03"   // origin net
                               "\x14\x13"   // destination net
                               "\x12\x11"   // destination zone
                               "\x02\x01"   // origin zone
                               "\x18\x17"   // destination point
                               "\x08\x07"   // origin point
                               "\x00\x00"   // reply to
                               "\x80\x01"   // attribute
                               "\x00\x00",  // next reply
                               26));
  // The same numbers in decimal: 0x1112 is 4370, 0x1314 is 4884 and 0x1516 is 5398, with the
  // destination first in INTL. The program id passed above, "X", reappears in the PID line.
  EXPECT_EQ(b.substr(190),
            "\x01INTL 4370:4884/5398 258:772/1286\r\x01"
            "FMPT 1800\r\x01TOPT 5912\r"
            "\x01"
            "FLAGS DIR\r\x01PID X\r");
}

// The sender is four characters too long and is cut to 36; the other two fit their fields exactly.
TEST(BuildStoredMessageTest, FullWidthFieldsHaveNoTerminator) {
  MessageDescriptor d;
  d.from_name = std::string(40, 'f');
  d.to_name = std::string(36, 't');
  d.subject = std::string(72, 's');
  const std::string b = AsString(BuildStoredMessage(d, kNetmailProgramId, "01 Feb 03  04:05:06"));
  EXPECT_EQ(b.substr(0, 36), std::string(36, 'f'));
  EXPECT_EQ(b.substr(36, 36), std::string(36, 't'));
  EXPECT_EQ(b.substr(72, 72), std::string(72, 's'));
  // The first digit of the date right behind the subject shows that the 72 characters neither
  // spilled over nor pushed the next field along.
  EXPECT_EQ(b[144], '0');
}

// An outbound directory, a node list and a fresh message counter; the database state and
// the working directory are put back afterwards.
class NetmailTest : public ::testing::Test {
 protected:
  // The old node list is moved out, not copied, so TearDown has to move it back. With the counter
  // reset and an empty directory, the first message of a test is 1.msg.
  void SetUp() override {
    saved_cwd_ = Cwd();
    saved_out_ = TheAreaDatabase().mail_out_dir;
    saved_nodes_ = std::move(TheAreaDatabase().node_list);
    TheAreaDatabase().node_list = StringCollection::Create(200, 100);
    ASSERT_NE(TheAreaDatabase().node_list, nullptr);
    outbound_ = work_.File("outbound");
    fs::create_directory(outbound_);
    fs::current_path(work_.path());
    TheAreaDatabase().mail_out_dir = outbound_;
    ResetMessageCounterForTesting();
    SetBeforeCreateHookForTesting({});
  }
  void TearDown() override {
    // A test's hook captures its local variables by reference, and those are gone once the test
    // body has returned, so the hook must not survive it.
    SetBeforeCreateHookForTesting({});
    // The scratch directory is a member and still exists here, because members are destroyed after
    // TearDown; the process leaves it before that happens.
    fs::current_path(saved_cwd_);
    TheAreaDatabase().mail_out_dir = saved_out_;
    TheAreaDatabase().node_list = std::move(saved_nodes_);
  }

  // An entry is a full address with zone and point, one blank, then the password. Nothing after
  // the blank means an entry without a password.
  void AddNodes(std::initializer_list<std::string_view> entries) {
    for (std::string_view e : entries) ASSERT_TRUE(TheAreaDatabase().node_list->AppendText(e));
  }

  // Each list element fills the next slot, and an empty string uses up its slot. One element may
  // hold several links separated by blanks. The lists must not be longer than the slot arrays, as
  // the index is not checked.
  std::unique_ptr<AreaRecord> Area(std::string_view name, std::string_view aka,
                                   std::initializer_list<std::string_view> uplinks,
                                   std::initializer_list<std::string_view> downlinks) {
    AreaFields f;
    f.aka = aka;
    int i = 0;
    for (std::string_view u : uplinks) f.uplinks[i++] = u;
    i = 0;
    for (std::string_view d : downlinks) f.downlinks[i++] = d;
    auto area = AreaRecord::Create(name, f, nullptr);
    EXPECT_NE(area, nullptr);
    return area;
  }

  // A set makes the comparison independent of the order in which the directory is read.
  std::set<std::string> OutboundNames() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(outbound_)) names.insert(e.path().filename());
    return names;
  }

  std::string Message(const std::string& name) const {
    return test::ReadFile(outbound_ + "/" + name);
  }

  // The message with its date field checked and blanked: a moment during the test.
  std::string WithoutDate(std::string message) const {
    EXPECT_GE(message.size(), 190u);
    // EXPECT_GE lets the function go on, and substr and replace would throw on a message shorter
    // than their start offset.
    if (message.size() < 190) return message;
    const std::string date = message.substr(144, 20);
    std::set<std::string> moments;
    // Accepts each second from the fixture's construction until now, so a test that runs across a
    // tick of the clock still passes. The header carries local time.
    for (std::time_t t = started_; t <= std::time(nullptr); ++t) {
      std::tm tm{};
      localtime_r(&t, &tm);
      moments.insert(FormatMessageDate(tm).str() + '\0');
    }
    EXPECT_TRUE(moments.count(date)) << "date field: " << date;
    // Expected puts the same twenty D characters into the date field, so the rest of the message
    // can be compared as a whole.
    message.replace(144, 20, 20, 'D');
    return message;
  }

  // Matches what WithoutDate returns, not the raw file. A password beyond 72 characters is cut to
  // the width of the subject field.
  static std::string Expected(std::string_view password, Addr from, Addr to,
                              const std::string& kludges, std::string_view area) {
    return ExpectedHeader(password.substr(0, 72), std::string(20, 'D'), from, to) + kludges +
           Body(area);
  }

  // Set when the fixture object is built, and so before the test can write a message.
  std::time_t started_ = std::time(nullptr);
  ScratchDir work_;
  std::string outbound_;

 private:
  std::string saved_cwd_;
  Text saved_out_;
  std::unique_ptr<StringCollection> saved_nodes_;
};

// Stands in for the dialog: checks its wording, counts the call and returns a fixed key. The
// counter is held by pointer and must outlive the returned function.
AskQuestionFn Answer(char answer, int* asked) {
  return [answer, asked](std::string_view title, std::span<const std::string_view> lines) {
    ++*asked;
    EXPECT_EQ(title, " Send information? ");
    EXPECT_EQ(lines.size(), 2u);
    // The size check above does not stop the function, so the indexing needs a guard of its own.
    if (lines.size() == 2) {
      EXPECT_EQ(lines[0], "Send unsubscription information for uplinks/downlinks?");
      EXPECT_EQ(lines[1], "Send?");
    }
    return answer;
  };
}

// A bare "12" takes its zone and net from the area's AKA 9:999/1 and its point defaults to 0,
// giving 9:999/12.0. The uplink and the downlink are then the same address, and only the first one
// yields a message.
TEST_F(NetmailTest, SameNodeAsUplinkAndDownlinkGetsOneMessage) {
  AddNodes({"9:999/12.0 Secret"});
  const auto area = Area("FILEAREA", "9:999/1", {"12"}, {"12"});
  int asked = 0;
  EXPECT_TRUE(NotifyLinks(*area, Answer('Y', &asked)));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(OutboundNames(), std::set<std::string>{"1.msg"});
  EXPECT_EQ(WithoutDate(Message("1.msg")), Expected("Secret", {9, 999, 1, 0}, {9, 999, 12, 0},
                                                    Kludges("9:999/12 9:999/1"), "FILEAREA"));
  // NotifyLinks must leave the working directory where it found it.
  EXPECT_EQ(Cwd(), work_.path());
}

TEST_F(NetmailTest, EveryDistinctLinkWithAPasswordInCollectionOrder) {
  AddNodes({"2:5020/100.0 UPPW", "9:999/12.0 ", "2:5020/200.3 PointPw", "2:5020/300.0 DownPw"});
  // 12 has an entry without password and 2:5020/77 none at all: both are skipped.
  const auto area =
      Area("AREA.X", "2:5020/1", {"100 2:5020/77", "", "12"}, {"", "300 5020/200.3", "100"});
  int asked = 0;
  EXPECT_TRUE(NotifyLinks(*area, Answer('Y', &asked)));
  // Uplinks come before downlinks, each in slot order: 100 becomes 1.msg, 300 becomes 2.msg and
  // 5020/200.3, which lacks only the zone, becomes 3.msg. The second 100 is a duplicate. The order
  // of the node list plays no part, as PointPw stands before DownPw there.
  EXPECT_EQ(OutboundNames(), (std::set<std::string>{"1.msg", "2.msg", "3.msg"}));
  const Addr from{2, 5020, 1, 0};
  EXPECT_EQ(WithoutDate(Message("1.msg")),
            Expected("UPPW", from, {2, 5020, 100, 0}, Kludges("2:5020/100 2:5020/1"), "AREA.X"));
  EXPECT_EQ(WithoutDate(Message("2.msg")),
            Expected("DownPw", from, {2, 5020, 300, 0}, Kludges("2:5020/300 2:5020/1"), "AREA.X"));
  EXPECT_EQ(WithoutDate(Message("3.msg")),
            Expected("PointPw", from, {2, 5020, 200, 3}, Kludges("2:5020/200 2:5020/1", {"TOPT 3"}),
                     "AREA.X"));
}

TEST_F(NetmailTest, OriginWithoutZone) {
  // An AKA without a zone counts as zone 0, so the link 12 is looked up as 0:999/12.0, while the
  // INTL line leaves the zone out on both sides.
  AddNodes({"0:999/12.0 pw"});
  const auto area = Area("NOZONE", "999/1", {}, {"12"});
  int asked = 0;
  EXPECT_TRUE(NotifyLinks(*area, Answer('Y', &asked)));
  EXPECT_EQ(WithoutDate(Message("1.msg")),
            Expected("pw", {0, 999, 1, 0}, {0, 999, 12, 0}, Kludges("999/12 999/1"), "NOZONE"));
}

TEST_F(NetmailTest, OriginZoneZeroWithZonedDestination) {
  // SendNotification takes full addresses and the password directly, so it works here with an
  // empty node list and without a question.
  EXPECT_TRUE(SendNotification("0:999/1.0", "9:999/12.0", "pw", "AREA"));
  EXPECT_EQ(WithoutDate(Message("1.msg")),
            Expected("pw", {0, 999, 1, 0}, {9, 999, 12, 0}, Kludges("9:999/12 999/1"), "AREA"));
}

TEST_F(NetmailTest, LongPasswordFillsTheSubjectWithoutTerminator) {
  const std::string password(80, 'P');
  AddNodes({"9:999/12.0 " + password});
  const auto area = Area("A", "9:999/1", {"12"}, {});
  int asked = 0;
  EXPECT_TRUE(NotifyLinks(*area, Answer('Y', &asked)));
  const std::string m = Message("1.msg");
  ASSERT_GE(m.size(), 190u);
  // The 80 characters are cut to 72, and the field has no room left for a NUL. This looks at the
  // file itself, while Expected makes the same cut on its own.
  EXPECT_EQ(m.substr(72, 72), std::string(72, 'P'));
  EXPECT_EQ(WithoutDate(m),
            Expected(password, {9, 999, 1, 0}, {9, 999, 12, 0}, Kludges("9:999/12 9:999/1"), "A"));
}

TEST_F(NetmailTest, AnswersOtherThanYesSendNothing) {
  AddNodes({"9:999/12.0 pw"});
  const auto area = Area("A", "9:999/1", {"12"}, {"12"});
  struct Case {
    char answer;
    bool proceed;
  };
  // Only a capital Y sends. N and a small y send nothing but still return true, so the caller may
  // go on; Esc returns false.
  for (const Case c : {Case{'N', true}, Case{kAnswerEsc, false}, Case{'y', true}}) {
    SCOPED_TRACE(int(c.answer));
    int asked = 0;
    EXPECT_EQ(NotifyLinks(*area, Answer(c.answer, &asked)), c.proceed);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(OutboundNames().empty());
  }
}

TEST_F(NetmailTest, BlanksAroundAndBetweenLinksAddNoMessageToOurselves) {
  // Our own AKA has a NODE entry too (a point system of ours, say): an empty word between
  // two blanks must not turn into a message to it.
  AddNodes({"9:999/1.0 OwnPw", "9:999/12.0 pw12", "9:999/13.0 pw13"});
  // Leading, doubled and trailing blanks, and a downlink slot made of blanks only. An empty word
  // completed from the AKA would give 9:999/1.0 and find OwnPw, which would show up as an extra
  // file.
  const auto area = Area("A", "9:999/1", {" 12  13 "}, {"  "});
  int asked = 0;
  EXPECT_TRUE(NotifyLinks(*area, Answer('Y', &asked)));
  EXPECT_EQ(OutboundNames(), (std::set<std::string>{"1.msg", "2.msg"}));
  EXPECT_EQ(WithoutDate(Message("1.msg")),
            Expected("pw12", {9, 999, 1, 0}, {9, 999, 12, 0}, Kludges("9:999/12 9:999/1"), "A"));
  EXPECT_EQ(WithoutDate(Message("2.msg")),
            Expected("pw13", {9, 999, 1, 0}, {9, 999, 13, 0}, Kludges("9:999/13 9:999/1"), "A"));
}

TEST_F(NetmailTest, ThePasswordComesFromTheFirstEntryOfExactlyThatAddress) {
  struct Case {
    const char* name;
    std::vector<std::string> nodes;
    std::string subject;  // empty: no message
  };
  // The whole address has to match, so 9:999/12.0 is found neither under 120.0 nor under 12.1. The
  // first match decides even when its password is empty: a later entry with a password is not
  // consulted.
  const Case cases[] = {
      {"first of two entries", {"9:999/12.0 first", "9:999/12.0 second"}, "first"},
      {"a longer address is another node", {"9:999/120.0 wrong", "9:999/12.0 right"}, "right"},
      {"a point of the node is another node", {"9:999/12.1 wrong"}, ""},
      {"only the password word", {"9:999/12.0 pw rest of the line"}, "pw"},
      {"the first entry has no password", {"9:999/12.0 ", "9:999/12.0 later"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Entries, files and the counter would otherwise carry over from the previous case, and the
    // message would not be 1.msg again.
    TheAreaDatabase().node_list = StringCollection::Create(200, 100);
    for (const std::string& n : c.nodes) ASSERT_TRUE(TheAreaDatabase().node_list->AppendText(n));
    for (const auto& e : fs::directory_iterator(outbound_)) fs::remove(e.path());
    ResetMessageCounterForTesting();
    const auto area = Area("A", "9:999/1", {"12"}, {});
    int asked = 0;
    EXPECT_TRUE(NotifyLinks(*area, Answer('Y', &asked)));
    if (c.subject.empty()) {
      EXPECT_TRUE(OutboundNames().empty());
    } else {
      ASSERT_EQ(OutboundNames(), std::set<std::string>{"1.msg"});
      // The NUL is compared too, so anything after the password word, such as "rest of the line",
      // would be noticed.
      EXPECT_EQ(Message("1.msg").substr(72, c.subject.size() + 1), c.subject + '\0');
    }
  }
}

TEST_F(NetmailTest, MessageFilesAreNotForEveryLocalUser) {
  // With a mask of 0 the file mode is exactly what the creating call asked for, whatever mask the
  // test was started with.
  const mode_t old_mask = ::umask(0);
  // The result is kept and checked only after the mask is back, because a failing ASSERT returns
  // at once.
  const bool sent = SendNotification("9:999/1.0", "9:999/12.0", "pw", "A");
  ::umask(old_mask);
  ASSERT_TRUE(sent);
  struct stat st {};
  ASSERT_EQ(::stat((outbound_ + "/1.msg").c_str(), &st), 0);
  // 07777 strips the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 07777, 0660u);
}

TEST_F(NetmailTest, AreaWithoutLinksAsksNothing) {
  AddNodes({"9:999/1.0 pw"});
  const auto area = Area("A", "9:999/1", {"", "", "", "", ""}, {"", "", "", "", ""});
  int asked = 0;
  // Esc would make the result false if the question were asked, so true together with a count of 0
  // shows that slots holding empty strings do not count as links.
  EXPECT_TRUE(NotifyLinks(*area, Answer(kAnswerEsc, &asked)));
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(OutboundNames().empty());
}

TEST_F(NetmailTest, WithoutADialogTheDefaultKeepsTheArea) {
  AddNodes({"9:999/12.0 pw"});
  const auto area = Area("A", "9:999/1", {"12"}, {});
  // No callback ends like Esc: the result is false and nothing is written, even though the link
  // has a password.
  EXPECT_FALSE(NotifyLinks(*area, AskQuestionFn{}));
  EXPECT_TRUE(OutboundNames().empty());
}

TEST_F(NetmailTest, NumberingSkipsWhatExistsAndOnlyGrows) {
  test::WriteFile(outbound_ + "/1.msg", "one");
  test::WriteFile(outbound_ + "/2.msg", "two");
  // 1 and 2 are taken, so this one becomes 3. Deleting it does not free the number, because the
  // counter goes on to 4 for the next message.
  EXPECT_TRUE(SendNotification("9:999/1.0", "9:999/12.0", "pw", "A"));
  EXPECT_TRUE(fs::exists(outbound_ + "/3.msg"));
  fs::remove(outbound_ + "/3.msg");
  EXPECT_TRUE(SendNotification("9:999/1.0", "9:999/12.0", "pw", "B"));
  EXPECT_FALSE(fs::exists(outbound_ + "/3.msg"));
  EXPECT_EQ(WithoutDate(Message("4.msg")),
            Expected("pw", {9, 999, 1, 0}, {9, 999, 12, 0}, Kludges("9:999/12 9:999/1"), "B"));
  // A directory and a dangling link hold their numbers too.
  fs::create_directory(outbound_ + "/5.msg");
  // An existence check that follows links would report 6.msg as free, since its target does not
  // exist. The name is still taken, so with the directory at 5 the next message is number 7.
  fs::create_symlink(outbound_ + "/nowhere", outbound_ + "/6.msg");
  EXPECT_TRUE(SendNotification("9:999/1.0", "9:999/12.0", "pw", "C"));
  EXPECT_EQ(WithoutDate(Message("7.msg")),
            Expected("pw", {9, 999, 1, 0}, {9, 999, 12, 0}, Kludges("9:999/12 9:999/1"), "C"));
  // The message was not written through the link either, which would have created its target.
  EXPECT_FALSE(fs::exists(outbound_ + "/nowhere"));
  EXPECT_EQ(Message("1.msg"), "one");
  EXPECT_EQ(Message("2.msg"), "two");
}

TEST_F(NetmailTest, AFileWrittenMeanwhileByAnotherProgramIsNeverOverwritten) {
  std::vector<std::string> offered;
  // The hook runs after a name was chosen and before the file is created. Taking 1.msg at that
  // moment makes the create fail, and the sender has to offer 2.msg instead of writing over the
  // other file.
  SetBeforeCreateHookForTesting([&](std::string_view name) {
    offered.emplace_back(name);
    if (offered.size() == 1) test::WriteFile(outbound_ + "/" + std::string(name), "theirs");
  });
  EXPECT_TRUE(SendNotification("9:999/1.0", "9:999/12.0", "pw", "A"));
  EXPECT_EQ(offered, (std::vector<std::string>{"1.msg", "2.msg"}));
  EXPECT_EQ(Message("1.msg"), "theirs");
  EXPECT_EQ(WithoutDate(Message("2.msg")),
            Expected("pw", {9, 999, 1, 0}, {9, 999, 12, 0}, Kludges("9:999/12 9:999/1"), "A"));
}

TEST_F(NetmailTest, OutboundSpellingsThatWork) {
  struct Case {
    std::string mail_out;
    std::string dir;
  };
  fs::create_directories(work_.File("out/net"));
  // An empty setting means the working directory, a relative one starts from there, and both
  // backslashes and a trailing separator are accepted.
  const Case cases[] = {
      {"", work_.path()},
      {outbound_ + "/", outbound_},
      {"out\\net\\", work_.File("out/net")},
      {"out/net", work_.File("out/net")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mail_out);
    // The last two cases share a directory. Without the reset and the removal below, the last
    // message would get a higher number than 1.
    ResetMessageCounterForTesting();
    TheAreaDatabase().mail_out_dir = c.mail_out;
    fs::remove(c.dir + "/1.msg");
    EXPECT_TRUE(SendNotification("9:999/1.0", "9:999/12.0", "pw", "A"));
    EXPECT_TRUE(fs::is_regular_file(c.dir + "/1.msg"));
    EXPECT_EQ(Cwd(), work_.path());
  }
}

TEST_F(NetmailTest, TheReportCountsWrapsAndNamesNoPassword) {
  std::vector<std::string> nodes;
  std::string links;
  // Twelve links with passwords, 100 to 111, and then 77 without an entry. Each password starts
  // with "pw", so one search finds a leak of whichever password it is.
  for (int n = 100; n < 112; ++n) {
    nodes.push_back("9:999/" + std::to_string(n) + ".0 pw" + std::to_string(n));
    links += std::to_string(n) + " ";
  }
  for (const std::string& n : nodes) ASSERT_TRUE(TheAreaDatabase().node_list->AppendText(n));
  const auto area = Area("A", "9:999/1", {links + "77"}, {});
  NotifyReport report;
  int asked = 0;
  // A link skipped for want of a password is reported but is no failure, so the result is still
  // true.
  EXPECT_TRUE(NotifyLinks(*area, Answer('Y', &asked), report));
  EXPECT_EQ(report.directory, outbound_);
  EXPECT_EQ(report.written.size(), 12u);
  EXPECT_EQ(report.written.front(), "9:999/100.0 (1.msg)");
  EXPECT_EQ(report.skipped, std::vector<std::string>{"9:999/77.0"});
  const std::vector<std::string> lines = NotifyReportLines(report, 64);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "12 messages written to");
  // A directory longer than the width keeps its end: three dots and the last 61 characters make
  // 64.
  EXPECT_EQ(lines[1],
            outbound_.size() <= 64 ? outbound_ : "..." + outbound_.substr(outbound_.size() - 61));
  std::string joined;
  for (const std::string& l : lines) {
    EXPECT_LE(l.size(), 64u) << l;
    EXPECT_EQ(l.find("pw"), std::string::npos) << "no password: " << l;
    // The newline between lines matters for the search below: an address separated from its file
    // name by a wrap would not be found.
    joined += l + "\n";
  }
  for (int n = 100; n < 112; ++n)
    EXPECT_NE(joined.find("9:999/" + std::to_string(n) + ".0 ("), std::string::npos) << n;
  EXPECT_EQ(lines.back(), "No NODE password, not told: 9:999/77.0");
  // Nothing asked, nothing to tell.
  EXPECT_TRUE(NotifyReportLines(NotifyReport{}, 64).empty());
}

TEST_F(NetmailTest, OutboundThatCannotBeEnteredKeepsTheArea) {
  AddNodes({"9:999/12.0 pw"});
  test::WriteFile(work_.File("plainfile"), "x");
  const auto area = Area("A", "9:999/1", {"12"}, {});
  // One path does not exist and the other is a file. Both calls must fail, and the working
  // directory must be unchanged after each attempt.
  for (const std::string& dir : {work_.File("missing"), work_.File("plainfile")}) {
    SCOPED_TRACE(dir);
    TheAreaDatabase().mail_out_dir = dir;
    EXPECT_FALSE(SendNotification("9:999/1.0", "9:999/12.0", "pw", "A"));
    int asked = 0;
    EXPECT_FALSE(NotifyLinks(*area, Answer('Y', &asked)));
    EXPECT_EQ(Cwd(), work_.path());
  }
  // Nothing may land in the fixture's usual outbound directory as a fallback.
  EXPECT_TRUE(OutboundNames().empty());
}

// Writes beyond a few bytes fail while it lives (a full disk, as far as we can tell).
class SmallFileLimit {
 public:
  // Crossing the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write fail with an error instead, so the signal is set before the limit. The limit holds for
  // the whole process, not just for the message file.
  SmallFileLimit() {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit small = saved_;
    // Only the soft limit is lowered, so the destructor can raise it again without privileges. 100
    // bytes is less than the 190-byte header, so no message fits.
    small.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  // The reverse order: the limit goes back up before the signal regains its default action.
  ~SmallFileLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, SIG_DFL);
  }

 private:
  rlimit saved_{};
};

TEST_F(NetmailTest, AFailedWriteLeavesNoHalfMessage) {
  {
    // The limit ends with this block, so the second send below shows that the failure left nothing
    // behind that would stop a later message.
    SmallFileLimit limit;
    EXPECT_FALSE(SendNotification("9:999/1.0", "9:999/12.0", "pw", "A"));
  }
  EXPECT_TRUE(OutboundNames().empty());
  EXPECT_EQ(Cwd(), work_.path());
  EXPECT_TRUE(SendNotification("9:999/1.0", "9:999/12.0", "pw", "A"));
  EXPECT_EQ(OutboundNames().size(), 1u);
}

TEST_F(NetmailTest, OneFailedMessageKeepsTheAreaEvenIfTheLastWentOut) {
  AddNodes({"9:999/12.0 pw12", "9:999/13.0 pw13"});
  const auto area = Area("A", "9:999/1", {"12"}, {"13"});
  std::unique_ptr<SmallFileLimit> limit;
  int created = 0;
  SetBeforeCreateHookForTesting([&](std::string_view) {
    // The first create happens under the limit and fails; the second call lifts the limit, so
    // 2.msg is written. The overall result must still be false, and the number of the failed
    // message is not used again.
    if (++created == 1) {
      limit = std::make_unique<SmallFileLimit>();
    } else {
      limit.reset();
    }
  });
  int asked = 0;
  EXPECT_FALSE(NotifyLinks(*area, Answer('Y', &asked)));
  // Lifts the limit in case the second call never came; otherwise the pointer is already empty and
  // this does nothing.
  limit.reset();
  EXPECT_EQ(OutboundNames(), std::set<std::string>{"2.msg"});
  EXPECT_EQ(WithoutDate(Message("2.msg")),
            Expected("pw13", {9, 999, 1, 0}, {9, 999, 13, 0}, Kludges("9:999/13 9:999/1"), "A"));
}

// ---- A real tosser reads what we write -------------------------------------------------

struct PacketMessage {
  Addr packet_to;  // from the type-2+ packet header
  // Read from the packed message itself, whose header words give net and node. Zone and point of
  // the destination come from the packet header.
  std::uint16_t dest_net = 0, dest_node = 0;
  std::string to, from, subject, text;
};

std::uint16_t Get16(const std::string& b, std::size_t at) {
  // The casts keep bytes of 0x80 and above from being sign-extended where char is signed. The
  // bytes 80 01 give 0x80 | 0x0100 = 0x0180. The caller must make sure that at + 1 lies inside the
  // string.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}

// Reads a NUL-terminated string at pos; false when the packet ends first.
bool GetCString(const std::string& b, std::size_t& pos, std::string& out) {
  // On failure neither pos nor out has been touched; on success pos stands just behind the NUL,
  // ready for the next string.
  const std::size_t end = b.find('\0', pos);
  if (end == std::string::npos) return false;
  out = b.substr(pos, end - pos);
  pos = end + 1;
  return true;
}

// A type-2+ packet: 58-byte header, then packed messages (type 2) up to a zero word.
::testing::AssertionResult DecodePacket(const std::string& b, std::vector<PacketMessage>& out) {
  // The smallest packet is the 58-byte header plus the zero word that ends it.
  if (b.size() < 60) return ::testing::AssertionFailure() << "packet too short";
  if (Get16(b, 18) != 2) return ::testing::AssertionFailure() << "not a type 2 packet";
  if ((Get16(b, 44) & 1) == 0) return ::testing::AssertionFailure() << "not a 2+ packet";
  const Addr to{Get16(b, 48), Get16(b, 22), Get16(b, 2), Get16(b, 52)};
  std::size_t pos = 58;
  for (;;) {
    if (pos + 2 > b.size()) return ::testing::AssertionFailure() << "no packet end";
    const std::uint16_t type = Get16(b, pos);
    if (type == 0) return ::testing::AssertionSuccess();
    // 34 bytes are the seven header words and the date, which are read or skipped without further
    // checks; the four strings behind them check their own ends.
    if (type != 2 || pos + 34 > b.size()) {
      return ::testing::AssertionFailure() << "bad packed message at " << pos;
    }
    PacketMessage m;
    m.packet_to = to;
    m.dest_node = Get16(b, pos + 4);
    m.dest_net = Get16(b, pos + 8);
    pos += 14 + 20;  // header words, then the fixed 20-byte date
    if (!GetCString(b, pos, m.to) || !GetCString(b, pos, m.from) ||
        !GetCString(b, pos, m.subject) || !GetCString(b, pos, m.text)) {
      return ::testing::AssertionFailure() << "truncated packed message";
    }
    // Messages are appended, so calls for several packets collect into one list.
    out.push_back(std::move(m));
  }
}

// The lines of a message text without its kludge lines.
std::vector<std::string> BodyLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\r', start);
    // A last line without a carriage return still counts. Empty lines are dropped together with
    // the kludges: "\x01PID X\r\r-A\r" leaves just "-A".
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (!line.empty() && line[0] != '\x01') lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool HasKludge(const std::string& text, const std::string& kludge) {
  // Matching the leading 01 and the closing carriage return compares the whole line, so "TOPT 3"
  // is not found in "TOPT 30".
  return text.find("\x01" + kludge + "\r") != std::string::npos;
}

std::string Quoted(const std::string& s) {
  std::string q = "'";
  // Inside single quotes the shell takes everything literally except the quote itself, so that one
  // closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

TEST_F(NetmailTest, CrashmailPacksEveryMessageForItsNode) {
  if (!test::RequireTool({"crashmail"}, "the peer test")) return;
  const std::string crashmail = test::FindTool("crashmail");
  const std::string long_password(80, 'L');
  AddNodes({"9:999/12.0 Secret12", "9:999/13.5 Pw13p5", "9:999/14.0 " + long_password,
            "2:5020/200.3 PointPw", "2:5020/300.0 "});
  // Three distinct links here, as 12 is listed twice. The second area adds 200.3, while 300 has no
  // password and is skipped; the AKA with point 7 makes its message carry FMPT.
  const auto first = Area("FIRST.AREA", "9:999/1", {"12", "13.5"}, {"12 14"});
  const auto second = Area("SECOND", "2:5020/1.7", {"200.3"}, {"300"});
  // The tosser keeps its highwater mark in 1.msg and never exports that slot.
  test::WriteFile(outbound_ + "/1.msg", std::string(190, '\0'));
  int asked = 0;
  ASSERT_TRUE(NotifyLinks(*first, Answer('Y', &asked)));
  ASSERT_TRUE(NotifyLinks(*second, Answer('Y', &asked)));
  // The placeholder 1.msg plus four messages, numbered from 2.
  ASSERT_EQ(OutboundNames().size(), 5u);

  for (const char* d : {"in", "out", "tmp", "pkt", "bad"}) fs::create_directory(work_.File(d));
  const std::string w = work_.path();
  test::WriteFile(work_.File("crashmail.prefs"),
                  "SYSOP \"Test Sysop\"\n"
                  "LOGFILE \"" +
                      w +
                      "/crashmail.log\"\n"
                      "LOGLEVEL 6\n"
                      "DUPEFILE \"" +
                      w +
                      "/dupes\" 200\n"
                      "INBOUND \"" +
                      w +
                      "/in\"\n"
                      "OUTBOUND \"" +
                      w +
                      "/out\"\n"
                      "TEMPDIR \"" +
                      w +
                      "/tmp\"\n"
                      "CREATEPKTDIR \"" +
                      w +
                      "/tmp\"\n"
                      "PACKETDIR \"" +
                      w +
                      "/pkt\"\n"
                      "STATSFILE \"" +
                      w +
                      "/stats\"\n"
                      "AKA 9:999/1.0\nDOMAIN \"FidoNet\"\n"
                      "AKA 2:5020/1.7\nDOMAIN \"FidoNet\"\n"
                      "ROUTE \"9:*/*.*\" \"*:*/*.*\" 9:999/1.0\n"
                      "ROUTE \"2:*/*.*\" \"*:*/*.*\" 2:5020/1.7\n"
                      "MSG_HIGHWATER\n"
                      "NETMAIL \"NETMAIL\" 9:999/1.0 MSG \"" +
                      outbound_ +
                      "\"\n"
                      "AREA \"BAD\" 9:999/1.0 MSG \"" +
                      w + "/bad\"\n");
  // Paths are quoted for the shell, and both output streams go to run.log, which is printed if the
  // command fails.
  const std::string command = Quoted(crashmail) + " SETTINGS " +
                              Quoted(work_.File("crashmail.prefs")) + " SCAN >" +
                              Quoted(work_.File("run.log")) + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << work_.Read("run.log");

  // Its exit status says nothing about what went to BAD: count what it packed.
  std::vector<PacketMessage> packed;
  // Other zones go to out.002 and the like, beside out.
  for (const auto& e : fs::recursive_directory_iterator(work_.path())) {
    if (e.is_regular_file() && e.path().extension() == ".out") {
      EXPECT_TRUE(DecodePacket(test::ReadFile(e.path()), packed)) << e.path();
    }
  }
  struct Want {
    Addr to;
    std::string password, area, intl;
  };
  const Want wants[] = {
      {{9, 999, 12, 0}, "Secret12", "FIRST.AREA", "INTL 9:999/12 9:999/1"},
      {{9, 999, 13, 5}, "Pw13p5", "FIRST.AREA", "INTL 9:999/13 9:999/1"},
      {{9, 999, 14, 0}, std::string(72, 'L'), "FIRST.AREA", "INTL 9:999/14 9:999/1"},
      {{2, 5020, 200, 3}, "PointPw", "SECOND", "INTL 2:5020/200 2:5020/1"},
  };
  // A message the tosser put into BAD would be missing from the packets, so the exact count
  // catches it. It has to hold before the single messages are looked up.
  ASSERT_EQ(packed.size(), std::size(wants)) << work_.Read("crashmail.log");
  for (const Want& want : wants) {
    SCOPED_TRACE(want.intl);
    // Files are visited in no fixed order, so each message is found by the address of its packet
    // and not by position.
    const auto it = std::find_if(packed.begin(), packed.end(), [&](const PacketMessage& m) {
      return m.packet_to.zone == want.to.zone && m.packet_to.net == want.to.net &&
             m.packet_to.node == want.to.node && m.packet_to.point == want.to.point;
    });
    ASSERT_NE(it, packed.end());
    EXPECT_EQ(it->dest_net, want.to.net);
    EXPECT_EQ(it->dest_node, want.to.node);
    EXPECT_EQ(it->to, "FileFix");
    EXPECT_EQ(it->from, "Kelmo-Editor");
    // A full 72-byte subject has no terminator; a tosser that keeps one in the field reads 71.
    if (want.password.size() == 72) {
      EXPECT_GE(it->subject.size(), 71u);
      EXPECT_EQ(it->subject, want.password.substr(0, it->subject.size()));
    } else {
      EXPECT_EQ(it->subject, want.password);
    }
    EXPECT_TRUE(HasKludge(it->text, want.intl)) << it->text;
    // Compared as two booleans, so this also fails when a TOPT line appears for a destination that
    // is not a point.
    EXPECT_EQ(HasKludge(it->text, "TOPT " + std::to_string(want.to.point)), want.to.point != 0);
    // Only the second area has an AKA with a point, and its one recipient is the only one in zone
    // 2, so the zone tells which messages need FMPT 7.
    const bool from_point = want.to.zone == 2;
    EXPECT_EQ(HasKludge(it->text, "FMPT 7"), from_point);
    EXPECT_TRUE(HasKludge(it->text, "PID Kelmo-Ed for Linux"));
    EXPECT_EQ(BodyLines(it->text), std::vector<std::string>{"-" + want.area}) << it->text;
  }
}

}  // namespace
}  // namespace kelmo
