#include "main/main_sequence.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "areadb/comment_update.h"
#include "areadb/database.h"
#include "areadb/node_config.h"
#include "areadb/reports.h"
#include "areadb/sorting.h"
#include "areadb/table_reader.h"
#include "areadb/table_writer.h"
#include "areaui/area_list.h"
#include "base/collection.h"
#include "base/exit_steps.h"
#include "base/files.h"
#include "base/system.h"
#include "base/text.h"
#include "console/backend.h"
#include "console/control_file.h"
#include "console/stdio.h"

namespace kelmo {

namespace {

std::string Banner() {
  return "\rKelmo-ED  " + std::string(kProgramVersion) + "  Kelmo areas manager/EDitor";
}
// Ends in a line feed of its own, so an empty line follows it.
constexpr std::string_view kNotice = "Copyright (C) the Kelmo-ED developers\n";

constexpr std::string_view kUsage[] = {
    "Kelmo-ED [-E] [-U{AN}arealist.lst] [-S{ACNPGU}] [-L[name]] [-A[name]] [-R]",
    "Kelmo-ED --help | --version",
    "  -E editor (needs a terminal of 80 columns or more)",
    "  -U update comment area from arealist.lst",
    "     a - change comment to all areas",
    "     n - update nothing comment",
    "  -S sort Kelmo.Tbl",
    "     a - by AKA",
    "     c - by comment",
    "     n - by name",
    "     p - by path",
    "     g - by groups",
    "     u - by uplinks",
    "  -L out fileecho list (filelist.lst)",
    "  -A out uplink/downlink list (updnlink.lst)",
    "  -R out uplink fileecho-request list",
    "     only the first of -L, -A, -R runs",
    "  --help    this text",
    "  --version the version",
};

// Each option is searched with a blank in front, so one at the very start is found too.
// A text that has its blank already gets no second one: at 255 characters every further
// blank would push the last character (the end of a file name) out.
bool HasOption(Text& command, std::string_view option) {
  if (!command.starts_with(" ")) command = " " + command;
  return FindOption(command, option) != Text::npos;
}

// Each report takes the whole rest of the command line with it: only the first of them runs.
// Names the others, so that a run of several does not pass for all of them done.
void SayReportsLeftOut(Text command) {
  static constexpr std::string_view kReports[] = {" -L", " -A", " -R"};
  bool first_found = false;
  Text left_out;
  for (const std::string_view option : kReports) {
    if (!HasOption(command, option)) continue;
    if (first_found) left_out += Text(option);
    first_found = true;
  }
  if (left_out.empty()) return;
  OutLine("Left out:" + left_out + " (only the first of -L, -A, -R runs at a time)");
}

// The area manager is a full-screen program: without a terminal on standard input and output
// it would see no key and leave at once, and the run would end in "Done" as if it had worked.
void RunAreaManager() {
  if (!InteractiveConsole()) {
    ErrLine("Error: the area manager (-E) needs a terminal on standard input and output");
    ExitProgram(ExitCode::kNoTerminal);
  }
  // TERM=dumb, or a name the terminfo database does not know: batch commands still run.
  if (!Backend().CanMoveCursor()) {
    ErrLine(
        "Error: the area manager (-E) needs a terminal that can move the cursor; check that "
        "TERM names your terminal");
    ExitProgram(ExitCode::kNoTerminal);
  }
  // Batch commands take any width; the full-screen interface is 80 columns.
  const int columns = Backend().Columns();
  if (columns < kScreenColumns) {
    ErrLine("Error: the area manager (-E) needs a terminal of 80 columns or more; this one has " +
            std::to_string(columns));
    ExitProgram(ExitCode::kNoTerminal);
  }
  RunAreaList();
}

enum class InfoRequest { kNone, kHelp, kVersion };

// The two options every Linux program answers; the first of them on the command line wins.
// Matched as written, before the command line is upper-cased, so "-h" and "--HELP" stay
// ordinary words of it.
InfoRequest FindInfoRequest(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    const std::string_view arg = argv[i];
    if (arg == "--help") return InfoRequest::kHelp;
    if (arg == "--version") return InfoRequest::kVersion;
  }
  return InfoRequest::kNone;
}

}  // namespace

bool AnswerInfoRequest(int argc, char** argv) {
  const InfoRequest request = FindInfoRequest(argc, argv);
  if (request == InfoRequest::kNone) return false;
  // Plain lines, before the terminal is taken over: they must work on any terminal width,
  // with a broken KELMO-ED.CTL and in a pipe alike.
  const auto line = [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
  };
  line(Banner());
  line(kNotice);
  if (request == InfoRequest::kHelp) {
    for (const std::string_view text : kUsage) line(text);
  }
  std::fflush(stdout);
  return true;
}

Text GatherCommandText(int argc, char** argv) {
  Text t;
  for (int i = 1; i < argc; ++i) {
    t += ' ';
    t += argv[i] ? std::string_view(argv[i]) : std::string_view();
  }
  ReplaceAll("  ", " ", t);
  // Names of files are used as typed; the options are found without regard to case.
  return " " + TrimSpaces(t);
}

void WriteUsage() {
  for (const std::string_view line : kUsage) OutLine(line);
}

ExitCode ProgramMain(int argc, char** argv) {
  InstallOutOfMemoryExit();
  IgnoreFileSizeSignal();
  AreaDatabase& db = TheAreaDatabase();

  SetFailurePlace("NodeList");
  db.node_list = StringCollection::Create(200, 100);
  if (!db.node_list) FatalOutOfMemory("NodeList");
  db.header_comments.reset();
  db.table_modified = false;

  OutLine(Banner());
  OutLine(kNotice);

  SetFailurePlace("command line");
  db.command_text = GatherCommandText(argc, argv);
  if (db.command_text == " ") {
    WriteUsage();
    return ExitCode::kNormal;
  }

  SetFailurePlace("AreaTable");
  db.null_value = Settings().null_value;
  db.area_table = Collection::Create(200, 200);
  if (!db.area_table) FatalOutOfMemory("AreaTable");

  SetFailurePlace("Kelmo.Ctl");
  ReadNodeConfig();

  SetFailurePlace("Kelmo.Tbl");
  ReadAreaTable();

  if (db.area_table->Count() == 0) FatalError("nothing to do!");

  if (FindOption(db.command_text, " -E") != Text::npos) {
    SetFailurePlace("-E");
    RunAreaManager();
  }
  if (HasOption(db.command_text, " -U")) {
    SetFailurePlace("-U");
    UpdateComments();
  }
  if (HasOption(db.command_text, " -S")) {
    SetFailurePlace("-S");
    SortAreaTable(' ');
  }
  SayReportsLeftOut(db.command_text);
  if (HasOption(db.command_text, " -L")) {
    SetFailurePlace("-L");
    WriteAreaList();
  }
  if (HasOption(db.command_text, " -A")) {
    SetFailurePlace("-A");
    WriteLinkList();
  }
  if (HasOption(db.command_text, " -R")) {
    SetFailurePlace("-R");
    WriteRequestLists();
  }

  db.command_text = TrimSpaces(db.command_text);
  if (db.command_text.empty()) {
    SetFailurePlace("save");
    SaveAreaTable();
    OutLine("Done");
    return ExitCode::kNormal;
  }
  Out("Use bad command: ");
  OutLine(db.command_text);
  OutLine("Nothing was saved.");
  // As the other batch errors: nothing was saved.
  return ExitCode::kFatal;
}

}  // namespace kelmo
