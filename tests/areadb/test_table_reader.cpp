/*
 * Checks how LoadAreaTable turns the text of an area table into records: the splitting into
 * entries, the fields, the comments, the length limits, and the entries that are kept but not
 * used. Most tests pass a text through LoadText, which loads it from a scratch file into a
 * database of its own, and then look at the status and at the records through AreaAt and Comments.
 * Faults in single lines end the load with a message, while an entry lacking a name or path only
 * adds a notice. Several expected values depend on the order of steps in the reader, such as
 * cutting a line before or after its blanks are collapsed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "areadb/area_record.h"
#include "areadb/table_reader.h"
#include "support/test_support.h"

namespace kelmo {
namespace {

using test::ScratchDir;

// Status and database stay together because a failed load is judged by its message and a good one
// by its records. Held by pointer, the whole can be destroyed early, as the test of a record
// outliving its table does.
struct Loaded {
  TableStatus status;
  AreaDatabase db;
};

// Each test gets its own database, so nothing leaks from one case into the next.
std::unique_ptr<Loaded> LoadText(const std::string& contents) {
  ScratchDir dir;
  dir.Write("Kelmo.Tbl", contents);
  auto l = std::make_unique<Loaded>();
  l->status = LoadAreaTable(dir.File("Kelmo.Tbl"), l->db);
  return l;
}

// The index counts from 1 and must lie within the table, as the result is dereferenced unchecked.
// The reference holds only while the record lives.
const AreaRecord& AreaAt(const AreaDatabase& db, int i) {
  return *db.area_table->At<AreaRecord>(i);
}

// The first character of a stored comment is its line count and not text, so it is cut off here. A
// null collection, which is how the reader leaves an area without comments, gives an empty list.
std::vector<std::string> Comments(const StringCollection* lines) {
  std::vector<std::string> out;
  if (!lines) return out;
  for (int i = 1; i <= lines->Count(); ++i) out.emplace_back(lines->TextAt(i).substr(1));
  return out;
}

// The fields and the name of a record lie in its table's arena: a record taken out of the
// table lives on with them after the table is gone, and a name set later is its own.
TEST(TableReader, ARecordTakenOutOutlivesItsTable) {
  auto l = LoadText(
      "AREA FIRST\nPATH /a\nCOMMENT one\n====\nAREA SECOND\nPATH /b\n"
      "UPLINKS 2:5020/1 2:5020/2\n");
  ASSERT_TRUE(l->status.ok);
  // The caller owns what TakeAt returns, so each record goes straight into a unique_ptr.
  std::unique_ptr<AreaRecord> second(static_cast<AreaRecord*>(l->db.area_table->TakeAt(2)));
  std::unique_ptr<AreaRecord> first(static_cast<AreaRecord*>(l->db.area_table->TakeAt(1)));
  first->SetText("RENAMED");
  // The table is destroyed here while both records are still held; what is read from now on has to
  // be kept alive by the records themselves.
  l.reset();
  EXPECT_EQ(first->Name(), "RENAMED");
  EXPECT_EQ(first->fields.comment, "one");
  first->fields.comment = "edited";
  EXPECT_EQ(first->fields.comment, "edited");
  first.reset();
  // The last holder of the arena, its name in it, goes last.
  EXPECT_EQ(second->Name(), "SECOND");
  EXPECT_EQ(second->fields.path, "/b");
  EXPECT_EQ(second->fields.uplinks[0], "2:5020/1 2:5020/2");
}

// Every mix of blanks and tabs inside a value becomes one blank, wherever it starts.
TEST(TableReader, BlankRunsInValuesBecomeOneBlank) {
  const struct {
    const char* written;
    const char* read;
  } cases[] = {
      {"a b", "a b"},
      {"a  b", "a b"},
      {"a\tb", "a b"},
      {"a \tb", "a b"},
      {"a\t b", "a b"},
      {"a \t \t b  c", "a b c"},
      {"a b \tc", "a b c"},
      {"ab\t\t\tc d", "ab c d"},
      {"\t a \t", "a"},
      {"x y z     w", "x y z w"},
      // Runs and tabs at every place around the eight-byte steps of the scan.
      {"abcdef  g", "abcdef g"},
      {"abcdefg  h", "abcdefg h"},
      {"abcdefgh  i", "abcdefgh i"},
      {"abcdefghijklm  n", "abcdefghijklm n"},
      {"abcdefghijklmn  o", "abcdefghijklmn o"},
      {"abcdefg\th", "abcdefg h"},
      {"abcdefghijklmn\to", "abcdefghijklmn o"},
      {"a b c d e f g h i j  k", "a b c d e f g h i j k"},
      {"/var/spool/fido/files/a b", "/var/spool/fido/files/a b"},
  };
  for (const auto& c : cases) {
    // The same text goes through a plain field and a link line, since link lines are read with
    // limits of their own.
    const auto l = LoadText(std::string("AREA A\nPATH /a\nCOMMENT ") + c.written + "\nUPLINKS " +
                            c.written + "\n");
    ASSERT_TRUE(l->status.ok) << c.written;
    EXPECT_EQ(AreaAt(l->db, 1).fields.comment, c.read) << c.written;
    EXPECT_EQ(AreaAt(l->db, 1).fields.uplinks[0], c.read) << c.written;
  }
}

TEST(TableReader, KeywordsInAnyCaseOrderAndSpacing) {
  // Path stands before Area on purpose: the order within an entry is free, and the entry is
  // complete only when it ends. A tab after the keyword serves as well as a blank.
  const auto l = LoadText(
      "path\t/fido/files/arj\n"
      "  AREA   ARJ.NEW  \n"
      "Aka 2:5020/1.0\n"
      "COMMENT   New   ARJ\t\tversions  \n"
      "group A\n"
      "exclude *.tmp\n"
      "Template tpl\n"
      "SEMAPHORE sem.flg\n"
      "exec run.sh\n"
      "notify 2:5020/2\n"
      "FLAGS XP\n");
  ASSERT_TRUE(l->status.ok) << l->status.message.view();
  ASSERT_EQ(l->db.area_table->Count(), 1);
  const AreaRecord& a = AreaAt(l->db, 1);
  EXPECT_EQ(a.View(), "ARJ.NEW");
  EXPECT_EQ(a.fields.path, "/fido/files/arj");
  EXPECT_EQ(a.fields.aka, "2:5020/1.0");
  EXPECT_EQ(a.fields.comment, "New ARJ versions");
  EXPECT_EQ(a.fields.group, "A");
  EXPECT_EQ(a.fields.exclude, "*.tmp");
  EXPECT_EQ(a.fields.templ, "tpl");
  EXPECT_EQ(a.fields.semaphore, "sem.flg");
  EXPECT_EQ(a.fields.exec, "run.sh");
  EXPECT_EQ(a.fields.notify, "2:5020/2");
  EXPECT_EQ(a.fields.flags, "XP");
  // Without comment lines both collections stay null rather than empty, so users have to test for
  // that.
  EXPECT_EQ(a.comment_lines, nullptr);
  EXPECT_EQ(l->db.header_comments, nullptr);
}

TEST(TableReader, LaterRepeatWinsAndDescIsComment) {
  // DESC and COMMENT set the same field, so whichever comes later wins. A second AREA does not
  // open a new entry either: B is replaced by C, and only a line beginning with = separates
  // entries.
  const auto l = LoadText(
      "AREA A\nPATH /a\nCOMMENT first\nDESC second\nPATH /b\n"
      "=\n"
      "AREA B\nPATH /b\nDESC first\nCOMMENT second\nAREA C\n");
  ASSERT_TRUE(l->status.ok);
  ASSERT_EQ(l->db.area_table->Count(), 2);
  EXPECT_EQ(AreaAt(l->db, 1).fields.comment, "second");
  EXPECT_EQ(AreaAt(l->db, 1).fields.path, "/b");
  EXPECT_EQ(AreaAt(l->db, 2).View(), "C");
  EXPECT_EQ(AreaAt(l->db, 2).fields.comment, "second");
}

TEST(TableReader, EntriesWithoutNameOrPathAreKeptAsReadAndNamed) {
  // Any line beginning with = separates, whatever follows on it. Lines starting with ; or * are
  // comments, also when indented, and belong to the entry they stand in.
  const auto l = LoadText(
      "; header one\n"
      "==== first entry\n"
      "* belongs to A\n"
      "AREA A\nPATH /a\n"
      "   ; after blanks, still A\n"
      "=\n"
      "; from the unusable entry\n"
      "AREA NOPATH\n"
      "=\n"
      "\tPATH  /nonamepath \n"
      "\n"
      "=\n"
      "; only a comment\n"
      "=\n"
      "AREA B\nPATH /b\n"
      "=== trailing separator\n"
      "; tail comment\n");
  ASSERT_TRUE(l->status.ok);
  ASSERT_EQ(l->db.area_table->Count(), 2);
  EXPECT_EQ(Comments(AreaAt(l->db, 1).comment_lines.get()),
            (std::vector<std::string>{"* belongs to A", "; after blanks, still A"}));
  EXPECT_EQ(AreaAt(l->db, 2).comment_lines, nullptr);
  // An entry without fields is no entry: its comments go to the header as before.
  EXPECT_EQ(Comments(l->db.header_comments.get()),
            (std::vector<std::string>{"; header one", "; only a comment", "; tail comment"}));
  ASSERT_NE(AreaAt(l->db, 1).kept_after, nullptr);
  // Kept entries hang on the area before them and hold their lines as read: the comment, the
  // leading tab, the trailing blank and the empty line are all still there.
  EXPECT_EQ(*AreaAt(l->db, 1).kept_after, (KeptEntries{{"; from the unusable entry", "AREA NOPATH"},
                                                       {"\tPATH  /nonamepath ", ""}}));
  EXPECT_EQ(AreaAt(l->db, 2).kept_after, nullptr);
  EXPECT_TRUE(l->db.kept_first.empty());
  ASSERT_EQ(l->status.notices.size(), 2u);
  EXPECT_EQ(l->status.notices[0].str(),
            "Kelmo.Tbl line 8: area NOPATH has no Path; kept as it is, not used");
  EXPECT_EQ(l->status.notices[1].str(),
            "Kelmo.Tbl line 11: entry without an Area name; kept as it is, not used");
}

TEST(TableReader, AnUnusableEntryBeforeTheFirstAreaIsKeptFirstWithAHarmlessName) {
  const auto l = LoadText("=\nAREA \x1b]0;owned\x07\nGROUP x\n=\nAREA A\nPATH /a\n");
  ASSERT_TRUE(l->status.ok);
  ASSERT_EQ(l->db.area_table->Count(), 1);
  // With no area before it the entry goes to kept_first. It holds the raw bytes; only the notice
  // replaces them.
  EXPECT_EQ(l->db.kept_first, (KeptEntries{{"AREA \x1b]0;owned\x07", "GROUP x"}}));
  ASSERT_EQ(l->status.notices.size(), 1u);
  // The name reaches the terminal without its control bytes.
  EXPECT_EQ(l->status.notices[0].str(),
            "Kelmo.Tbl line 2: area ?]0;owned? has no Path; kept as it is, not used");
}

TEST(TableReader, CommentLinesCarryTheNonEmptyLineCount) {
  // Lines that are empty or hold only a tab do not count: the first comment is 1, AREA is 2, PATH
  // is 3 and the last comment is 4. The number is stored as a single byte in front of the text.
  const auto l = LoadText("\n\n; one\n\nAREA A\n\t\nPATH /a\n; four\n");
  ASSERT_TRUE(l->status.ok);
  const StringCollection* c = AreaAt(l->db, 1).comment_lines.get();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Count(), 2);
  EXPECT_EQ(c->TextAt(1), std::string("\x01; one"));
  EXPECT_EQ(c->TextAt(2), std::string("\x04; four"));
}

TEST(TableReader, LongCommentLineKeeps254Characters) {
  const std::string line = ";" + std::string(300, 'c');
  const auto l = LoadText(line + "\nAREA A\nPATH /a\n");
  const StringCollection* c = AreaAt(l->db, 1).comment_lines.get();
  ASSERT_NE(c, nullptr);
  // The 255 characters are the count byte and 254 of the line.
  EXPECT_EQ(c->TextAt(1).size(), 255u);
  EXPECT_EQ(c->TextAt(1).substr(1), line.substr(0, 254));
  // A blank where the line is cut goes, as at the end of any line: the table reads back alike.
  const std::string blank_at_cut = ";" + std::string(252, 'c') + " tail";
  // The semicolon and 252 letters fill 253 places, and the blank takes the 254th. Cut there, the
  // line would end in that blank, so 253 characters remain.
  const auto m = LoadText(blank_at_cut + "\nAREA A\nPATH /a\n");
  EXPECT_EQ(AreaAt(m->db, 1).comment_lines->TextAt(1).substr(1), blank_at_cut.substr(0, 253));
}

TEST(TableReader, ALongCommentCutAtABlankKeepsNoTrailingBlank) {
  // Cut after 254 characters, the line would end in blanks that the next save and load drop.
  const std::string line = ";" + std::string(250, 'c') + std::string(10, ' ') + "tail";
  const auto l = LoadText(line + "\nAREA A\nPATH /a\n");
  const StringCollection* c = AreaAt(l->db, 1).comment_lines.get();
  ASSERT_NE(c, nullptr);
  // 251 characters stand before the blanks. The cut at 254 leaves three of the blanks, and all
  // three go.
  EXPECT_EQ(c->TextAt(1).substr(1), line.substr(0, 251));
}

TEST(TableReader, LongValueIsCutAt255NotTheLine) {
  const std::string value(255, 'v');
  // The keyword column takes 14 characters, so the Comment line is 269 long and its value of 255
  // still comes through whole. A limit on the line would cost it its end.
  const auto l = LoadText(" Path         /a\n Area         A\n Comment      " + value + "\n" +
                          " Exclude      " + std::string(400, 'x') + "\n");
  ASSERT_TRUE(l->status.ok);
  EXPECT_EQ(AreaAt(l->db, 1).fields.comment.str(), value);
  EXPECT_EQ(AreaAt(l->db, 1).fields.exclude.str(), std::string(255, 'x'));

  // A cut that lands just behind a blank leaves no trailing blank in the value or the name.
  const std::string cut = std::string(254, 'w') + "  tail";
  const auto m = LoadText("PATH /a\nAREA " + cut + "\nGROUP " + cut + "\n");
  ASSERT_TRUE(m->status.ok);
  // The two blanks collapse first, so the remaining one is character 255 and the last inside the
  // limit. It is then dropped, which leaves the 254 letters.
  EXPECT_EQ(AreaAt(m->db, 1).fields.group.str(), std::string(254, 'w'));
  EXPECT_EQ(AreaAt(m->db, 1).View(), std::string(254, 'w'));
}

TEST(TableReader, LineEndsGiveTheSameAreas) {
  const std::string lf =
      "; head\n=\n; c\nAREA A\nPATH /a\nUPLINKS 1 2\n\nCOMMENT x y\n=\nAREA B\nPATH /b\n";
  // Builds the same table with another line end, so any difference from the reference comes from
  // the line ends alone.
  auto with = [&](const std::string& end) {
    std::string s;
    for (const char c : lf) {
      if (c == '\n')
        s += end;
      else
        s += c;
    }
    return s;
  };
  const auto reference = LoadText(lf);
  ASSERT_EQ(reference->db.area_table->Count(), 2);
  for (const std::string end : {"\r\n", "\r", "\n\r"}) {
    SCOPED_TRACE(testing::PrintToString(end));
    const auto l = LoadText(with(end));
    ASSERT_TRUE(l->status.ok) << l->status.message.view();
    ASSERT_EQ(l->db.area_table->Count(), 2);
    for (int i = 1; i <= 2; ++i) {
      const AreaRecord& a = AreaAt(l->db, i);
      const AreaRecord& r = AreaAt(reference->db, i);
      EXPECT_EQ(a.View(), r.View());
      EXPECT_EQ(a.fields.path, r.fields.path);
      EXPECT_EQ(a.fields.comment, r.fields.comment);
      EXPECT_EQ(a.fields.uplinks[0], r.fields.uplinks[0]);
      // A carriage return taken for text would stay at the end of the name or the path.
      EXPECT_EQ(a.View().find('\r'), std::string_view::npos);
      EXPECT_EQ(a.fields.path.find('\r'), Text::npos);
    }
    EXPECT_EQ(Comments(l->db.header_comments.get()), std::vector<std::string>{"; head"});
  }
}

TEST(TableReader, CtrlZEndsTheText) {
  // The byte 0x1A is the old DOS mark for the end of a text. Read as a line of its own it would be
  // a word that matches no keyword, and the load would fail.
  const auto l = LoadText("AREA A\r\nPATH /a\r\n\x1A");
  ASSERT_TRUE(l->status.ok) << l->status.message.view();
  EXPECT_EQ(l->db.area_table->Count(), 1);
}

TEST(TableReader, NoSeparatorAtAllGivesOneArea) {
  // The last line has no line end; the end of the text closes both the line and the entry.
  const auto l = LoadText("AREA ONLY\nPATH /only");
  ASSERT_TRUE(l->status.ok);
  ASSERT_EQ(l->db.area_table->Count(), 1);
  EXPECT_EQ(AreaAt(l->db, 1).fields.path, "/only");
}

// Numbers from 1000 on keep the words at one length, as long as count stays at 9000 or below, so
// the tests can work out where a line will break.
std::string Words(int count, const std::string& prefix) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    if (i) s += ' ';
    s += prefix + std::to_string(1000 + i);
  }
  return s;
}

TEST(TableReader, LongLinkLineIsSplitAtBlanks) {
  // 60 words of 9 characters: 599 characters in all, 25 words to a line.
  const std::string links = Words(60, "2:50/");
  ASSERT_EQ(links.size(), 599u);
  const auto l = LoadText("AREA A\nPATH /a\nUPLINKS\t " + links + "  \n");
  ASSERT_TRUE(l->status.ok) << l->status.message.view();
  const AreaRecord& a = AreaAt(l->db, 1);
  std::string joined;
  int used = 0;
  // Joining the pieces with one blank has to give back the original text, which shows that no word
  // was lost, split or moved. 25 words take 249 characters and a 26th would make 259, so the 60
  // words fill lines of 25, 25 and 10.
  for (const auto& line : a.fields.uplinks) {
    if (line.empty()) continue;
    ++used;
    EXPECT_LE(line.size(), 255u);
    EXPECT_NE(line.front(), ' ');
    EXPECT_NE(line.back(), ' ');
    if (!joined.empty()) joined += ' ';
    joined += line.str();
  }
  EXPECT_EQ(used, 3);
  EXPECT_EQ(joined, links);
  // What does not fit in one uplink line goes on in the next uplink line and never spills into the
  // downlinks.
  EXPECT_TRUE(a.fields.downlinks[0].empty());
}

TEST(TableReader, LinkLinesAreReadUpTo2048Characters) {
  // Blank runs collapse after the read, so what stands before column 2048 counts.
  const std::string gap(2000, ' ');
  // The 2 stands in column 2012 and is read. The 4 stands in column 2110, beyond the limit, and is
  // lost, after which the blanks behind the 3 go as well.
  const auto l = LoadText("AREA A\nPATH /a\nDOWNLINKS 1" + gap + "2\nUPLINKS 3" + gap +
                          std::string(100, ' ') + "4\n");
  ASSERT_TRUE(l->status.ok) << l->status.message.view();
  EXPECT_EQ(AreaAt(l->db, 1).fields.downlinks[0], "1 2");
  EXPECT_EQ(AreaAt(l->db, 1).fields.uplinks[0], "3");
}

TEST(TableReader, LinkLineLimits) {
  // Five filled lines are the most an area can hold. An empty line takes no place while there is
  // room, but after five filled ones even an empty sixth is refused. A long line needs a blank
  // within its first 256 characters: 255 letters and a blank can be split, 256 letters cannot.
  // Unknown words are reported in upper case.
  const std::string five = "UPLINKS 1\nUPLINKS 2\nUPLINKS 3\nUPLINKS 4\nUPLINKS 5\n";
  struct Case {
    std::string body;
    bool ok;
    std::string message;
  } cases[] = {
      {five, true, ""},
      {five + "UPLINKS 6\n", false, "bad uplinks count (>5 line)"},
      {five + "UPLINKS\n", false, "bad uplinks count (>5 line)"},
      {"UPLINKS\nUPLINKS\nUPLINKS 1\n", true, ""},
      {"DOWNLINKS 1\nDOWNLINKS 2\nDOWNLINKS 3\nDOWNLINKS 4\nDOWNLINKS 5\nDOWNLINKS 6\n", false,
       "bad downlinks count (>5 line)"},
      {"UPLINKS " + std::string(300, 'x') + "\n", false, "space not found"},
      {"UPLINKS " + std::string(256, 'x') + " y\n", false, "space not found"},
      {"UPLINKS " + std::string(255, 'x') + " y\n", true, ""},
      {"PATHS /a\n", false, "unknown command: PATHS"},
      {"origin hello\n", false, "unknown command: ORIGIN"},
      // A keyword is matched whole, however long, and ends at a tab as at a blank.
      {"SEMAPHOREX a\n", false, "unknown command: SEMAPHOREX"},
      {"DOWNLINKSDOWNLINKS 1\n", false, "unknown command: DOWNLINKSDOWNLINKS"},
      {"PAT /a\n", false, "unknown command: PAT"},
      {"Semaphore\tsem\n", true, ""},
      {"Flags\n", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 60));
    const auto l = LoadText("AREA A\nPATH /a\n" + c.body);
    EXPECT_EQ(l->status.ok, c.ok);
    EXPECT_EQ(l->status.message.view(), c.message);
  }
  const auto l = LoadText("AREA A\nPATH /a\nUPLINKS\nUPLINKS\nUPLINKS 1\n");
  // The two empty lines before it took no place, so the 1 is in the first.
  EXPECT_EQ(AreaAt(l->db, 1).fields.uplinks[0], "1");
  const auto m = LoadText("AREA A\nPATH /a\nUPLINKS " + std::string(255, 'x') + " y\n");
  // The blank at the break belongs to neither piece.
  EXPECT_EQ(AreaAt(m->db, 1).fields.uplinks[0].str(), std::string(255, 'x'));
  EXPECT_EQ(AreaAt(m->db, 1).fields.uplinks[1], "y");
}

// Each keyword with its last letter changed, and words that share a keyword's length and
// first letter: none may pass for the keyword next to it.
TEST(TableReader, NearMissesOfKeywordsAreUnknown) {
  for (const char* word :
       {"AKB",      "PATX",      "AREX",      "DESX",      "EXEX",    "BATH",      "GROUX",
        "FLAGX",    "GLAGS",     "NOTIFX",    "UPLINKX",   "EXCLUDX", "COMMENX",   "ZZZZZZZ",
        "TEMPLATX", "SEMAPHORX", "DOWNLINKX", "DEMAPHORE", "A",       "AKAAKAAKAA"}) {
    SCOPED_TRACE(word);
    // The entry already has a name and a path, so the added word is the only thing that can fail.
    // The words are in upper case, as the message shows them.
    const auto l = LoadText(std::string("AREA A\nPATH /a\n") + word + " x\n");
    EXPECT_FALSE(l->status.ok);
    EXPECT_EQ(l->status.message.view(), std::string("unknown command: ") + word);
  }
}

TEST(TableReader, MissingFileAndReadError) {
  AreaDatabase db;
  EXPECT_EQ(LoadAreaTable("/nonexistent/Kelmo.Tbl", db).message.view(), "can't open Kelmo.Tbl");
  ScratchDir dir;
  // On Linux a directory can be opened for reading and fails only when read, yet it has to be
  // reported as a file that can't be opened and not as a read error.
  ASSERT_EQ(::mkdir(dir.File("Kelmo.Tbl").c_str(), 0755), 0);
  EXPECT_EQ(LoadAreaTable(dir.File("Kelmo.Tbl"), db).message.view(), "can't open Kelmo.Tbl");
  // Reading the process's own memory at offset 0 fails with EIO, for root as well.
  const TableStatus s = LoadAreaTable("/proc/self/mem", db);
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.message.view(), "read error");
}

}  // namespace
}  // namespace kelmo
