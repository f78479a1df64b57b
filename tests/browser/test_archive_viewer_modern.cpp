// The archive viewer on archives of today: listed like the five, each member unpacked by
// libarchive into the private directory and handed to a recording viewer byte for byte, no
// unpacker program run, hostile members refused, and libarchive's reasons shown.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/dir_search.h"
#include "browser/archive_modern.h"
#include "browser/archive_viewer.h"
#include "browser/dir_browser.h"
#include "browser/view_file.h"
#include "console/backend.h"
#include "console/control_file.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "support/archive_viewer_support.h"
#include "support/file_tree.h"
#include "support/modern_archives.h"
#include "support/screen_support.h"
#include "support/test_support.h"

namespace kelmo {
namespace {

using test::CharKey;
using test::InDir;
using test::kSnap;
using test::Rar5Archive;
using test::Rar5Member;
using test::ScratchDir;
using test::TarArchive;
using test::TarMember;
using test::TreeOf;
using test::Viewed;

constexpr int kRows = 25;
// The modification time given to the members packed in code, so that the lines expected from
// ArchiveFileLine can be computed from the same value.
constexpr std::int64_t kTime = 1700000000;

using Shot = test::ListShot;
// The list's lines, text from column 9; the bar seen in column 10.
constexpr test::ListPlace kList{4, kRows - 4, 8, 64, true};

Shot Capture() {
  return test::CaptureList(ScreenRows(), 9);
}

const std::string kReadMe = "Read me, from a subdirectory.\n";
// Larger than 999 bytes on purpose: the listing must show the size with its separator, as "3,000".
const std::string kTop(3000, 'x');

// Runs the viewer against scratch directories with every way to an external unpacker trapped. The
// archives are made in work_, the programs that must not run live in tools_, and what the viewer
// unpacks appears under tmp_. A test scripts its keys first and then calls ViewWhole, which uses
// them up.
class ModernViewerTest : public test::ArchiveViewerTest {
 protected:
  void SetUp() override {
    StartViewer(kRows, &Capture);
    // Every unpacker setting names a program that only leaves a mark: none may run.
    tools_.Write("unpacker.sh", "#!/bin/sh\necho ran >> '" + tools_.File("unpacker.log") + "'\n");
    // Without the execute bit an attempt to start the script would fail without writing the log,
    // and TearDown could not tell it from no attempt.
    chmod(tools_.File("unpacker.sh").c_str(), 0755);
    const Text fake = Text(tools_.File("unpacker.sh")) + kCommandSeparator + "x";
    for (Text* s : {&MutableSettings().unpack_zip, &MutableSettings().unpack_arj,
                    &MutableSettings().unpack_rar, &MutableSettings().unpack_lzh,
                    &MutableSettings().unpack_ha}) {
      *s = fake;
    }
    // Member times are shown as local time, so the zone is pinned; tzset makes the C library take
    // up the new TZ at once.
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  // The script appends to its log on each run, so the mere existence of the log means that an
  // unpacker was started. Checking here covers every test of the fixture, including those that
  // expect a refusal.
  void TearDown() override {
    StopViewer();
    EXPECT_FALSE(std::filesystem::exists(tools_.File("unpacker.log"))) << "an unpacker ran";
  }

  static bool NeedTools(std::initializer_list<std::string_view> tools) {
    return ArchiveViewerTest::NeedTools(tools, "the tests of today");
  }

  // EXPECT_LT records a missing snapshot but does not stop, so the second test of the index keeps
  // the read within the vector. The title is cut from the fourth screen row, 66 characters from
  // index 7, with the blanks at both ends removed.
  std::string TitleOf(std::size_t snap) const {
    EXPECT_LT(snap, rec_.snaps.size());
    return snap < rec_.snaps.size() ? test::TrimmedBoth(rec_.snaps[snap].rows[3].substr(7, 66))
                                    : "";
  }
  // A missing snapshot gives an empty list. Callers that index the result check its size first or
  // compare the whole list where the count matters.
  std::vector<std::string> ListedOf(std::size_t snap) const {
    if (snap >= rec_.snaps.size()) return {};
    return kList.Listed(rec_.snaps[snap]);
  }

  // Docs/ReadMe.txt and top.TXT in src, as the tools pack them.
  std::string Source() {
    const std::string src = work_.File("src");
    std::filesystem::create_directories(src + "/Docs");
    test::WriteFile(src + "/Docs/ReadMe.txt", kReadMe);
    test::WriteFile(src + "/top.TXT", kTop);
    return src;
  }
  // Runs one shell command in dir and shows its output if it fails. ASSERT_EQ returns from this
  // helper alone, which is why it has to be void; the calling test goes on with its next line.
  void Sh(const std::string& dir, const std::string& command) {
    const test::RunResult r = test::RunProgram("/bin/sh", dir, {"-c", command});
    ASSERT_EQ(r.exit_code, 0) << command << "\n" << r.out;
  }
};

// One source tree is packed in eight formats and each archive is driven by the same keys, so the
// listing and the unpacked bytes must not depend on the format. Only the title tells them apart.
TEST_F(ModernViewerTest, EachFormatOfTodayIsViewedByteForByte) {
  if (!NeedTools({"tar", "gzip", "xz", "bzip2", "zstd", "7zz", "python3"})) return;
  const std::string src = Source();
  Sh(src, "tar -cf ../made.tar Docs top.TXT");
  // Packing "." gives member names that start with "./", unlike the other archives. The checks
  // below are the same, so the prefix must not show up as a directory of its own.
  Sh(src, "tar -czf ../made.tgz .");
  Sh(src, "tar -cJf ../made.tar.xz Docs top.TXT");
  Sh(src, "tar -cjf ../made.tar.bz2 Docs top.TXT");
  Sh(src, "tar --zstd -cf ../made.tar.zst Docs top.TXT");
  Sh(src, "7zz a -bso0 ../made.7z Docs top.TXT");
  // The zip is appended to a short shell script, so the file does not begin with a zip signature.
  // It must still be listed as "Zip", as self-extracting archives need.
  Sh(src,
     "python3 -c \"import zipfile; f=open('../made.zip','wb'); f.write(b'#!/bin/sh\\nexit 0\\n');"
     " f.close(); z=zipfile.ZipFile('../made.zip','a',zipfile.ZIP_DEFLATED);"
     " [z.write(n) for n in ('Docs','Docs/ReadMe.txt','top.TXT')]; z.close()\"");
  // Built in memory, which is why no rar program is among the tools asked for above.
  test::WriteFile(work_.File("made.rar"), Rar5Archive({{"Docs", "", kTime, true},
                                                       {"Docs/ReadMe.txt", kReadMe, kTime},
                                                       {"top.TXT", kTop, kTime}}));
  const struct {
    const char* name;
    const char* title;
  } cases[] = {
      {"made.tar", "Tar\\MADE.TAR:\\*.*"},         {"made.tgz", "Tgz\\MADE.TGZ:\\*.*"},
      {"made.tar.xz", "Txz\\MADE.TAR.XZ:\\*.*"},   {"made.tar.bz2", "Tbz\\MADE.TAR.BZ2:\\*.*"},
      {"made.tar.zst", "Tzs\\MADE.TAR.ZST:\\*.*"}, {"made.7z", "7z\\MADE.7Z:\\*.*"},
      {"made.zip", "Zip\\MADE.ZIP:\\*.*"},         {"made.rar", "Rar5\\MADE.RAR:\\*.*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both records grow from run to run. Emptying them makes snapshot 0 and viewed files 0 and 1
    // belong to the current archive in each round.
    std::filesystem::remove(viewer_log_);
    rec_.snaps.clear();
    // The subdirectory's member, then (up from there with ".") the top one, then out.
    Snap();
    // "D" puts the bar on the directory and Enter goes in; "r" and Enter then hand ReadMe.txt to
    // the viewer.
    Keys({CharKey('D'), kKeyEnter, CharKey('r'), kKeyEnter});
    Keys({CharKey('.'), CharKey('t'), kKeyEnter});
    Keys({kKeyEsc});
    ViewWhole(work_.File(c.name));
    EXPECT_EQ(TitleOf(0), c.title);
    const std::vector<std::string> root = ListedOf(0);
    // The return line, the directory and the one file at the top. It must hold before root[1] and
    // root[2] are read.
    ASSERT_EQ(root.size(), 3u);
    EXPECT_EQ(root[1], "DOCS           Directory");
    EXPECT_TRUE(root[2].starts_with("top     .txt       3,000   ")) << root[2];
    const std::vector<Viewed> saw = ViewerSaw();
    ASSERT_EQ(saw.size(), 2u);
    EXPECT_EQ(saw[0].bytes, kReadMe);
    // Each unpacked member lies below tmp_ in a directory named "_" and something, ending in
    // ".TMP", and keeps its path and the case of its name inside it.
    EXPECT_TRUE(saw[0].arg.starts_with(tmp_.path() + "/_")) << saw[0].arg;
    EXPECT_TRUE(saw[0].arg.ends_with(".TMP/Docs/ReadMe.txt")) << saw[0].arg;
    EXPECT_EQ(saw[1].bytes, kTop);
    EXPECT_TRUE(saw[1].arg.ends_with(".TMP/top.TXT")) << saw[1].arg;
    // The recorder copied the bytes while the viewer ran; once the archive is left, the unpacked
    // file itself must be gone.
    EXPECT_FALSE(std::filesystem::exists(saw[0].arg));
  }
}

// Where the format keeps packed sizes the ratio is worked out from them: 250 of 1,000 bytes is
// 25%, shown as 75% saved. A tar keeps none, so its line has the packed size equal to the full
// size.
TEST_F(ModernViewerTest, RatiosComeFromTheArchiveWhereItKeepsThem) {
  test::WriteFile(work_.File("ratio.rar"),
                  Rar5Archive({{"stored.txt", std::string(1000, 's'), kTime},
                               // 250 bytes standing for 1,000 (a method other than stored).
                               {"packed.bin", std::string(250, 'p'), kTime, false, 1000, 3}}));
  test::WriteFile(work_.File("plain.tar"), TarArchive({{"a.txt", std::string(1000, 'a'), kTime}}));
  const std::uint32_t stamp = PackedLocalTime(kTime);
  Snap();
  Keys({kKeyEsc});
  ViewWhole(work_.File("ratio.rar"));
  // The archive holds stored.txt first, but the listing is sorted by name, so packed.bin comes
  // above it.
  EXPECT_EQ(ListedOf(0), (std::vector<std::string>{
                             "..             Return",
                             ArchiveFileLine("packed  .bin", 1000, 250, stamp).str(),
                             ArchiveFileLine("stored  .txt", 1000, 1000, stamp).str(),
                         }));
  EXPECT_NE(ListedOf(0)[1].find("(75%)"), std::string::npos);
  Snap();
  Keys({kKeyEsc});
  ViewWhole(work_.File("plain.tar"));
  EXPECT_EQ(ListedOf(1)[1], ArchiveFileLine("a       .txt", 1000, 1000, stamp).str());
}

TEST_F(ModernViewerTest, HostileMembersAreRefusedAndNothingEscapes) {
  // The path goes through the environment because a slash written in the member's name would split
  // it into directories. If a shell ever evaluated the name, the file PWNED would appear.
  setenv("KELMO_PWNED", tools_.File("PWNED").c_str(), 1);
  const std::string outside = tmp_.path() + "/../../outside.txt";
  test::WriteFile(work_.File("hostile.tar"), TarArchive({
                                                 {"$(touch \"$KELMO_PWNED\")", "command!", kTime},
                                                 {"-d", "an option elsewhere", kTime},
                                                 {"../../outside.txt", "climbed out", kTime},
                                                 {"link.txt", "", kTime, '2', "/etc/passwd"},
                                                 {"ok.txt", "fine", kTime},
                                             }));
  const auto work_before = TreeOf(work_.path());
  // The sorted root: 1 Return, 2 "..", then the files 3 "$(touch ...)", 4 "-d",
  // 5 "link.txt", 6 "ok.txt". A refused member ends the loop.
  auto pick = [&](int line) {
    // Home first, so that a pick does not depend on where the last one left the bar: pick(3) is
    // Home, two Downs and Enter.
    console_->PushKey(kKeyHome);
    for (int i = 1; i < line; ++i) console_->PushKey(kKeyDown);
    console_->PushKey(kKeyEnter);
  };
  pick(3);
  pick(4);
  pick(6);
  // The link is picked last although it stands above ok.txt, since its refusal ends the loop and
  // keys after it would not be read as picks.
  pick(5);
  Answer(kKeyEnter);
  ViewWhole(work_.File("hostile.tar"));
  std::vector<Viewed> saw = ViewerSaw();
  // Four lines were picked but three files arrived: the link never reached the viewer.
  ASSERT_EQ(saw.size(), 3u);
  EXPECT_TRUE(saw[0].arg.ends_with("/$(touch \"$KELMO_PWNED\")")) << saw[0].arg;
  EXPECT_EQ(saw[0].bytes, "command!");
  // No unpacker reads the name: "-d" is only a name here.
  EXPECT_TRUE(saw[1].arg.ends_with("/-d")) << saw[1].arg;
  EXPECT_EQ(saw[1].bytes, "an option elsewhere");
  EXPECT_EQ(saw[2].bytes, "fine");
  EXPECT_TRUE(EverShown("A link, not extracted"));

  // Into the ".." directory twice and to the file there.
  Keys({kKeyDown, kKeyEnter, kKeyDown, kKeyEnter, kKeyEnd, kKeyEnter});
  Answer(kKeyEnter);
  ViewWhole(work_.File("hostile.tar"));
  EXPECT_TRUE(EverShown("Unsafe name, not extracted: ../../outside.txt"));
  EXPECT_FALSE(std::filesystem::exists(outside));
  // The member whose name is a command was viewed above, so its name did go all the way through
  // without being evaluated.
  EXPECT_FALSE(std::filesystem::exists(tools_.File("PWNED")));
  EXPECT_EQ(TreeOf(work_.path()), work_before);
  unsetenv("KELMO_PWNED");
}

// Three failures at three stages: the archive cannot be read, one member is encrypted, and one
// member's data does not decode. In each the reason is shown and the viewer gets no partial file.
TEST_F(ModernViewerTest, LibarchivesReasonsAreShown) {
  const std::string whole =
      Rar5Archive({{"Docs", "", kTime, true}, {"Docs/ReadMe.txt", std::string(2000, 'r'), kTime}});
  // The second member alone has 2,000 bytes of data, so 120 bytes end well before the archive
  // does. No list keys are scripted here; the one answer is for the notice.
  test::WriteFile(work_.File("cut.rar"), whole.substr(0, 120));
  Answer(kKeyEnter);
  ViewWhole(work_.File("cut.rar"));
  EXPECT_TRUE(EverShown("Read error: ")) << "libarchive's reason follows";
  EXPECT_TRUE(ViewerSaw().empty());

  // The flag is set on one member only, so the archive still opens and lists; the refusal comes
  // when that member is picked.
  Rar5Member secret{"secret.txt", std::string(64, 's'), kTime};
  secret.encrypted = true;
  test::WriteFile(work_.File("locked.rar"), Rar5Archive({secret, {"open.txt", "open", kTime}}));
  Keys({kKeyEnd, kKeyEnter});  // secret.txt, after open.txt
  Answer(kKeyEnter);
  ViewWhole(work_.File("locked.rar"));
  EXPECT_TRUE(EverShown("Encrypted, not extracted"));
  EXPECT_TRUE(ViewerSaw().empty());

  // A member whose data is no stream of its method.
  test::WriteFile(work_.File("bad.rar"),
                  Rar5Archive({{"bad.bin", std::string(100, 'b'), kTime, false, 1000, 3}}));
  Keys({kKeyEnd, kKeyEnter});
  Answer(kKeyEnter);
  ViewWhole(work_.File("bad.rar"));
  EXPECT_TRUE(EverShown("Can't extract: "));
  EXPECT_TRUE(ViewerSaw().empty());
}

TEST_F(ModernViewerTest, TheBrowserOpensArchivesOfTodayAndItsPickerUnpacksPrivately) {
  // Type '5' is a directory in a tar header, as '2' above is a symbolic link.
  test::WriteFile(work_.File("a.tar"),
                  TarArchive({{"Docs/", "", kTime, '5'}, {"Docs/Note.txt", "note", kTime}}));
  const auto area_before = TreeOf(work_.path());
  // The keys serve two screens in turn: "a" and Enter open a.tar from the browser, the rest walks
  // the archive's own list to Docs/Note.txt.
  Keys({CharKey('a'), kKeyEnter, CharKey('D'), kKeyEnter, CharKey('n'), kKeyEnter});
  const std::string chosen = PickNoteInBrowser();
  ASSERT_FALSE(chosen.empty());
  struct stat st {};
  ASSERT_EQ(stat(chosen.c_str(), &st), 0);
  // Read and write for the owner and nothing for others, whatever mode the archive gives.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(TreeOf(work_.path()), area_before);
  Keys({kKeyEsc});
  // Leaving the archive without a choice answers an empty string. The check after it also proves
  // that the directory of the earlier choice is gone by now.
  EXPECT_EQ(BrowserArchiveViewer(work_.File("a.tar")), "");
  EXPECT_TRUE(TreeOf(tmp_.path()).empty());
}

}  // namespace
}  // namespace kelmo
