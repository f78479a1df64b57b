/*
 * Checks how an area database is written to a table file and how that file is replaced on disk.
 * The layout tests load a table from text, write it through WriteTableLayout and compare either
 * the exact bytes or the database read back from them. The save tests run StoreAreaTable or
 * TrySaveAreaTable in a scratch directory and look at the table, its backup and the working files
 * left behind. Comparisons between two databases go through Dump, so a value that should take part
 * in them has to be added there. Positions in the collections count from 1.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "areadb/area_record.h"
#include "areadb/sorting.h"
#include "areadb/table_writer.h"
#include "base/files.h"
#include "base/text_file.h"
#include "support/test_support.h"

namespace kelmo {
namespace {

using test::ScratchDir;

// Everything of an area that a table holds, comment lines without their count byte.
std::string Dump(const AreaRecord& a) {
  // The values are joined in a fixed order with a mark before each, so two areas with equal dumps
  // agree field by field, and a failing test prints a readable difference.
  const AreaFields& f = a.fields;
  std::string s(a.View());
  for (const StoredText* t : {&f.path, &f.exclude, &f.aka, &f.group, &f.comment, &f.templ,
                              &f.semaphore, &f.exec, &f.notify, &f.flags}) {
    s += '|' + t->str();
  }
  // Empty link lines are dumped too, as a bare "|U" or "|D". A link that moves from one line to
  // another therefore changes the dump even when the set of links stays the same.
  for (const auto& t : f.uplinks) s += "|U" + t.str();
  for (const auto& t : f.downlinks) s += "|D" + t.str();
  if (a.comment_lines) {
    for (int i = 1; i <= a.comment_lines->Count(); ++i) {
      // substr(1) drops the count byte at the front of a stored comment line. The dump then
      // depends on the text alone.
      s += "|*" + std::string(a.comment_lines->TextAt(i).substr(1));
    }
  }
  return s;
}

// The areas come first, in table order, then the header comment lines marked with "H". Comparing
// two results therefore checks the number of areas and their order as well as their contents.
std::vector<std::string> DumpAll(const AreaDatabase& db) {
  std::vector<std::string> out;
  for (int i = 1; i <= db.area_table->Count(); ++i) {
    out.push_back(Dump(*db.area_table->At<AreaRecord>(i)));
  }
  if (db.header_comments) {
    for (int i = 1; i <= db.header_comments->Count(); ++i) {
      out.push_back("H" + std::string(db.header_comments->TextAt(i).substr(1)));
    }
  }
  return out;
}

// A failed load is reported with EXPECT, which doesn't stop the test, and the database is returned
// in whatever state the load left it. Tests that index into the result by position first assert
// the count where it matters.
std::unique_ptr<AreaDatabase> Load(const ScratchDir& dir, const std::string& name) {
  auto db = std::make_unique<AreaDatabase>();
  const TableStatus s = LoadAreaTable(dir.File(name), *db);
  EXPECT_TRUE(s.ok) << s.message.view();
  return db;
}

// The scratch directory lives only for this call. A test that saves to the same directory later
// uses NodeWithTable, which keeps directory and database together.
std::unique_ptr<AreaDatabase> LoadText(const std::string& contents) {
  ScratchDir dir;
  dir.Write("Kelmo.Tbl", contents);
  return Load(dir, "Kelmo.Tbl");
}

// With null_value true an empty field is written as its bare label; with false its line is left
// out. The file is closed before it is read, and the result of closing is checked too, so an error
// that shows up only at that point fails the test as well.
std::string Layout(const AreaDatabase& db, bool null_value) {
  ScratchDir dir;
  TextFile out;
  out.Assign(dir.File("out"));
  EXPECT_TRUE(CreateText(out));
  EXPECT_TRUE(WriteTableLayout(out, db, null_value));
  EXPECT_TRUE(CloseFile(out));
  return dir.Read("out");
}

// Written, then read again.
std::unique_ptr<AreaDatabase> RoundTrip(const AreaDatabase& db, bool null_value = true) {
  return LoadText(Layout(db, null_value));
}

// Both separators already end in CR LF. An expected text that needs an empty line after one adds a
// further "\r\n".
const std::string kEntry =
    "============================== Kelmo Entry ==================================\r\n";
const std::string kEnd =
    "============================== EOF Kelmo.tbl ==================================\r\n";

// The expected text fixes the order of the fields and the label widths. Path and Exclude come
// before Area although the input names AREA first, and the three UPLINKS lines stay three lines.
// "; header" stands before the first separator and belongs to the table, while "; about ARJ"
// stands after it and moves with its area. The blanks after "/f/arj" are gone.
TEST(TableWriter, LayoutByteForByte) {
  const auto db = LoadText(
      "; header\n"
      "=\n"
      "; about ARJ\n"
      "AREA ARJ\nPATH /f/arj   \nAKA 9:999/1\nUPLINKS 9:999/2\nUPLINKS 3 4\n"
      "UPLINKS 5\nCOMMENT Arj archivers\n"
      "=\n"
      "AREA EMPTY\nPATH /f/empty\n");
  const std::string yes = Layout(*db, true);
  EXPECT_EQ(yes,
            "; header\r\n"
            "\r\n" +
                kEntry +
                "\r\n"
                "; about ARJ\r\n"
                " Path         /f/arj\r\n"
                " Exclude      \r\n"
                " Area         ARJ\r\n"
                " AKA          9:999/1\r\n"
                " Uplinks      9:999/2\r\n"
                " Uplinks      3 4\r\n"
                " Uplinks      5\r\n"
                " Downlinks    \r\n"
                " Group        \r\n"
                " Comment      Arj archivers\r\n"
                " Template     \r\n"
                " Semaphore    \r\n"
                " Exec         \r\n"
                " Notify       \r\n"
                " Flags        \r\n"
                "\r\n" +
                kEntry +
                "\r\n"
                " Path         /f/empty\r\n"
                " Exclude      \r\n"
                " Area         EMPTY\r\n"
                " AKA          \r\n"
                " Uplinks      \r\n"
                " Downlinks    \r\n"
                " Group        \r\n"
                " Comment      \r\n"
                " Template     \r\n"
                " Semaphore    \r\n"
                " Exec         \r\n"
                " Notify       \r\n"
                " Flags        \r\n"
                "\r\n" +
                kEnd + "\r\n");
  // The same database without empty fields: ARJ keeps its Path, Area, AKA, three Uplinks and
  // Comment lines, and EMPTY shrinks to Path and Area. The empty lines around the entries stay, as
  // they don't depend on null_value.
  const std::string no = Layout(*db, false);
  EXPECT_EQ(no,
            "; header\r\n"
            "\r\n" +
                kEntry +
                "\r\n"
                "; about ARJ\r\n"
                " Path         /f/arj\r\n"
                " Area         ARJ\r\n"
                " AKA          9:999/1\r\n"
                " Uplinks      9:999/2\r\n"
                " Uplinks      3 4\r\n"
                " Uplinks      5\r\n"
                " Comment      Arj archivers\r\n"
                "\r\n" +
                kEntry +
                "\r\n"
                " Path         /f/empty\r\n"
                " Area         EMPTY\r\n"
                "\r\n" +
                kEnd + "\r\n");
}

// With no header comments the empty line before the first separator is still written, so the
// output begins with "\r\n".
TEST(TableWriter, TableWithoutHeaderStartsWithAnEmptyLine) {
  const auto db = LoadText("AREA A\nPATH /a\n");
  EXPECT_EQ(Layout(*db, false),
            "\r\n" + kEntry + "\r\n Path         /a\r\n Area         A\r\n\r\n" + kEnd + "\r\n");
}

TEST(TableWriter, TrickyInputsReadBackTheSame) {
  const auto db = LoadText(
      "* header star\n"
      "   ; header after blanks\n"
      "==============\n"
      "AREA   RUNS\n"
      "PATH  /f/runs \n"
      "COMMENT  many    blanks\there\n"
      "UPLINKS\n"
      "UPLINKS  1  2\n"
      "DOWNLINKS 7\n"
      "DOWNLINKS 8\n"
      "; inside RUNS\n"
      "=\n"
      "desc described\n"
      "area DESCONLY\n"
      "path /f/desc\n"
      "flags  X  Y\n"
      "=\n"
      "; last words\n");
  // The text after the last separator holds just a comment, so it doesn't count as a third area.
  // The loop below compares whole databases, and this count makes sure that both real entries were
  // read in the first place.
  ASSERT_EQ(db->area_table->Count(), 2);
  // The bare "UPLINKS" line in the input and the labels without a value written under true are the
  // cases that could shift links to another line when read again.
  for (const bool null_value : {true, false}) {
    SCOPED_TRACE(null_value);
    const auto back = RoundTrip(*db, null_value);
    // The comparison is with the loaded database and not with the input text, because the first
    // load already normalises keyword case and blanks.
    EXPECT_EQ(DumpAll(*back), DumpAll(*db));
    // A second round gives the same bytes.
    EXPECT_EQ(Layout(*back, null_value), Layout(*db, null_value));
  }
}

TEST(TableWriter, EditedValuesComeBackAsTheReaderSeesThem) {
  auto db = LoadText("AREA A\nPATH /a\nUPLINKS 1\nUPLINKS 2\nDOWNLINKS 3\nDOWNLINKS 4\n");
  AreaRecord& a = *db->area_table->At<AreaRecord>(1);
  a.fields.uplinks[0].clear();  // an empty first line, as the editor may leave it
  a.fields.downlinks[0].clear();
  a.fields.comment = "two  blanks   ";  // runs and trailing blanks
  a.fields.group = "G\r\nPATH /evil";   // a line end must not start a new keyword line
  const auto back = RoundTrip(*db);
  const AreaRecord& b = *back->area_table->At<AreaRecord>(1);
  // The link lines close up on the way through the file: lines {"", "2"} come back as {"2", ""}. A
  // caller that keeps an index into uplinks or downlinks can't use it after a save and reload.
  EXPECT_EQ(b.fields.uplinks[0], "2");
  EXPECT_TRUE(b.fields.uplinks[1].empty());
  EXPECT_EQ(b.fields.downlinks[0], "4");
  EXPECT_EQ(b.fields.comment, "two blanks");
  // The path must still be "/a". If the line end inside the group were written as it is, the
  // reader would meet a second PATH keyword and could take "/evil" for the path.
  EXPECT_EQ(b.fields.path, "/a");
  // The CR LF pair comes back as one blank, so the rest of the value stays in the group.
  EXPECT_EQ(b.fields.group, "G PATH /evil");
}

TEST(TableWriter, FullLengthValuesSurvive) {
  auto db = LoadText("AREA A\nPATH /a\n");
  AreaRecord& a = *db->area_table->At<AreaRecord>(1);
  // The name, ten single fields and two link lines are filled to 255 characters. This catches a
  // writer or reader whose line buffer has room for the value but not for the label in front of
  // it.
  const std::string v255(255, 'q');
  a.SetText(std::string(255, 'N'));
  for (StoredText* t :
       {&a.fields.path, &a.fields.exclude, &a.fields.aka, &a.fields.group, &a.fields.comment,
        &a.fields.templ, &a.fields.semaphore, &a.fields.exec, &a.fields.notify, &a.fields.flags,
        &a.fields.uplinks[0], &a.fields.downlinks[4]}) {
    *t = v255;
  }
  const auto back = RoundTrip(*db);
  const AreaRecord& b = *back->area_table->At<AreaRecord>(1);
  // The name is checked separately because it is the text of the record itself and not one of its
  // fields.
  EXPECT_EQ(b.View(), std::string(255, 'N'));
  EXPECT_EQ(b.fields.comment.str(), v255);
  EXPECT_EQ(b.fields.flags.str(), v255);
  EXPECT_EQ(b.fields.uplinks[0].str(), v255);
  EXPECT_EQ(b.fields.downlinks[0].str(), v255);  // moved up: the lines before it were empty
}

// A random table in the forms a sysop's editor produces: keyword case, tabs, blank runs,
// separators with text, comment lines everywhere, long link lines, DESC for COMMENT.
std::string RandomTable(unsigned seed, int areas) {
  // One generator feeds every choice below, so adding or removing a single pick changes the rest
  // of the table for a given seed. The standard fixes the output of mt19937 but not the way
  // std::shuffle uses it, so another standard library can build a different table from the same
  // seed.
  std::mt19937 rng(seed);
  // The result lies in 0 to n - 1. n must be above zero, as the remainder by zero is undefined.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto word = [&](int max_len) {
    static const char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-:/\\";
    std::string w;
    const int len = 1 + pick(max_len);
    // The -1 leaves out the terminating zero of the array. The characters include no blank, ';',
    // '*' or '=', so a word can't split in two or make its line look like a comment or a
    // separator.
    for (int i = 0; i < len; ++i) w += kChars[pick(sizeof kChars - 1)];
    return w;
  };
  auto blanks = [&]() {
    // The single blank is listed twice, which gives it two chances in six.
    static const char* kGaps[] = {" ", " ", "  ", "\t", " \t ", "     "};
    return std::string(kGaps[pick(6)]);
  };
  auto words = [&](int n, int max_len) {
    std::string s;
    // With n = 0 the result is empty. The comment helper below uses that to produce lines that
    // hold nothing but ";" or "*".
    for (int i = 0; i < n; ++i) s += (i ? blanks() : "") + word(max_len);
    return s;
  };
  auto keyword = [&](std::string k) {
    // Three spellings are drawn: all lower case (path), first letter kept (Path) and unchanged
    // (PATH). The keyword is followed by at least one blank or tab, and in one case of four it is
    // also preceded by some.
    switch (pick(3)) {
      case 0:
        for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        break;
      case 1:
        for (std::size_t i = 1; i < k.size(); ++i) {
          k[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(k[i])));
        }
        break;
      default:
        break;
    }
    return (pick(4) == 0 ? blanks() : "") + k + blanks();
  };
  // This line already ends in "\n", unlike the other lines of an entry. The loop that joins them
  // checks for it so that no extra empty line slips in.
  auto comment = [&]() { return std::string(pick(2) ? ";" : "*") + words(pick(6), 12) + "\n"; };
  std::string t;
  for (int i = 0; i < 3; ++i) t += comment();
  for (int a = 0; a < areas; ++a) {
    t += "=" + std::string(pick(40), '=') + (pick(2) ? " entry" : "") + "\n";
    std::vector<std::string> lines;
    // Each entry gets a name and a path. An entry without one of them would be kept but not
    // counted as an area, and the count checked by the test would no longer match.
    lines.push_back(keyword("AREA") + "AREA." + std::to_string(a) + word(20));
    lines.push_back(keyword("PATH") + "/var/fido/files/" + word(30));
    for (const char* k :
         {"EXCLUDE", "AKA", "GROUP", "TEMPLATE", "SEMAPHORE", "EXEC", "NOTIFY", "FLAGS"}) {
      if (pick(3)) lines.push_back(keyword(k) + words(1 + pick(3), 15));
    }
    if (pick(4)) lines.push_back(keyword(pick(2) ? "COMMENT" : "DESC") + words(1 + pick(12), 9));
    for (const char* k : {"UPLINKS", "DOWNLINKS"}) {
      // A long line (up to three of the five lines), then maybe a short one.
      const int n = pick(3);
      // The longest draw is 40 words of 12 characters with 39 gaps of up to 5 blanks, which makes
      // 675 characters. One value of 255 can't hold that, so the text has to be spread over
      // several link lines.
      if (n >= 1) lines.push_back(keyword(k) + words(1 + pick(40), 12));
      if (n == 2) lines.push_back(keyword(k) + words(1 + pick(3), 12));
    }
    // An empty line in the middle of an entry must not end it.
    if (pick(3) == 0) lines.push_back("");
    // The shuffle starts behind the first two lines, so AREA and PATH stay in front and the other
    // keywords, including the two link lines of one kind, can come in any order.
    std::shuffle(lines.begin() + 2, lines.end(), rng);
    // The position is drawn from 0 to size - 1, so the comment can land before the AREA line but
    // not after the last line of the entry.
    if (pick(2)) lines.insert(lines.begin() + pick(static_cast<int>(lines.size())), comment());
    for (const std::string& l : lines) t += l + (l.ends_with("\n") ? "" : "\n");
  }
  // No separator comes before this comment, so it belongs to the last entry.
  return t + "; trailing\n";
}

TEST(TableWriter, RandomTableReadsBackTheSame) {
  for (const unsigned seed : {1u, 20240611u}) {
    SCOPED_TRACE(seed);
    const auto db = LoadText(RandomTable(seed, 3000));
    // This stops the test at once when areas were lost in the first load; otherwise both sides of
    // the later comparisons could lack the same areas and still agree.
    ASSERT_EQ(db->area_table->Count(), 3000);
    const auto back = RoundTrip(*db);
    EXPECT_EQ(DumpAll(*back), DumpAll(*db));
    EXPECT_EQ(Layout(*back, true), Layout(*db, true));
  }
}

// Members are destroyed in reverse order, so the database goes first and the directory it was read
// from last.
struct Node {
  ScratchDir dir;
  std::unique_ptr<AreaDatabase> db;
};

std::unique_ptr<Node> NodeWithTable(const std::string& name, const std::string& table) {
  auto n = std::make_unique<Node>();
  n->dir.Write(name, table);
  n->db = Load(n->dir, name);
  // StoreAreaTable is given only the directory and takes the file name from the database, so the
  // name has to be set here before a test can save.
  n->db->table_file_name = name;
  return n;
}

TEST(TableWriter, SaveKeepsThePreviousTableAsBackup) {
  const std::string first = "AREA A\nPATH /a\n";
  auto n = NodeWithTable("Kelmo.Tbl", first);
  ASSERT_TRUE(StoreAreaTable(*n->db, n->dir.path(), true).ok);
  // Kept for the second half of the test, where this text has to turn up as the backup.
  const std::string second = n->dir.Read("Kelmo.Tbl");
  EXPECT_EQ(second, Layout(*n->db, true));
  EXPECT_EQ(n->dir.Read("Kelmo.Bak"), first);
  // Neither the temporary table nor the staged backup may stay behind after a successful save.
  EXPECT_FALSE(n->dir.Exists("Kelmo.$$$"));
  EXPECT_FALSE(n->dir.Exists("Kelmo.$$b"));

  // A later save replaces the backup with the table it replaces.
  n->db->area_table->At<AreaRecord>(1)->fields.comment = "changed";
  ASSERT_TRUE(StoreAreaTable(*n->db, n->dir.path(), false).ok);
  // The two saves use different null_value settings, so the backup and the table can't be mistaken
  // for each other here: the backup still has the bare labels of the first save.
  EXPECT_EQ(n->dir.Read("Kelmo.Bak"), second);
  EXPECT_EQ(n->dir.Read("Kelmo.Tbl"), Layout(*n->db, false));
}

// The case of the derived extensions follows the table's own: tbl gives bak, TBL gives BAK, Tbl
// gives Bak. On a file system that tells case apart, a fixed spelling would leave a second table
// or backup beside the real one.
TEST(TableWriter, SaveUsesTheNameTheTableWasReadUnder) {
  for (const auto& [table, temp, backup, staged] :
       {std::tuple{"kelmo.tbl", "kelmo.$$$", "kelmo.bak", "kelmo.$$b"},
        std::tuple{"KELMO.TBL", "KELMO.$$$", "KELMO.BAK", "KELMO.$$B"},
        std::tuple{"Kelmo.Tbl", "Kelmo.$$$", "Kelmo.Bak", "Kelmo.$$b"}}) {
    EXPECT_EQ(TempTableName(table), temp);
    EXPECT_EQ(BackupTableName(table), backup);
    EXPECT_EQ(StagedBackupName(table), staged);
  }
  auto n = NodeWithTable("kelmo.tbl", "AREA A\nPATH /a\n");
  ::chmod(n->dir.File("kelmo.tbl").c_str(), 0640);
  // The mode was set to 0640 before this save. The table's contents are replaced by way of another
  // file, so the permissions have to be carried over explicitly to survive.
  ASSERT_TRUE(StoreAreaTable(*n->db, n->dir.path(), true).ok);
  EXPECT_EQ(n->dir.Read("kelmo.bak"), "AREA A\nPATH /a\n");
  EXPECT_FALSE(n->dir.Exists("Kelmo.Tbl"));
  EXPECT_FALSE(n->dir.Exists("Kelmo.Bak"));
  struct stat st {};
  ASSERT_EQ(::stat(n->dir.File("kelmo.tbl").c_str(), &st), 0);
  // The mask 0777 cuts off the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(TableWriter, ATableThatIsALinkIsSavedWhereItPoints) {
  const std::string first = "AREA A\nPATH /a\n";
  ScratchDir node;
  node.Write("real/areas.tbl", first);
  // A relative link target is resolved from the directory of the link, so this points to
  // real/areas.tbl inside the scratch directory whatever the working directory is.
  ASSERT_EQ(::symlink("real/areas.tbl", node.File("Kelmo.Tbl").c_str()), 0);
  auto db = Load(node, "Kelmo.Tbl");
  db->table_file_name = "Kelmo.Tbl";
  db->area_table->At<AreaRecord>(1)->fields.comment = "changed";
  ASSERT_TRUE(StoreAreaTable(*db, node.path(), true).ok);

  struct stat st {};
  // lstat looks at the link itself. stat would follow it and report a regular file even if the
  // link were still there.
  ASSERT_EQ(::lstat(node.File("Kelmo.Tbl").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));  // still the sysop's link
  EXPECT_EQ(node.Read("real/areas.tbl"), Layout(*db, true));
  // The backup is placed beside the real file and takes its name, areas.bak, not the name of the
  // link.
  EXPECT_EQ(node.Read("real/areas.bak"), first);
  EXPECT_FALSE(node.Exists("Kelmo.Bak"));
  EXPECT_FALSE(node.Exists("real/areas.$$$"));
}

TEST(TableWriter, SaveWithoutTableInTheDirectoryCreatesIt) {
  auto n = NodeWithTable("Kelmo.Tbl", "AREA A\nPATH /a\n");
  ::unlink(n->dir.File("Kelmo.Tbl").c_str());  // as when it was read beside the program
  // There is no previous table to keep, so the save has to succeed without making a backup.
  ASSERT_TRUE(StoreAreaTable(*n->db, n->dir.path(), true).ok);
  EXPECT_EQ(n->dir.Read("Kelmo.Tbl"), Layout(*n->db, true));
  EXPECT_FALSE(n->dir.Exists("Kelmo.Bak"));
}

TEST(TableWriter, FailedSaveLeavesTableAndBackupAsTheyWere) {
  const std::string table = "AREA A\nPATH /a\n";
  const std::string backup = "AREA OLD\nPATH /old\n";
  {
    auto n = NodeWithTable("Kelmo.Tbl", table);
    n->dir.Write("Kelmo.Bak", backup);
    // A directory under the temporary name makes creating that file fail, so the save ends before
    // it has touched the table or the backup.
    ASSERT_EQ(::mkdir(n->dir.File("Kelmo.$$$").c_str(), 0755), 0);
    const TableStatus s = StoreAreaTable(*n->db, n->dir.path(), true);
    EXPECT_EQ(s.message.view(), "can't create Kelmo.$$$");
    EXPECT_EQ(n->dir.Read("Kelmo.Tbl"), table);
    EXPECT_EQ(n->dir.Read("Kelmo.Bak"), backup);
  }
  {
    auto n = NodeWithTable("Kelmo.Tbl", table);
    n->dir.Write("Kelmo.Bak", backup);
    // Every write fails with "no space".
    SetWriteFunctionForTesting([](int, const void*, std::size_t) -> ssize_t {
      errno = ENOSPC;
      return -1;
    });
    const TableStatus s = StoreAreaTable(*n->db, n->dir.path(), true);
    // It is removed before the results are checked, so that no later write in the test program
    // fails because of it.
    SetWriteFunctionForTesting(nullptr);
    EXPECT_EQ(s.message.view(), "write error");
    EXPECT_EQ(n->dir.Read("Kelmo.Tbl"), table);
    EXPECT_EQ(n->dir.Read("Kelmo.Bak"), backup);
    struct stat st {};
    // After a write error the half-written temporary file has to be gone as well.
    EXPECT_NE(::lstat(n->dir.File("Kelmo.$$$").c_str(), &st), 0);
  }
}

// A backup that cannot be replaced must not throw the new table away: it is put in place all
// the same, and the notice says that the backup is not the previous table.
TEST(TableWriter, ABackupThatCannotBeMadeDoesNotStopTheSave) {
  const std::string table = "AREA A\nPATH /a\n";
  // The two rounds block the save at different names: first the final backup, then the staged one
  // it is prepared under. Both must end in the same notice.
  for (const char* blocked : {"Kelmo.Bak/inside", "Kelmo.$$b/inside"}) {
    SCOPED_TRACE(blocked);
    auto n = NodeWithTable("Kelmo.Tbl", table);
    n->dir.Write(blocked, "x");  // a directory that cannot be renamed over or removed
    const TableStatus s = StoreAreaTable(*n->db, n->dir.path(), true);
    EXPECT_TRUE(s.ok) << s.message.view();
    // A save without its backup still counts as ok, so this notice is the only sign the caller
    // gets.
    ASSERT_EQ(s.notices.size(), 1u);
    EXPECT_TRUE(s.notices[0].starts_with("Kelmo.Bak not updated (")) << s.notices[0].view();
    EXPECT_TRUE(s.notices[0].ends_with("), the previous table is not kept")) << s.notices[0].view();
    EXPECT_EQ(n->dir.Read("Kelmo.Tbl"), Layout(*n->db, true));
    EXPECT_EQ(n->dir.Read(blocked), "x");
    EXPECT_FALSE(n->dir.Exists("Kelmo.$$$"));
  }
}

// One area as the writer lays it out with bare labels.
std::string AreaText(const std::string& name, const std::string& path,
                     const std::string& comment = "") {
  std::string s = kEntry + "\r\n";
  // Each label takes 14 columns including the blank in front, so values start in column 15. The
  // list has to follow the writer's field order, since the results are compared as whole texts.
  for (const std::pair<const char*, std::string>& f :
       std::initializer_list<std::pair<const char*, std::string>>{{" Path         ", path},
                                                                  {" Exclude      ", ""},
                                                                  {" Area         ", name},
                                                                  {" AKA          ", ""},
                                                                  {" Uplinks      ", ""},
                                                                  {" Downlinks    ", ""},
                                                                  {" Group        ", ""},
                                                                  {" Comment      ", comment},
                                                                  {" Template     ", ""},
                                                                  {" Semaphore    ", ""},
                                                                  {" Exec         ", ""},
                                                                  {" Notify       ", ""},
                                                                  {" Flags        ", ""}}) {
    s += f.first + f.second + "\r\n";
  }
  return s + "\r\n";
}

// Plain strings let the notices be compared with a literal list.
std::vector<std::string> TextsOf(const std::vector<Text>& texts) {
  std::vector<std::string> out;
  for (const Text& t : texts) out.push_back(t.str());
  return out;
}

TEST(TableWriter, EntriesTheReaderCannotUseAreKeptByteForByteAtTheirPlace) {
  // Blanks, tabs, comment and blank lines inside them, as a sysop's editor left them.
  const std::string no_name = kEntry + "\r\n PATH   /orphan \t\r\n\r\n COMMENT no tag\r\n\r\n";
  // This entry has a Path label but no value, which counts as having no path. Its odd tabs and
  // blanks are there to show that it is copied and not laid out anew.
  const std::string emptied = kEntry + "\r\n; emptied by hand\r\n Path         \r\n" +
                              " Area         NOPATH\r\n\tGroup\t X  \r\n\r\n";
  const std::string nothing = kEntry + "FLAGS K\r\n";
  const std::string header = "; node table\r\n\r\n";
  const std::string table = header + no_name + AreaText("FIRST", "/a") + emptied + nothing +
                            AreaText("SECOND", "/b") + kEnd + "\r\n";
  auto n = NodeWithTable("Kelmo.Tbl", table);
  // The table is loaded a second time into a throwaway database, because NodeWithTable doesn't
  // hand out the status with its notices.
  const TableStatus loaded =
      LoadAreaTable(n->dir.File("Kelmo.Tbl"), *std::make_unique<AreaDatabase>());
  EXPECT_EQ(TextsOf(loaded.notices),
            (std::vector<std::string>{
                "Kelmo.Tbl line 5: entry without an Area name; kept as it is, not used",
                "Kelmo.Tbl line 27: area NOPATH has no Path; kept as it is, not used",
                "Kelmo.Tbl line 33: entry without an Area name or Path; kept as it is, not used",
            }));
  ASSERT_EQ(n->db->area_table->Count(), 2);

  // The first save writes what was read; the second, after a change, too.
  ASSERT_TRUE(StoreAreaTable(*n->db, n->dir.path(), true).ok);
  // The usable areas were built with AreaText in the writer's own layout, so even the first save
  // must give back the same bytes as the file it read.
  EXPECT_EQ(n->dir.Read("Kelmo.Tbl"), table);
  n->db->area_table->At<AreaRecord>(2)->fields.comment = "changed";
  ASSERT_TRUE(StoreAreaTable(*n->db, n->dir.path(), true).ok);
  const std::string changed = header + no_name + AreaText("FIRST", "/a") + emptied + nothing +
                              AreaText("SECOND", "/b", "changed") + kEnd + "\r\n";
  EXPECT_EQ(n->dir.Read("Kelmo.Tbl"), changed);
  EXPECT_EQ(n->dir.Read("Kelmo.Bak"), table);
  // Read again, the next run finds the same.
  auto again = Load(n->dir, "Kelmo.Tbl");
  EXPECT_EQ(Layout(*again, true), changed);

  // Sorted, they stay behind the area they followed; when that area goes, behind the one
  // before it, and before every area when it was the first.
  Collection& areas = *n->db->area_table;
  // Renaming FIRST to ZED makes the sort swap the two areas. The entries that followed FIRST must
  // now come after ZED, while the one before all areas stays at the top.
  areas.At<AreaRecord>(1)->SetText("ZED");
  areas.SortBy(AreaOrderByName);
  EXPECT_EQ(Layout(*n->db, true), header + no_name + AreaText("SECOND", "/b", "changed") +
                                      AreaText("ZED", "/a") + emptied + nothing + kEnd + "\r\n");
  // The call comes before DestroyAt, while area 2 still exists and its entries can pass to area 1.
  // Deleting the area first would take them along.
  HandOnKeptEntries(*n->db, 2);
  areas.DestroyAt(2);
  EXPECT_EQ(Layout(*n->db, true), header + no_name + AreaText("SECOND", "/b", "changed") + emptied +
                                      nothing + kEnd + "\r\n");
  // No area comes before position 1, so the entries go to the place ahead of all areas, behind the
  // one already there. The order of the three stays as it was in the file.
  HandOnKeptEntries(*n->db, 1);
  areas.DestroyAt(1);
  EXPECT_EQ(Layout(*n->db, true), header + no_name + emptied + nothing + kEnd + "\r\n");
}

TEST(TableWriter, TrailingBlanksAndTabsOfAValueAreRemoved) {
  auto db = LoadText("AREA A\nPATH /a\n");
  AreaRecord& a = *db->area_table->At<AreaRecord>(1);
  a.fields.comment = "text\t";  // as a hub list with a tab before its size column leaves it
  a.fields.group = "G \t \t";
  a.fields.flags = "\t";
  // Empty fields are left out here, which shows that a value made of a single tab counts as empty
  // only after trimming.
  const std::string out = Layout(*db, false);
  EXPECT_NE(out.find(" Comment      text\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" Group        G\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find(" Flags"), std::string::npos) << out;  // empty once trimmed
}

// The area manager's save: a failure is answered, never an exit.
TEST(TableWriter, TrySaveAnswersInsteadOfEnding) {
  ScratchDir node;
  node.Write("Kelmo.Tbl", "AREA A\nPATH /a\n");
  // The table is loaded below by its bare name, so the working directory has to be the scratch
  // directory. This object is declared after node and so is destroyed before it.
  const test::InDir here(node.path());
  AreaDatabase& db = TheAreaDatabase();
  ASSERT_TRUE(LoadAreaTable("Kelmo.Tbl", db).ok);
  db.table_file_name = "Kelmo.Tbl";
  // The old text shows that a successful call clears the error and doesn't just leave it alone.
  Text error = "stale";
  std::vector<Text> notices;
  db.table_modified = false;
  EXPECT_TRUE(TrySaveAreaTable(error, &notices));
  EXPECT_TRUE(error.empty());
  EXPECT_FALSE(node.Exists("Kelmo.Bak"));  // nothing changed, nothing written

  db.table_modified = true;
  // A directory with a file in it takes the temporary name, so the save can't create its file.
  node.Write("Kelmo.$$$/inside", "x");
  EXPECT_FALSE(TrySaveAreaTable(error, &notices));
  EXPECT_EQ(error, "can't create Kelmo.$$$");
  // The flag must stay set after a failure; otherwise the next call would find nothing to do and
  // the change would be lost without a word.
  EXPECT_TRUE(db.table_modified);
  EXPECT_EQ(node.Read("Kelmo.Tbl"), "AREA A\nPATH /a\n");

  std::filesystem::remove_all(node.File("Kelmo.$$$"));
  // With the obstacle gone, the same database saves without being changed again, because the flag
  // was still set.
  EXPECT_TRUE(TrySaveAreaTable(error, &notices));
  EXPECT_TRUE(error.empty());
  EXPECT_TRUE(notices.empty());
  EXPECT_FALSE(db.table_modified);
  EXPECT_EQ(node.Read("Kelmo.Bak"), "AREA A\nPATH /a\n");
  // The database is shared by the whole test program, so it is emptied for the tests that follow.
  db = AreaDatabase();
}

}  // namespace
}  // namespace kelmo
