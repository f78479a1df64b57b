#include "areadb/reports.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

#include "areadb/database.h"
#include "base/dir_search.h"
#include "base/files.h"
#include "base/output.h"
#include "base/paths.h"
#include "base/replace_file.h"
#include "base/text_file.h"

namespace kelmo {

namespace {

constexpr std::size_t kAreaListNameWidth = 20;

// A request list open for appending with CR LF line ends; closed when it goes out of scope.
// A failed write is remembered and reported by Close.
class ReportFile {
 public:
  // Appending starts on a line of its own: a list whose last line lacks its line end would
  // swallow the first appended name.
  bool Open(const std::string& name) {
    file_.Assign(name);
    file_.SetBufferSize(kAppendBuffer);
    return OpenAppendOnFreshLine(file_);
  }

  void WriteLine(std::string_view line) { file_.WriteLine(line); }

  // True when everything was written and the file closed cleanly.
  bool Close() {
    const bool written = file_.error() == 0;
    return CloseFile(file_) && written;
  }

 private:
  static constexpr std::size_t kAppendBuffer = 4096;

  TextFile file_;
};

Text LinkRefusedText(const Text& name) {
  return name + " is a symbolic link of another user, not followed";
}

const AreaRecord& AreaAt(const Collection& table, std::int32_t index) {
  return *table.At<AreaRecord>(index);
}

Text TakeFileName(std::string_view option, std::string_view default_name) {
  Text name = TakeOptionArgument(TheAreaDatabase().command_text, option);
  if (name.empty()) name = default_name;
  return name;
}

// Writes every line `lines_of` gives for each area into a fresh file of that name. Answers the
// fatal message, empty on success; the file is closed before the caller reports.
// A device or FIFO (a pipe, /dev/stdout) holds no old report to keep: it is written to, and
// never replaced by a file of ours.
template <class Write>
Text WriteToDevice(const Text& name, const std::string& path, Write write) {
  TextFile file;
  file.Assign(path);
  if (!CreateText(file)) return "can't create " + name;
  const bool written = write(file);
  if (!CloseFile(file) || !written) return "write error";
  return {};
}

template <class LinesOf>
Text WriteReport(const Text& name, LinesOf lines_of) {
  const std::string path = NativePath(name.view());
  const Collection& table = *TheAreaDatabase().area_table;
  const auto write = [&](TextFile& out) {
    for (std::int32_t i = 1; i <= table.Count(); ++i) {
      for (const std::string& line : lines_of(AreaAt(table, i))) out.WriteLine(line);
    }
    return out.error() == 0;
  };
  std::string target;
  if (!WriteTarget(path, target)) return LinkRefusedText(name);
  if (PathExists(target) && !(FileAttributes(target) & (kAttrArchive | kAttrDirectory))) {
    return WriteToDevice(name, target, write);
  }
  // Through a temporary file and a rename, so the old report stays whole on any failure; a
  // file of that name that is not ours is never removed.
  const ReplaceResult r = ReplaceFile(path, write, OwnTemporaryNamesFor(path));
  switch (r.failed) {
    case ReplaceResult::Step::kNone:
      return {};
    case ReplaceResult::Step::kLink:
      return LinkRefusedText(name);
    case ReplaceResult::Step::kWrite:
      return "write error";  // a full disk must not pass for a complete report
    default:
      return "can't create " + name;
  }
}

// The words of a link line: tabs count as blanks, runs of blanks as one.
std::vector<Text> LinkWords(std::string_view line) {
  std::vector<Text> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(UpperText(line.substr(start, i - start)));
  }
  return words;
}

// The area names (as table positions) each request list gets, the lists in the order of their
// first area, so every list is opened once and its names come in the order of the table.
class RequestLists {
 public:
  void Add(const Text& file_name, std::int32_t area) {
    const auto [at, fresh] = index_.try_emplace(file_name.str(), lists_.size());
    if (fresh) lists_.push_back({file_name, {}});
    lists_[at->second].areas.push_back(area);
  }

  // Answers the fatal message of the first list that fails, empty when all were written.
  Text Write(const Collection& table) const {
    for (const List& list : lists_) {
      std::string target;
      if (!WriteTarget(list.file_name.view(), target)) return LinkRefusedText(list.file_name);
      ReportFile file;
      if (!file.Open(list.file_name.str())) return "can't create file: " + list.file_name;
      for (const std::int32_t area : list.areas) file.WriteLine(AreaAt(table, area).View());
      if (!file.Close()) return "write error";
    }
    return {};
  }

 private:
  struct List {
    Text file_name;
    std::vector<std::int32_t> areas;
  };
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<List> lists_;
};

// The area being worked on, shown a few times a second: a line per area would cost more than
// the work on a slow terminal. The first and the last are always shown.
class Progress {
 public:
  void Show(const AreaRecord& area, bool last) {
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && !last && now - shown_at_ < kInterval) return;
    shown_ = true;
    shown_at_ = now;
    Out("\r" + area.Name());
    OutClearToEol();
  }

 private:
  static constexpr std::chrono::milliseconds kInterval{200};
  bool shown_ = false;
  std::chrono::steady_clock::time_point shown_at_;
};

}  // namespace

Text TakeOptionArgument(Text& command_text, std::string_view option) {
  const std::size_t at = FindOption(command_text, option);
  if (at == Text::npos) return {};
  command_text.erase(at, option.size());
  std::size_t end = command_text.find(' ', at);
  if (end == Text::npos) end = command_text.size();
  Text argument = command_text.substr(at, end - at);
  command_text.erase(at, end - at);
  return argument;
}

std::string AreaListLine(const AreaRecord& area) {
  std::string line(area.View());
  if (line.size() < kAreaListNameWidth) line.resize(kAreaListNameWidth, ' ');
  line += ' ';
  line += area.fields.comment.view();
  return line;
}

std::size_t LongestAreaName(const Collection& table) {
  std::size_t w = 1;
  for (std::int32_t i = 1; i <= table.Count(); ++i) w = std::max(w, AreaAt(table, i).Length());
  return w;
}

std::vector<std::string> LinkListLines(const AreaRecord& area, std::size_t name_width) {
  std::string line(area.View());
  line += ' ';
  const std::size_t head = std::max(name_width + 2, line.size() + 1);
  line.resize(head, '.');
  line += ' ';

  std::vector<std::string> lines;
  const auto add_links = [&line](std::string_view mark, const AreaLinkLines& links) {
    line += mark;
    for (const auto& link : links) {
      if (link.empty()) continue;
      line += ' ';
      line += link.view();
    }
  };
  const bool has_uplinks = !area.fields.uplinks[0].empty();
  const bool has_downlinks = !area.fields.downlinks[0].empty();
  if (has_uplinks) {
    add_links(" U:", area.fields.uplinks);
    if (has_downlinks) {
      lines.push_back(std::move(line));
      line.clear();
    }
  }
  if (has_downlinks) {
    line.append(name_width + 3, ' ');
    add_links(" D:", area.fields.downlinks);
  }
  lines.push_back(std::move(line));
  return lines;
}

Text RequestFileName(std::string_view aka, std::string_view word) {
  if (!word.empty() && word.front() == '/') word.remove_prefix(1);
  // A word that was only "/" names no node.
  if (word.empty() || word.find_first_of("./") != std::string_view::npos) return {};
  const std::size_t slash = aka.find('/');
  Text name = slash == std::string_view::npos ? Text() : Text(aka.substr(0, slash + 1));
  name += word;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == ':' || name[i] == '/' || name[i] == '.') name[i] = '_';
  }
  // An 8.3 name: the dot goes before the 9th character. A short name would end in a bare dot,
  // which DOS file systems drop; the file is named without it here too.
  if (name.size() > 8) name.insert(8, ".");
  return name;
}

void WriteAreaList() {
  const Text name = TakeFileName(" -L", "filelist.lst");
  const Text failure =
      WriteReport(name, [](const AreaRecord& area) { return std::vector{AreaListLine(area)}; });
  if (!failure.empty()) FatalError(failure.view());
  TheAreaDatabase().command_text.clear();
}

void WriteLinkList() {
  const Text name = TakeFileName(" -A", "updnlink.lst");
  const std::size_t w = LongestAreaName(*TheAreaDatabase().area_table);
  const Text failure =
      WriteReport(name, [w](const AreaRecord& area) { return LinkListLines(area, w); });
  if (!failure.empty()) FatalError(failure.view());
  TheAreaDatabase().command_text.clear();
}

void WriteRequestLists() {
  TakeOptionArgument(TheAreaDatabase().command_text, " -R");
  const Collection& table = *TheAreaDatabase().area_table;
  RequestLists lists;
  Progress progress;
  const std::int32_t count = table.Count();
  for (std::int32_t i = 1; i <= count; ++i) {
    const AreaRecord& area = AreaAt(table, i);
    progress.Show(area, i == count);
    for (const Text& word : LinkWords(area.fields.uplinks[0].view())) {
      const Text file_name = RequestFileName(area.fields.aka.view(), word.view());
      if (!file_name.empty()) lists.Add(file_name, i);
    }
  }
  const Text failure = lists.Write(table);
  if (!failure.empty()) FatalError(failure.view());
  Out("\r");
  OutClearToEol();
  TheAreaDatabase().command_text.clear();
}

}  // namespace kelmo
