/*
 * Checks ReadControlFile by writing control files into a scratch directory, reading them there,
 * and comparing the text sent to standard output and the settings and colours left behind. The
 * table of cases runs on a plain stream, where the error prompt neither waits nor takes a key; the
 * prompt tests use a memory console with scripted keys, and the last tests run the built program.
 * Settings and colours are global, so each reading test resets them first. Environment, working
 * directory and standard output belong to the whole process and are changed only for a limited
 * scope.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/exit_steps.h"
#include "console/backend.h"
#include "console/color_scheme.h"
#include "console/control_file.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "support/test_support.h"

namespace kelmo {
namespace {

using test::InDir;
using test::ScratchDir;

// Standard output of the enclosed code, from the file descriptor on.
class CaptureStdout {
 public:
  CaptureStdout() {
    // Text still in stdio's buffer from before the capture must go out now, or it would be flushed
    // into the capture file later and be compared as output of the tested code.
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    // The file takes the place of descriptor 1 itself, so output written with plain write() is
    // caught as well as output through stdio.
    const int fd = ::open(file_.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  ~CaptureStdout() { Restore(); }
  CaptureStdout(const CaptureStdout&) = delete;
  CaptureStdout& operator=(const CaptureStdout&) = delete;
  // Ends the capture: whatever is printed after this call goes to the real standard output again.
  // A second call just reads the same file.
  std::string Text() {
    Restore();
    return file_.Read("out");
  }

 private:
  void Restore() {
    // A negative saved_ means the descriptor was already put back, so the destructor does nothing
    // after Text().
    if (saved_ < 0) return;
    // Must come before the descriptor is switched back; otherwise the tail of the captured text,
    // still in the buffer, would land on the real output and be absent from the file.
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  ScratchDir file_;
  int saved_ = -1;
};

// Sets (or with nullopt unsets) environment variables, putting the old values back.
class ScopedEnv {
 public:
  void Set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    // The old value is copied before the variable changes, since the pointer from getenv may not
    // outlive a setenv. Nullopt records that the variable did not exist, which is not the same as
    // an empty one.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  ~ScopedEnv() {
    // Undone newest first, so a name set several times ends with its oldest value. LinuxDefaults
    // sets TMPDIR three times and relies on this.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string LineError(int n) {
  return "\rError in system environment. Line " + std::to_string(n) + "\n";
}
// The word is shown as the file spells it.
std::string UnknownError(const std::string& word, int n) {
  // The word goes in unchanged, so a case must give it as the reader shows it: control bytes
  // become '?', and the overlong keyword in the table is cut to 40 characters followed by "...".
  return "\rError in system environment. Unknown identifier '" + word + "'. Line " +
         std::to_string(n) + "\n";
}
std::string NumberError(int n) {
  return "\rError in system environment. Incorrect number. Line " + std::to_string(n) + "\n";
}
// The prompt as a plain stream shows it: no wait, no key, the line closed.
std::string Prompt(const std::string& upper_name) {
  // The name is expected in capitals whatever its spelling on disk or in the INCLUDE line:
  // sub/colors.ctl is reported as SUB/COLORS.CTL.
  return "\rPlease, check file: " + upper_name +
         "\nPress key to continue, ESCape to quit (or wait 6 seconds)...\r\n";
}

Text Cmd(const std::string& program, const std::string& args) {
  // Program and arguments are kept in one string with byte 1A hex between them; SplitCommand looks
  // for that byte, not for a blank.
  return Text(program + '\x1A' + args);
}

struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // the first is KELMO-ED.CTL
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  // The exact bytes expected on standard output. Empty also means that ControlFileHadErrors must
  // be false afterwards.
  std::string output;
  // May be null when only the messages matter; the test asks before calling it.
  std::function<void(const ControlSettings&, const ColorScheme&)> check;
};

// A failing case is reported by its name, not as a dump of its bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

const ColorScheme kDefaultColors{};

// Expected output follows the order of reading: each bad line reports as it is met, and the prompt
// for a file comes once, after its last line. Reading goes on past a bad line, which is why many
// cases put a good line after it.
std::vector<Case> Cases() {
  return {
      // A number is hexadecimal only with "H" or "$": 70 is decimal 70 (0x46), 70H is 0x70.
      {"StatusBarHexAndDecimalKeepThird",
       {{"KELMO-ED.CTL", "STATUSBARCOLOR 1FH,70\n"}},
       {},
       "",
       [](const ControlSettings&, const ColorScheme& c) {
         // Only two numbers are given, so the third place keeps its built-in 0x78.
         EXPECT_EQ(c.status_bar_color, (std::array<std::uint8_t, 3>{0x1F, 0x46, 0x78}));
       }},
      {"StatusBarBothHex",
       {{"KELMO-ED.CTL", "STATUSBARCOLOR 1FH,70H\n"}},
       {},
       "",
       [](const ControlSettings&, const ColorScheme& c) {
         EXPECT_EQ(c.status_bar_color, (std::array<std::uint8_t, 3>{0x1F, 0x70, 0x78}));
       }},
      {"MenuColorBadTokenKeepsNumbersBefore",
       {{"KELMO-ED.CTL", "MENUCOLOR 7 x 9\n"}},
       {},
       NumberError(1) + Prompt("KELMO-ED.CTL"),
       [](const ControlSettings&, const ColorScheme& c) {
         std::array<std::uint8_t, 10> want = kDefaultColors.menu_color;
         // The 7 is stored before the reader meets x; the 9 behind it is not taken, so the second
         // place stays at its default.
         want[0] = 7;
         EXPECT_EQ(c.menu_color, want);
       }},
      {"NumberForms",
       {{"KELMO-ED.CTL",
         "menuwincolor $1f, -1 ,256 0FFH +2;3 4\n"
         "AUTOHALT 70000 7 8 9\n"
         "VIEWWINDOWCOLOR -1FH\n"}},
       {},
       "",
       [](const ControlSettings& s, const ColorScheme& c) {
         // Values keep their low byte: -1 gives 0xFF and 256 gives 0x00. The semicolon after +2
         // starts a comment, so 3 and 4 are not read and the last three places keep their defaults
         // 0x3E, 0x7F and 0x2F.
         EXPECT_EQ(c.menu_win_color,
                   (std::array<std::uint8_t, 8>{0x1F, 0xFF, 0x00, 0xFF, 0x02, 0x3E, 0x7F, 0x2F}));
         // These places are 16 bits wide: 70000 - 65536 = 4464. The list holds three numbers, so
         // the 9 is dropped without an error.
         EXPECT_EQ(s.auto_halt, (std::array<std::uint16_t, 3>{4464, 7, 8}));
         EXPECT_EQ(AutoHaltMinutes(), 4464);
         // The sign applies to hexadecimal numbers too: -1FH is -31, and 256 - 31 = 225, or 0xE1.
         EXPECT_EQ(c.view_window_color[0], 0xE1);
       }},
      {"SoundSwitchIsUpperCasedAndStrict",
       {{"KELMO-ED.CTL", "SOUND no\nSOUND yes ; on\nVIEWDIRARCHIVE no\nSOUND Y\nNULLVALUE\tNO\n"}},
       {},
       NumberError(4) + Prompt("KELMO-ED.CTL"),
       [](const ControlSettings& s, const ColorScheme&) {
         EXPECT_TRUE(s.sound);
         EXPECT_FALSE(s.view_dir_archive);
         EXPECT_FALSE(s.null_value);
       }},
      {"PlatformAndDisplayPrefixes",
       {{"KELMO-ED.CTL",
         "W32.VIEWER LIST.COM\nDOS.VIEWER LIST.COM\nOS/2.VIEWER LIST.COM\n"
         "LNX.VIEWER most\nCOLOR.SCROLLBARCOLOR 4FH\nMONO.SCROLLBARCOLOR 70H\n"
         "lnx.TITLECOLOR 1\nWIN.TITLECOLOR 2\n"}},
       {},
       UnknownError("WIN.TITLECOLOR", 8) + Prompt("KELMO-ED.CTL"),
       [](const ControlSettings& s, const ColorScheme& c) {
         // The W32., DOS. and OS/2. lines are passed over without a message and only the LNX. one
         // counts.
         EXPECT_EQ(s.viewer, "most");
         // The MONO. line comes later and would have left 0x70 had it been applied.
         EXPECT_EQ(c.scroll_bar_color[0], 0x4F);
         // The prefix is matched without regard to case, so lnx. works. WIN. is no known prefix:
         // the whole word is reported as unknown and the 2 is not stored.
         EXPECT_EQ(c.title_color[0], 1);
       }},
      {"UnpackerCommandsKeepCaseAndSemicolon",
       {{"KELMO-ED.CTL",
         "UNPACKZIP unzip -o -d\nUNPACKARJ UNARJ.EXE\nUNPACKRAR =  /opt/Rar/rar\tx  -y;%TMP%\n"
         "LNX.UNPACKHA ha = e\n"}},
       {{"TMP", "/t"}},
       "",
       [](const ControlSettings& s, const ColorScheme&) {
         EXPECT_EQ(s.unpack_zip, Cmd("unzip", "-o -d"));
         // A program name without arguments is not accepted as a command, so UNARJ.EXE is ignored
         // and the built-in command stays.
         EXPECT_EQ(s.unpack_arj, Cmd("arj", "x -y"));
         // The "=" after the keyword is skipped, a tab separates as well as a blank, and the two
         // blanks between x and -y shrink to one. The semicolon starts no comment here, and %TMP%
         // stays unexpanded although TMP is set.
         EXPECT_EQ(s.unpack_rar, Cmd("/opt/Rar/rar", "x -y;%TMP%"));
         // Only an "=" directly after the keyword is skipped; this one follows the program and so
         // belongs to the arguments.
         EXPECT_EQ(s.unpack_ha, Cmd("ha", "= e"));
         EXPECT_EQ(SplitCommand(s.unpack_zip.view()).program, "unzip");
         EXPECT_EQ(SplitCommand(s.unpack_zip.view()).arguments, "-o -d");
       }},
      {"UnpackZipWithoutArgumentsKeepsTheDefault",
       {{"KELMO-ED.CTL", "UNPACKZIP UNZIP.EXE\nUNPACKLZH =  lha\t\nUNPACKHA = \n"}},
       {},
       "",
       [](const ControlSettings& s, const ColorScheme&) {
         // The in-process unpacker stays for ZIP and LZH.
         EXPECT_EQ(s.unpack_zip, "");
         EXPECT_EQ(s.unpack_lzh, "");
         // A value that is empty after the "=" changes nothing either.
         EXPECT_EQ(s.unpack_ha, Cmd("ha", "xy"));
       }},
      {"TempDriveExpandsAndKeepsInsertedCase",
       {{"KELMO-ED.CTL", "TEMPDRIVE %TMP%\\WORK\n"}},
       {{"TMP", "c:\\tmp"}},
       "",
       [](const ControlSettings& s, const ColorScheme&) {
         EXPECT_EQ(s.temp_drive, "c:\\tmp\\WORK");
       }},
      {"TempDriveUnsetReferenceStays",
       {{"KELMO-ED.CTL", "TEMPDRIVE %TMP%\\WORK\n"}},
       {{"TMP", std::nullopt}},
       "",
       [](const ControlSettings& s, const ColorScheme&) {
         // An unset variable leaves its reference in the text as written and is no error here; in
         // a numeric setting the same thing fails as an incorrect number.
         EXPECT_EQ(s.temp_drive, "%TMP%\\WORK");
       }},
      {"TextValuesQuotedCommentedOrEmpty",
       {{"KELMO-ED.CTL",
         "VIEWER = \"/usr/bin/My \"\"View\"\"er\" -x\nTEMPDRIVE /var/tmp/kelmo ; scratch\n"
         "TEMPDRIVE =\nLOGFILE \"unterminated; \n"}},
       {},
       "",
       [](const ControlSettings& s, const ColorScheme&) {
         // Inside quotes a doubled quote stands for one, so the value runs on to the quote after
         // er. What follows it, -x, is dropped.
         EXPECT_EQ(s.viewer, "/usr/bin/My \"View\"er");
         // The comment and the blank before it are cut off, and the later empty TEMPDRIVE line
         // does not wipe out the value.
         EXPECT_EQ(s.temp_drive, "/var/tmp/kelmo");
         // Without a closing quote the value runs to the end of the line. Its semicolon counts as
         // text, and the trailing blank is removed.
         EXPECT_EQ(s.log_file, "unterminated;");
       }},
      {"VisualBlinkCharMasksBlinkAndRecoloursButtons",
       {{"KELMO-ED.CTL", "VISUALBLINKCHAR YES\n"}},
       {},
       "",
       [](const ControlSettings& s, const ColorScheme&) {
         EXPECT_TRUE(s.visual_blink_char);
         // The button colour without this switch is 0xF0, which has the top bit set; 0x2F has it
         // clear.
         EXPECT_EQ(PushButtonColor(), 0x2F);
         EXPECT_TRUE(BlinkMask());
       }},
      {"UnknownWordCannotSteerTheTerminal",
       {{"KELMO-ED.CTL",
         "\x1B]0;owned\x07\x1B[2J x\n"
         "ANEXTREMELYLONGKEYWORDTHATNOBODYWOULDEVERTYPEINTOAFILE x\n"}},
       {},
       UnknownError("?]0;owned??[2J", 1) +
           UnknownError("ANEXTREMELYLONGKEYWORDTHATNOBODYWOULDEVE...", 2) + Prompt("KELMO-ED.CTL"),
       nullptr},
      {"KeywordAloneIsALineError",
       {{"KELMO-ED.CTL", "CHECKDISKS\nCHECKDISKS now\nREM a comment\n"}},
       {},
       LineError(1) + Prompt("KELMO-ED.CTL"),
       nullptr},
      {"UnknownKeywordAndKeyEqualsValue",
       {{"KELMO-ED.CTL", "; comment\n\n  \t\nFoo bar\nSOUND=NO now\nSOUND = NO\nNULLVALUE =NO\n"}},
       {},
       UnknownError("Foo", 4) + UnknownError("SOUND=NO", 5) + Prompt("KELMO-ED.CTL"),
       [](const ControlSettings& s, const ColorScheme&) {
         EXPECT_FALSE(s.sound);
         EXPECT_FALSE(s.null_value);
       }},
      {"LineEndsOfAllKindsAndDosEndMark",
       {{"KELMO-ED.CTL", "SOUND NO\r\nTITLECOLOR 5\rBAD\nOLDWINDOWSTYLE YES\r\n\x1A"}},
       {},
       LineError(3) + Prompt("KELMO-ED.CTL"),
       [](const ControlSettings& s, const ColorScheme& c) {
         EXPECT_FALSE(s.sound);
         EXPECT_EQ(c.title_color[0], 5);
         EXPECT_TRUE(s.old_window_style);
       }},
      {"LongLineIsCutAt255",
       {{"KELMO-ED.CTL", "LOGFILE " + std::string(300, 'a') + "\nSOUND NO\n"}},
       {},
       "",
       [](const ControlSettings& s, const ColorScheme&) {
         // The keyword and its blank take 8 of the 255 characters, which leaves 255 - 8 = 247 for
         // the value.
         EXPECT_EQ(s.log_file.str(), std::string(247, 'a'));
         // The rest of the overlong line is thrown away, not read as a line of its own, so the
         // next line is still understood and no error appears.
         EXPECT_FALSE(s.sound);
       }},
      {"EnvironmentReferencesInNumbers",
       {{"KELMO-ED.CTL", "AUTOHALT %KELMO_T_MIN%\nTITLECOLOR %KELMO_T_NONE%\n"}},
       {{"KELMO_T_MIN", "12"}, {"KELMO_T_NONE", std::nullopt}},
       NumberError(2) + Prompt("KELMO-ED.CTL"),
       [](const ControlSettings& s, const ColorScheme&) { EXPECT_EQ(s.auto_halt[0], 12); }},
      {"IncludedErrorPromptsTwiceWithOwnLineNumbers",
       {{"KELMO-ED.CTL", "REM first\nINCLUDE sub/colors.ctl\nBADWORD x\nSOUND NO\n"},
        {"sub/colors.ctl", "SCROLLBARCOLOR 1\n\nMENUCOLOR z\n"}},
       {},
       NumberError(3) + Prompt("SUB/COLORS.CTL") + UnknownError("BADWORD", 3) +
           Prompt("KELMO-ED.CTL"),
       [](const ControlSettings& s, const ColorScheme& c) {
         EXPECT_EQ(c.scroll_bar_color[0], 1);
         EXPECT_FALSE(s.sound);
       }},
      {"IncludedErrorOnlyStillPromptsForIncludingFile",
       {{"KELMO-ED.CTL", "INCLUDE %KELMO_T_DIR%/Inc.Ctl\nSOUND NO\n"}, {"Inc.Ctl", "SOUND\n"}},
       {{"KELMO_T_DIR", "."}},
       LineError(1) + Prompt("./INC.CTL") + Prompt("KELMO-ED.CTL"),
       [](const ControlSettings& s, const ColorScheme&) { EXPECT_FALSE(s.sound); }},
      {"IncludeNameWithoutRegardToCaseAndMissingInclude",
       {{"KELMO-ED.CTL", "INCLUDE COLORS.CTL\nINCLUDE nothere.ctl\nTITLECOLOR 3\n"},
        {"colors.ctl", "SCROLLBARCOLOR 2\n"}},
       {},
       "",
       [](const ControlSettings&, const ColorScheme& c) {
         // COLORS.CTL finds colors.ctl even where file names are case-sensitive. The missing
         // nothere.ctl on the next line is passed over without a message.
         EXPECT_EQ(c.scroll_bar_color[0], 2);
         EXPECT_EQ(c.title_color[0], 3);
       }},
      {"SelfIncludeIsRefused",
       {{"KELMO-ED.CTL", "TITLECOLOR 1\nINCLUDE KELMO-ED.CTL\nSCROLLBARCOLOR 2\n"}},
       {},
       LineError(2) + Prompt("KELMO-ED.CTL"),
       [](const ControlSettings&, const ColorScheme& c) {
         EXPECT_EQ(c.title_color[0], 1);
         // A file that includes itself costs one line error, and the lines after the INCLUDE are
         // still read.
         EXPECT_EQ(c.scroll_bar_color[0], 2);
       }},
      {"MutualIncludeIsRefused",
       {{"KELMO-ED.CTL", "INCLUDE b.ctl\nTITLECOLOR 1\n"},
        {"b.ctl", "SCROLLBARCOLOR 2\nINCLUDE ./kelmo-ed.ctl\n"}},
       {},
       LineError(2) + Prompt("B.CTL") + Prompt("KELMO-ED.CTL"),
       [](const ControlSettings&, const ColorScheme& c) {
         EXPECT_EQ(c.title_color[0], 1);
         EXPECT_EQ(c.scroll_bar_color[0], 2);
       }},
      {"NoFileKeepsDefaults",
       {},
       {},
       "",
       [](const ControlSettings& s, const ColorScheme& c) {
         EXPECT_EQ(c.menu_color, kDefaultColors.menu_color);
         EXPECT_EQ(s.viewer, "less");
         EXPECT_EQ(s.unpack_zip, "");
       }},
  };
}

class ControlFileCases : public ::testing::TestWithParam<Case> {};

// Writes the files of one case, reads the main one from inside their directory, and compares
// output, error flag and settings. The check runs after the environment and directory scopes have
// closed, so references must have been resolved during the read.
TEST_P(ControlFileCases, ReadsAndReports) {
  const Case& c = GetParam();
  ResetControlSettings();
  ScratchDir dir;
  for (const auto& [name, bytes] : c.files) dir.Write(name, bytes);
  CaptureStdout out;  // before TMP changes: it needs a temporary directory of its own
  bool go_on = false;
  {
    ScopedEnv env;
    for (const auto& [name, value] : c.env) env.Set(name, value);
    const InDir here(dir.path());
    go_on = ReadControlFile(kControlFileName);
  }
  const std::string text = out.Text();
  // Errors alone do not stop the program: on a plain stream nobody can press ESC, so the read
  // reports that it may go on.
  EXPECT_TRUE(go_on);
  EXPECT_EQ(text, c.output);
  EXPECT_EQ(ControlFileHadErrors(), !c.output.empty());
  if (c.check) c.check(Settings(), Colors());
  ResetControlSettings();
}

INSTANTIATE_TEST_SUITE_P(Lines, ControlFileCases, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // The name becomes part of the test's name, so googletest needs it
                           // unique and made of letters, digits and underscores only.
                           return std::string(info.param.name);
                         });

TEST(ControlSettingsTest, LinuxDefaults) {
  ScopedEnv env;
  env.Set("TMPDIR", "/somewhere");
  ResetControlSettings();
  const ControlSettings& s = Settings();
  // The reset looks at TMPDIR but stores the reference, not "/somewhere".
  EXPECT_EQ(s.temp_drive, "%TMPDIR%");
  // ZIP, RAR and LZH: the in-process unpacker.
  EXPECT_EQ(s.unpack_zip, "");
  EXPECT_EQ(s.unpack_arj, Cmd("arj", "x -y"));
  EXPECT_EQ(s.unpack_rar, "");
  EXPECT_EQ(s.unpack_lzh, "");
  EXPECT_EQ(s.unpack_ha, Cmd("ha", "xy"));
  EXPECT_EQ(s.viewer, "less");
  EXPECT_EQ(s.auto_halt[0], 0);
  EXPECT_EQ(PushButtonColor(), 0xF0);
  EXPECT_FALSE(BlinkMask());

  // An empty TMPDIR is treated like a missing one: both give /tmp. The default is chosen at the
  // reset, so each change of the variable needs a new one.
  env.Set("TMPDIR", "");
  ResetControlSettings();
  EXPECT_EQ(Settings().temp_drive, "/tmp");
  env.Set("TMPDIR", std::nullopt);
  ResetControlSettings();
  EXPECT_EQ(Settings().temp_drive, "/tmp");
}

// The colour sets as the colour-scheme table gives them, and every other built-in default.
TEST(ControlSettingsTest, BuiltInDefaults) {
  ResetControlSettings();
  const ColorScheme& c = Colors();
  using B = std::vector<int>;
  // Turned into ints so that a failure prints numbers instead of characters, and so that the
  // length of each list is compared too.
  auto bytes = [](auto const& a) { return B(a.begin(), a.end()); };
  EXPECT_EQ(bytes(c.status_bar_color), (B{0x74, 0x70, 0x78}));
  EXPECT_EQ(bytes(c.scroll_bar_color), (B{0x71}));
  EXPECT_EQ(bytes(c.menu_color), (B{0x70, 0x70, 0x70, 0x74, 0x20, 0x24, 0x78, 0x78, 0x28, 0x28}));
  EXPECT_EQ(bytes(c.menu_win_color), (B{0xF0, 0x1F, 0x1B, 0x30, 0x1E, 0x3E, 0x7F, 0x2F}));
  EXPECT_EQ(bytes(c.edit_str_color), (B{0x9E, 0x9F, 0x9B}));
  EXPECT_EQ(bytes(c.get_window_color), (B{0x71, 0x7F, 0x74, 0x70, 0x71, 0xF0}));
  EXPECT_EQ(bytes(c.view_window_color), (B{0x30, 0x3F, 0x30, 0x31, 0x3E}));
  EXPECT_EQ(bytes(c.menu_bar_color), (B{0xF0, 0xF4, 0x20, 0x24, 0x78, 0x28, 0x78, 0x78}));
  EXPECT_EQ(bytes(c.help_msg_color), (B{0x3E, 0x3F, 0x30}));
  EXPECT_EQ(bytes(c.help_color), (B{0x3F, 0x3F, 0x30, 0x3E, 0x1E, 0x38, 0x17}));
  EXPECT_EQ(bytes(c.help_menu_win_color), (B{0xF0, 0x70, 0x30, 0x2F, 0x1E, 0x3E}));
  EXPECT_EQ(bytes(c.error_window_color), (B{0x4F, 0x40, 0x4E}));
  EXPECT_EQ(bytes(c.title_color), (B{0x9F}));
  EXPECT_EQ(bytes(c.close_button_color), (B{0xF0}));

  const ControlSettings& s = Settings();
  EXPECT_TRUE(s.sound);
  EXPECT_EQ(s.use_xms_memory, 65535);
  EXPECT_EQ(s.scr_save_time, 6000);
  EXPECT_EQ(s.log_file, "");
  EXPECT_FALSE(s.old_window_style);
  EXPECT_EQ(s.virtual_mem_size, 0);
  EXPECT_EQ(s.erase_log_size, 0);
  EXPECT_FALSE(s.visual_blink_char);
  EXPECT_FALSE(s.view_file_comm);
  EXPECT_TRUE(s.view_dir_archive);
  EXPECT_EQ(bytes(s.auto_halt), (B{0, 0, 0}));
  EXPECT_TRUE(s.use_umb);
  EXPECT_TRUE(s.null_value);
  EXPECT_EQ(s.def_screen_lines[0], 0);
}

// Every keyword reaches its own setting: each list gets as many distinct numbers as it holds
// (and one more, which is ignored), each switch the opposite of its default.
TEST(ControlSettingsTest, EveryKeywordSetsItsOwnSetting) {
  ResetControlSettings();
  ScratchDir dir;
  struct List {
    const char* keyword;
    int first;  // the values are first, first + 1, ...
    int count;
  };
  // The numbers stored for one keyword are not stored for another, so two keywords wired to each
  // other's settings would show up. Keep the ranges apart when adding a line, and below 256 for
  // the byte-sized colours.
  const List lists[] = {
      {"STATUSBARCOLOR", 0x10, 3},   {"MENUBARCOLOR", 0x20, 8},     {"MENUCOLOR", 0x30, 10},
      {"HELPMSGCOLOR", 0x40, 3},     {"HELPCOLOR", 0x50, 7},        {"SCROLLBARCOLOR", 0x60, 1},
      {"EDITSTRCOLOR", 0x68, 3},     {"MENUWINCOLOR", 0x70, 8},     {"GETWINDOWCOLOR", 0x80, 6},
      {"VIEWWINDOWCOLOR", 0x88, 5},  {"HELPMENUWINCOLOR", 0x90, 6}, {"USEXMSMEMORY", 1001, 1},
      {"CLOSEBUTTONCOLOR", 0xA0, 1}, {"TITLECOLOR", 0xA1, 1},       {"SCRSAVETIME", 1002, 1},
      {"ERRORWINDOWCOLOR", 0xA2, 3}, {"VIRTUALMEMSIZE", 1003, 1},   {"ERASELOGSIZE", 1004, 1},
      {"AUTOHALT", 1005, 3},         {"DEFSCREENLINES", 0xB0, 1}};
  std::string file;
  for (const List& l : lists) {
    file += l.keyword;
    // The "<=" writes the one number too many: SCROLLBARCOLOR gets "96 97" and must keep 96.
    for (int i = 0; i <= l.count; ++i) file += " " + std::to_string(l.first + i);
    file += "\n";
  }
  // REM and CHECKDISKS set nothing; they are here to show that they are accepted with a value.
  file +=
      "SOUND NO\nOLDWINDOWSTYLE YES\nVISUALBLINKCHAR YES\nVIEWFILECOMM YES\n"
      "VIEWDIRARCHIVE NO\nUSEUMB NO\nNULLVALUE NO\nTEMPDRIVE /t/d\nLOGFILE /t/log\n"
      "VIEWER v\nUNPACKRAR r a1\nUNPACKARJ j a2\nUNPACKZIP z a3\nUNPACKLZH l a4\n"
      "UNPACKHA h a5\nREM x\nCHECKDISKS x\n";
  dir.Write("KELMO-ED.CTL", file);
  CaptureStdout out;
  {
    const InDir here(dir.path());
    EXPECT_TRUE(ReadControlFile(kControlFileName));
  }
  // No output means that each keyword was known and that the surplus numbers were dropped without
  // complaint.
  EXPECT_EQ(out.Text(), "");

  using V = std::vector<int>;
  auto run = [](int first, int count) {
    V v;
    for (int i = 0; i < count; ++i) v.push_back(first + i);
    return v;
  };
  auto got = [](auto const& a) { return V(a.begin(), a.end()); };
  const ColorScheme& c = Colors();
  const ControlSettings& s = Settings();
  EXPECT_EQ(got(c.status_bar_color), run(0x10, 3));
  EXPECT_EQ(got(c.menu_bar_color), run(0x20, 8));
  EXPECT_EQ(got(c.menu_color), run(0x30, 10));
  EXPECT_EQ(got(c.help_msg_color), run(0x40, 3));
  EXPECT_EQ(got(c.help_color), run(0x50, 7));
  EXPECT_EQ(got(c.scroll_bar_color), run(0x60, 1));
  EXPECT_EQ(got(c.edit_str_color), run(0x68, 3));
  EXPECT_EQ(got(c.menu_win_color), run(0x70, 8));
  EXPECT_EQ(got(c.get_window_color), run(0x80, 6));
  EXPECT_EQ(got(c.view_window_color), run(0x88, 5));
  EXPECT_EQ(got(c.help_menu_win_color), run(0x90, 6));
  EXPECT_EQ(s.use_xms_memory, 1001);
  EXPECT_EQ(got(c.close_button_color), run(0xA0, 1));
  EXPECT_EQ(got(c.title_color), run(0xA1, 1));
  EXPECT_EQ(s.scr_save_time, 1002);
  EXPECT_EQ(got(c.error_window_color), run(0xA2, 3));
  EXPECT_EQ(s.virtual_mem_size, 1003);
  EXPECT_EQ(s.erase_log_size, 1004);
  EXPECT_EQ(got(s.auto_halt), run(1005, 3));
  EXPECT_EQ(AutoHaltMinutes(), 1005);
  EXPECT_EQ(got(s.def_screen_lines), run(0xB0, 1));
  EXPECT_FALSE(s.sound);
  EXPECT_TRUE(s.old_window_style);
  EXPECT_TRUE(s.visual_blink_char);
  EXPECT_TRUE(s.view_file_comm);
  EXPECT_FALSE(s.view_dir_archive);
  EXPECT_FALSE(s.use_umb);
  EXPECT_FALSE(s.null_value);
  EXPECT_EQ(s.temp_drive, "/t/d");
  EXPECT_EQ(s.log_file, "/t/log");
  EXPECT_EQ(s.viewer, "v");
  EXPECT_EQ(s.unpack_rar, Cmd("r", "a1"));
  EXPECT_EQ(s.unpack_arj, Cmd("j", "a2"));
  EXPECT_EQ(s.unpack_zip, Cmd("z", "a3"));
  EXPECT_EQ(s.unpack_lzh, Cmd("l", "a4"));
  EXPECT_EQ(s.unpack_ha, Cmd("h", "a5"));
  ResetControlSettings();
}

TEST(ControlSettingsTest, OnlyRegularFilesAreRead) {
  ResetControlSettings();
  ScratchDir dir;
  dir.Write("KELMO-ED.CTL", "INCLUDE fifo.ctl\nINCLUDE sub\nTITLECOLOR 4\n");
  std::filesystem::create_directories(dir.File("sub"));
  // Opening a FIFO for reading blocks until a writer comes, and none does here, so a reader that
  // opened it in the usual way would hang the test.
  ASSERT_EQ(::mkfifo(dir.File("fifo.ctl").c_str(), 0600), 0);
  CaptureStdout out;
  {
    const InDir here(dir.path());
    EXPECT_TRUE(ReadControlFile(kControlFileName));
  }
  EXPECT_EQ(out.Text(), "");
  // The FIFO and the directory are passed over like a missing include, and the third line still
  // takes effect.
  EXPECT_EQ(Colors().title_color[0], 4);
  ResetControlSettings();
}

TEST(ControlSettingsTest, SplitCommandWithoutSeparatorGivesNothing) {
  // A blank does not separate here; without the 1A byte both parts come back empty.
  EXPECT_TRUE(SplitCommand("unzip -o").program.empty());
  EXPECT_TRUE(SplitCommand("unzip -o").arguments.empty());
  const CommandParts p = SplitCommand(Cmd("a", "b c"));
  EXPECT_EQ(p.program, "a");
  EXPECT_EQ(p.arguments, "b c");
}

// The prompt on a driven console: a file with one bad line, keys scripted after the prompt
// has started waiting.
class ControlPromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetControlSettings();
    // Y is not a valid switch value, so this file makes one error and with it the prompt.
    dir_.Write("KELMO-ED.CTL", "SOUND Y\n");
  }
  void TearDown() override {
    // The console is global as well; tests that follow expect plain output on descriptor 1 again.
    UseStreamBackend(STDOUT_FILENO);
    ResetControlSettings();
  }
  // Runs the read; rows of the console afterwards, trailing blanks removed.
  bool Read(std::vector<std::string>& rows) {
    const InDir here(dir_.path());
    const bool go_on = ReadControlFile(kControlFileName);
    rows.clear();
    for (int row = 0; row < 4; ++row) {
      std::string text = console_->RowText(row);
      // For a row of blanks only, the search gives npos, and npos + 1 wraps to 0, so the whole row
      // is erased.
      text.erase(text.find_last_not_of(' ') + 1);
      rows.push_back(text);
    }
    return go_on;
  }
  ScratchDir dir_;
  // Set when the fixture is built, before SetUp, and googletest builds a new fixture for each
  // test, so each one gets its console set up anew.
  MemoryConsole* console_ = &UseMemoryBackend();
};

// The third row is empty because the "Press key" line is removed once the wait is over; the error
// and the file name stay.
const std::vector<std::string> kRowsAfterKey = {
    "Error in system environment. Incorrect number. Line 1", "Please, check file: KELMO-ED.CTL", "",
    ""};

TEST_F(ControlPromptTest, EscQuitsWithProgramTerminated) {
  // The idle passes come first so that the key arrives while the prompt is already waiting; a key
  // that is there earlier is thrown away.
  console_->PushIdle(3);
  console_->PushKey(kKeyEsc);
  std::vector<std::string> rows;
  EXPECT_FALSE(Read(rows));
  EXPECT_EQ(rows, (std::vector<std::string>{"Error in system environment. Incorrect number. Line 1",
                                            "Please, check file: KELMO-ED.CTL",
                                            "Program terminated", ""}));
  // The answer is used up by the prompt and is not left behind as the last key for code that asks
  // later.
  EXPECT_EQ(LastKey(), kKeyNone);
}

TEST_F(ControlPromptTest, OtherKeyClearsThePromptAndGoesOn) {
  console_->PushIdle(3);
  console_->PushKey(LetterKey('a'));
  std::vector<std::string> rows;
  EXPECT_TRUE(Read(rows));
  EXPECT_EQ(rows, kRowsAfterKey);
  EXPECT_EQ(console_->ScriptLeft(), 0u);
  EXPECT_EQ(LastKey(), kKeyNone);
}

TEST_F(ControlPromptTest, TypeAheadDoesNotAnswer) {
  console_->PushKey(kKeyEsc);  // waiting before the prompt shows
  console_->PushIdle(1);
  console_->PushKey(kKeyEnter);
  std::vector<std::string> rows;
  // Had the early ESC counted, the read would have returned false. It is dropped, and the Enter
  // after the idle pass is the answer.
  EXPECT_TRUE(Read(rows));
  EXPECT_EQ(rows, kRowsAfterKey);
  EXPECT_EQ(console_->ScriptLeft(), 0u);
}

TEST_F(ControlPromptTest, NoKeyGivesUpWaitingAndGoesOn) {
  // Far more idle passes than the wait uses, so that reaching the end of the script cannot be what
  // ends it.
  console_->PushIdle(5000);
  std::vector<std::string> rows;
  EXPECT_TRUE(Read(rows));
  EXPECT_EQ(rows, kRowsAfterKey);
  // It stopped on its own, long before the script ran out.
  EXPECT_GT(console_->ScriptLeft(), 0u);
  EXPECT_EQ(console_->EndOfScriptKeys(), 0);
}

TEST_F(ControlPromptTest, NoPromptWithoutErrors) {
  dir_.Write("KELMO-ED.CTL", "SOUND NO\n");
  console_->PushKey(kKeyEsc);
  std::vector<std::string> rows;
  EXPECT_TRUE(Read(rows));
  EXPECT_EQ(rows, (std::vector<std::string>{"", "", "", ""}));
  // The ESC is still in the script: a file without errors must not read the keyboard, so keys
  // typed early remain for the program.
  EXPECT_EQ(console_->ScriptLeft(), 1u);
}

TEST_F(ControlPromptTest, EscAtStartUpEndsWithExitCode50) {
  // In this style googletest starts the test binary again for the child process instead of only
  // forking, so the child sets up its own console and settings.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child leaves with 1 if it cannot enter the directory and with 0 if the start-up read
  // returns, so neither can pass for the expected status. The empty pattern accepts whatever is on
  // standard error.
  EXPECT_EXIT(
      {
        MemoryConsole& console = UseMemoryBackend();
        console.PushIdle(3);
        console.PushKey(kKeyEsc);
        ResetControlSettings();
        if (::chdir(dir_.path().c_str()) != 0) std::exit(1);
        ReadStartupControlFile();
        std::exit(0);
      },
      ::testing::ExitedWithCode(ExitStatus(ExitCode::kControlFileQuit)), "");
}

// --- The program itself. ---

const std::string kBannerLine = "\rKelmo-ED  v.3.3  Kelmo areas manager/EDitor\n";

TEST(ControlFileProgramTest, ReadBeforeTheBannerAndGoesOnWithoutTerminal) {
  ScratchDir dir;
  dir.Write("Kelmo-Ed.Ctl", "SOUND Y\nFOO x\n");
  const test::RunResult r = test::RunKelmo(dir.path(), {});
  EXPECT_EQ(r.exit_code, 0);
  // Compares everything up to and including the banner, so nothing may come before the errors or
  // between prompt and banner. Without a banner, npos plus the length wraps to one less than the
  // banner's length, and the comparison fails.
  EXPECT_EQ(r.out.substr(0, r.out.find(kBannerLine) + kBannerLine.size()),
            NumberError(1) + UnknownError("FOO", 2) + Prompt("KELMO-ED.CTL") + kBannerLine);
}

TEST(ControlFileProgramTest, FoundBesideTheProgramWhenNotInTheWorkingDirectory) {
  ScratchDir dir;
  const std::string bin = dir.File("bin");
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(dir.File("work"));
  // The program is copied so that the directory it lies in is one the test can put a control file
  // into.
  std::filesystem::copy_file(KELMO_BINARY, bin + "/kelmo-ed");
  dir.Write("bin/kelmo-ed.ctl", "BESIDE x\n");

  test::RunResult r = test::RunProgram(bin + "/kelmo-ed", dir.File("work"), {});
  EXPECT_EQ(r.exit_code, 0);
  // BESIDE appears only in the file next to the program, so its error shows which file was read.
  EXPECT_EQ(r.out.substr(0, r.out.find(kBannerLine)),
            UnknownError("BESIDE", 1) + Prompt("KELMO-ED.CTL"));

  // The working directory's file comes first.
  dir.Write("work/KELMO-ED.CTL", "HERE\n");
  r = test::RunProgram(bin + "/kelmo-ed", dir.File("work"), {});
  // HERE without a value gives a line error instead of an unknown word. That error alone, with no
  // BESIDE, shows that the second file is not read in addition to the first.
  EXPECT_EQ(r.out.substr(0, r.out.find(kBannerLine)), LineError(1) + Prompt("KELMO-ED.CTL"));
}

}  // namespace
}  // namespace kelmo
