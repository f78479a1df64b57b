/*
 * Fills area comments from the descriptions in a hub's area list. UpdateComments cuts the option
 * out of the command text, reads the list into a collection of "TAG description" entries, sorts it
 * and hands it to ApplyListEntries. The sort has to come first, because the order of the entries
 * decides which of several with one tag counts. ListLineEntry and ApplyListEntries share the entry
 * form: the first blank ends the tag, and "_" stands for blanks in the description until it is
 * stored.
 */
#include "areadb/comment_update.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "areadb/area_record.h"
#include "areadb/database.h"
#include "base/files.h"
#include "base/output.h"
#include "base/paths.h"
#include "base/text_file.h"

namespace kelmo {

namespace {

constexpr std::size_t kListBuffer = 1 << 16;

// The name as given when it exists; otherwise every component that is missing is looked up
// without regard to case, as lists named for DOS are typed in any case.
std::string ExistingName(const std::string& name) {
  if (name.empty() || PathExists(name)) return name;
  std::string resolved;
  std::size_t pos = 0;
  if (name.front() == '/') {
    resolved = "/";
    pos = 1;
  }
  // At each lookup resolved is empty or ends in a slash, so it can serve as the directory of the
  // next component. Empty components, as in "a//b", are dropped; after the last one pos passes the
  // size and ends the loop.
  while (pos <= name.size()) {
    std::size_t end = name.find('/', pos);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(pos, end - pos);
    if (!part.empty()) {
      resolved += FindFileNoCase(resolved, part);
      if (end < name.size()) resolved += '/';
    }
    pos = end + 1;
  }
  return resolved;
}

struct ListOption {
  bool method_ok = false;
  UpdateMethod method = UpdateMethod::kAll;
  Text file_name;
};

// From " -UNhub.lst" this takes method N and the name "hub.lst". The name must follow the letter
// directly: with a blank between them it comes out empty, and UpdateComments ends with an error.
ListOption TakeListOption(Text& command_text) {
  ListOption option;
  const std::size_t at = FindOption(command_text, " -U");
  if (at == Text::npos) return option;
  const char letter = UpperChar(command_text[at + 3]);
  option.method_ok = letter == 'A' || letter == 'N';
  // An unknown letter also lands on kAll, but method_ok is false then and the caller stops before
  // using it.
  option.method = letter == 'N' ? UpdateMethod::kEmptyOnly : UpdateMethod::kAll;
  command_text.erase(at, 4);
  std::size_t end = command_text.find(' ', at);
  if (end == Text::npos) end = command_text.size();
  option.file_name = command_text.substr(at, end - at);
  command_text.erase(at, end - at);
  ReplaceAll("  ", " ", command_text);
  command_text = Trim(command_text);
  return option;
}

bool IsContinued(const Text& line) {
  return line.size() > 5 && line.ends_with(" _");
}

// Reads the list into entries, counting the descriptions cut to their first word. Answers the
// fatal message, empty on success; the file is closed before the caller reports.
Text ReadList(const Text& file_name, StringCollection& entries, std::int32_t& cut_count) {
  TextFile file;
  file.SetBufferSize(kListBuffer);
  if (!OpenForReading(file, ExistingName(NativePath(file_name.view())))) {
    return "can't open " + file_name;
  }
  std::string_view raw;
  for (;;) {
    TextFile::LineStatus r = file.ReadLine(raw, Text::kMax);
    if (r == TextFile::LineStatus::kError) return "read error";
    if (r == TextFile::LineStatus::kEnd) break;
    Text line = Trim(raw);
    if (line.empty() || line.front() == ';') continue;
    while (IsContinued(line)) {
      // Only the "_" goes; the blank before it stays and parts the joined words. The next line is
      // added untrimmed, so blanks at its start can make the double blank that ends a description.
      line.pop_back();
      r = file.ReadLine(raw, Text::kMax);
      if (r == TextFile::LineStatus::kError) return "read error";
      // When the file ends inside a continued line, what was joined so far still gives an entry.
      if (r == TextFile::LineStatus::kEnd) break;
      line += raw;
    }
    Text entry;
    bool cut = false;
    if (!ListLineEntry(line.view(), entry, &cut)) continue;
    if (cut) ++cut_count;
    if (!entries.AppendText(entry.view())) FatalOutOfMemory("comment update");
  }
  return {};
}

}  // namespace

// "AREA MYFILES  Some nice files  ! new" becomes "MYFILES Some_nice_files". Without the double
// blank after "files" the description would be just "Some", with cut set.
bool ListLineEntry(std::string_view line_view, Text& entry, bool* cut) {
  Text line(line_view);
  const std::size_t blank = line.find(' ');
  if (blank != Text::npos) {
    const Text word = UpperText(line.substr(0, blank + 1).view());
    // These keywords all have four letters, so 5 drops the keyword and its blank.
    if (word == "GROUP ") return false;
    // Column-aligned lists put several blanks behind the keyword.
    if (word == "LOST " || word == "DOWN " || word == "AREA ") line = TrimLeft(line.substr(5));
  }
  // A line of one word has no tag: the word becomes the description behind an empty tag.
  const std::size_t tag_end = line.find(' ');
  const Text tag =
      tag_end == Text::npos ? Text() : UpperText(Trim(line.substr(0, tag_end).view()).view());
  Text description = Trim(line.substr(tag.size()).view());
  if (description.contains("  ")) {
    for (std::size_t i = 0; i < description.size(); ++i) {
      if (description[i] == ' ') description[i] = '_';
    }
    description.resize(std::min(description.find("__"), description.size()));
  }
  const std::size_t word_end = description.find(' ');
  if (cut) *cut = word_end != Text::npos;
  if (word_end != Text::npos) description.resize(word_end);
  entry = tag;
  entry += ' ';
  entry += description;
  return true;
}

std::int32_t ApplyListEntries(const StringCollection& entries, UpdateMethod method,
                              Collection& table) {
  // Tag to description of the first entry in sorted order with that tag.
  std::map<std::string_view, std::string_view> first;
  for (std::int32_t i = 1; i <= entries.Count(); ++i) {
    const std::string_view text = entries.TextAt(i);
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos) continue;
    // emplace leaves an existing key alone; that is what lets the first entry of a tag win.
    first.emplace(text.substr(0, blank), text.substr(blank + 1));
  }
  std::int32_t updated = 0;
  for (std::int32_t i = 1; i <= table.Count(); ++i) {
    AreaRecord& area = *table.At<AreaRecord>(i);
    if (method == UpdateMethod::kEmptyOnly && !area.fields.comment.empty()) continue;
    // The lookup is exact and the list's tags are upper-cased, so the area's name has to be in
    // upper case to match.
    const auto found = first.find(area.View());
    if (found == first.end() || found->second.empty()) continue;
    Text comment(found->second);
    // An underscore that the list itself had in the description turns into a blank here too.
    for (std::size_t k = 0; k < comment.size(); ++k) {
      if (comment[k] == '_') comment[k] = ' ';
    }
    area.fields.comment = comment;
    ++updated;
  }
  return updated;
}

void UpdateComments() {
  AreaDatabase& db = TheAreaDatabase();
  // Set before anything is read, so the table counts as modified even when no comment changes.
  db.table_modified = true;
  const ListOption option = TakeListOption(db.command_text);
  if (!option.method_ok) FatalError("UPDATE: unknown method");
  if (option.file_name.empty()) FatalError("file name missing");

  std::unique_ptr<StringCollection> entries = StringCollection::Create(200, 200);
  if (!entries) FatalOutOfMemory("comment update");
  std::int32_t cut_count = 0;
  const Text failure = ReadList(option.file_name, *entries, cut_count);
  if (!failure.empty()) FatalError(failure.view());
  entries->SortTexts();
  OutLine("Found " + DecimalText(entries->Count()) + " comments");
  // A description ends only at two blanks; without them a list gives one word per area.
  if (cut_count > 0) {
    OutLine(DecimalText(cut_count) + " description(s) kept only their first word");
  }
  const std::int32_t updated = ApplyListEntries(*entries, option.method, *db.area_table);
  entries.reset();
  OutLine("Updated " + DecimalText(updated) + " area(s)");
}

}  // namespace kelmo
