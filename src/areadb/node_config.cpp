/*
 * Reads the node configuration into the area database in two passes. The first pass cleans each
 * line and picks out the NODE, MAIL_OUT and ADDRESS entries. The second completes the node
 * addresses from the main address, which is known for certain only once the whole input has been
 * read. Load failures come back as a status, which ReadNodeConfig turns into a fatal error.
 */
#include "areadb/node_config.h"

#include "areadb/address.h"
#include "base/collection.h"
#include "base/output.h"
#include "base/paths.h"
#include "base/text_file.h"

namespace kelmo {

namespace {

// Tabs become blanks, runs of blanks one blank, a ";" ends the line, the ends are stripped.
Text CleanLine(std::string_view raw) {
  Text line;
  bool blank = false;
  for (char c : raw) {
    if (c == ';') break;
    if (c == '\t') c = ' ';
    if (c == ' ' && blank) continue;
    blank = c == ' ';
    line.push_back(c);
  }
  return Trim(line.view());
}

// "address word anything" becomes the completed address, a blank and the word.
Text NormaliseNode(std::string_view entry, const FtnAddress& main_address) {
  // The second blank ends the word, so "5020/1 pw extra" keeps "pw"; without a first blank the
  // word is empty and the result ends in a blank.
  const std::size_t blank = entry.find(' ');
  const std::string_view address = entry.substr(0, blank);
  std::string_view rest =
      blank == std::string_view::npos ? std::string_view() : entry.substr(blank + 1);
  rest = rest.substr(0, rest.find(' '));
  const FtnAddress a = CompleteAddress(ParseAddress(address, false).address, main_address);
  return FormatAddress(a) + " " + rest;
}

}  // namespace

TableStatus LoadNodeConfig(const std::string& path, AreaDatabase& db) {
  db.mail_out_dir.clear();
  TextFile file;
  if (!OpenForReading(file, path)) return TableStatus::Fail("Can't open Kelmo.Ctl");
  return LoadNodeConfig(file, db);
}

TableStatus LoadNodeConfig(TextFile& file, AreaDatabase& db) {
  db.mail_out_dir.clear();
  if (!db.node_list) {
    db.node_list = StringCollection::Create(200, 100);
    if (!db.node_list) FatalOutOfMemory("node list");
  }

  Text main_text;
  bool have_address = false;
  // Positions count from 1. With 3 entries already in the list the new ones start at 4, and the
  // older ones are not completed again.
  const std::int32_t first_node = db.node_list->Count() + 1;
  std::string_view raw;
  for (;;) {
    const auto r = file.ReadLine(raw, kNodeConfigLineMax);
    if (r == TextFile::LineStatus::kError) return TableStatus::Fail("read error");
    if (r == TextFile::LineStatus::kEnd) break;
    const Text line = CleanLine(raw);
    if (line.empty() || line.front() == '=') continue;
    // The upper-case copy serves only to match keywords; values are cut from the line itself, so
    // passwords and paths keep their case.
    const Text upper = UpperText(line.view());
    if (upper.starts_with("NODE ")) {
      if (!db.node_list->AppendText(line.view().substr(5))) FatalOutOfMemory("node list");
    } else if (upper.starts_with("MAIL_OUT ")) {
      db.mail_out_dir = line.view().substr(9);
    } else if (upper.starts_with("ADDRESS ")) {
      // A later ADDRESS line replaces an earlier one, and the last one completes all new nodes.
      main_text = line.view().substr(8);
      have_address = true;
    }
  }
  const ParsedAddress main = ParseAddress(main_text.view(), true);
  if (!have_address || !main.ok) return TableStatus::Fail("Main address missing");
  db.main_address = main.address;

  for (std::int32_t i = first_node; i <= db.node_list->Count(); ++i) {
    const Text entry = NormaliseNode(db.node_list->TextAt(i), db.main_address);
    if (!db.node_list->ReplaceTextAt(i, entry.view())) FatalOutOfMemory("node list");
  }
  return {};
}

void ReadNodeConfig() {
  TheAreaDatabase().mail_out_dir.clear();
  TextFile file;
  if (!OpenForReading(file, FindFileNoCase("", "Kelmo.Ctl"))) FatalError("Can't open Kelmo.Ctl");
  Out("\rLoading Kelmo.Ctl...");
  const TableStatus s = LoadNodeConfig(file, TheAreaDatabase());
  if (!s.ok) FatalError(s.message.view());
}

}  // namespace kelmo
