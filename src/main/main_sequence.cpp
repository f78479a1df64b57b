#include "main/main_sequence.h"

#include <cstdio>
#include <cstdlib>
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
#include "base/files.h"
#include "base/text.h"
#include "console/control_file.h"
#include "console/stdio.h"

namespace kelmo {

namespace {

// The console cannot show the full-screen interface (as for a terminal of the wrong width).
constexpr int kExitNoTerminal = 111;

constexpr std::string_view kBanner = "\rKelmo-ED  v.3.3  Kelmo areas manager/EDitor";
// Ends in a line feed of its own, so an empty line follows it.
constexpr std::string_view kNotice = "Copyright (C) the Kelmo-ED developers\n";

constexpr std::string_view kUsage[] = {
    "Kelmo-ED [-E] [-U{AN}arealist.lst] [-S[cnpg]] [-A[name]] [-L[name]] [-R]",
    "  -E editor",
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
    "  -L out fileecho list",
    "  -A out uplink/downlink list",
    "  -R out uplink fileecho-request list",
};

Text TrimBlanks(const Text& t) {
  std::string_view v = t.view();
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return Text(v);
}

// Each option is searched with a blank in front, so one at the very start is found too.
// A text that has its blank already gets no second one: at 255 characters every further
// blank would push the last character (the end of a file name) out.
bool HasOption(Text& command, std::string_view option) {
  if (!command.starts_with(" ")) command = " " + command;
  return command.contains(option);
}

// The area manager is a full-screen program: without a terminal on standard input and output
// it would see no key and leave at once, and the run would end in "Done" as if it had worked.
void RunAreaManager() {
  if (!InteractiveConsole()) {
    ErrLine("Error: the area manager (-E) needs a terminal on standard input and output");
    std::exit(kExitNoTerminal);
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
  line(kBanner);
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
  return " " + UpperText(TrimBlanks(t));
}

void WriteUsage() {
  for (const std::string_view line : kUsage) OutLine(line);
}

int ProgramMain(int argc, char** argv) {
  InstallOutOfMemoryExit();
  IgnoreFileSizeSignal();
  AreaDatabase& db = TheAreaDatabase();

  SetFailurePlace("NodeList");
  db.node_list = StringCollection::Create(200, 100);
  if (!db.node_list) FatalOutOfMemory("NodeList");
  db.header_comments.reset();
  db.table_modified = false;

  OutLine(kBanner);
  OutLine(kNotice);

  SetFailurePlace("command line");
  db.command_text = GatherCommandText(argc, argv);
  if (db.command_text == " ") {
    WriteUsage();
    return 0;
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

  if (db.command_text.contains(" -E")) {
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

  db.command_text = TrimBlanks(db.command_text);
  if (db.command_text.empty()) {
    SetFailurePlace("save");
    SaveAreaTable();
    OutLine("Done");
  } else {
    Out("Use bad command: ");
    OutLine(db.command_text);
  }
  return 0;
}

}  // namespace kelmo
