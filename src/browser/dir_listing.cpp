#include "browser/dir_listing.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/dir_scan.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/system.h"
#include "browser/file_comments.h"
#include "browser/file_names.h"

namespace kelmo {

namespace {

constexpr std::size_t kTitleMax = 74;
constexpr std::string_view kParentDisplay = "..             Up-Dir   ";

std::string WithoutBlanks(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (!IsBlankOrTab(c)) out += c;
  }
  return out;
}

std::size_t LastSeparator(std::string_view s) {
  return s.find_last_of("/\\");
}

// Ten columns for any size, so the descriptions stay in line.
std::string SizeColumn(std::uint64_t size) {
  constexpr std::size_t kWidth = 10;
  std::string digits = FittedSize(size, kWidth, false);
  if (digits.size() < kWidth) digits.insert(0, kWidth - digits.size(), ' ');
  return digits;
}

// Every listed name gets a field no other line of its sort (file or directory) shows: the
// field as usual; names that still look alike in their own case; then numbered.
void GiveFields(const std::vector<ListedEntry*>& lines) {
  // Counted by views into the fields, which stay put until the counts are made again.
  std::unordered_map<std::string_view, int> files;
  std::unordered_map<std::string_view, int> dirs;
  const auto recount = [&] {
    files.clear();
    dirs.clear();
    files.reserve(lines.size());
    for (const ListedEntry* l : lines) ++(l->directory ? dirs : files)[l->field];
  };
  const auto alike = [&](const ListedEntry* l) {
    const auto& counts = l->directory ? dirs : files;
    return counts.find(l->field)->second > 1;
  };
  for (ListedEntry* l : lines) l->field = NameField(l->real_name, l->directory).str();
  recount();
  std::vector<ListedEntry*> again;
  for (ListedEntry* l : lines) {
    if (alike(l)) again.push_back(l);
  }
  if (again.empty()) return;
  for (ListedEntry* l : again) l->field = NameField(l->real_name, l->directory, true).str();
  recount();
  std::unordered_set<std::string> used;
  for (const auto& [field, n] : files) used.insert("F" + std::string(field));
  for (const auto& [field, n] : dirs) used.insert("D" + std::string(field));
  std::vector<ListedEntry*> still;
  for (ListedEntry* l : lines) {
    if (alike(l)) still.push_back(l);
  }
  unsigned number = 1;
  for (ListedEntry* l : still) {
    const std::string sort(1, l->directory ? 'D' : 'F');
    for (;; ++number) {
      l->field = NumberedNameField(l->real_name, number).str();
      if (used.insert(sort + l->field).second) break;
    }
    ++number;
  }
}

// Each description goes to the first line in list order that has the name and no
// description yet; the names are looked up in a hash, not searched line by line.
void GiveDescriptions(const std::vector<ListedEntry*>& lines,
                      const std::vector<std::pair<char, std::string>>& files) {
  struct Named {
    std::vector<ListedEntry*> lines;
    std::size_t next = 0;
  };
  std::unordered_map<std::string, Named> by_name;
  by_name.reserve(lines.size());
  for (ListedEntry* l : lines) by_name[NameKey(l->real_name)].lines.push_back(l);
  for (const auto& [kind, path] : files) {
    TextLines file;
    if (!ReadTextLines(path, file)) continue;
    for (const std::string& text : file.lines) {
      const std::optional<Description> d = ParseDescriptionLine(text);
      if (!d) continue;
      const auto it = by_name.find(NameKey(d->name));
      if (it == by_name.end()) continue;
      Named& named = it->second;
      while (named.next < named.lines.size() && named.lines[named.next]->kind != kKindFile &&
             named.lines[named.next]->kind != kKindDirectory) {
        ++named.next;
      }
      if (named.next == named.lines.size()) continue;
      ListedEntry* line = named.lines[named.next++];
      line->kind = kind;
      line->description = d->text.substr(0, Text::kMax);
    }
  }
}

// The name a description file has in the directory, as looking it up without regard to case
// finds it: the name itself, else the first name in byte order that differs only in case.
class DescriptionFileName {
 public:
  explicit DescriptionFileName(std::string_view fixed) : fixed_(fixed) {}
  void See(std::string_view name) {
    if (name.size() != fixed_.size() || exact_ || !SameIgnoringAsciiCase(name, fixed_)) return;
    if (name == fixed_) {
      exact_ = true;
    } else if (!best_ || name < *best_) {
      best_ = std::string(name);
    }
  }
  // Empty when the directory has no such file.
  std::string Found() const { return exact_ ? std::string(fixed_) : best_.value_or(""); }

 private:
  std::string_view fixed_;
  bool exact_ = false;
  std::optional<std::string> best_;
};

std::string InDirectory(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (!path.empty() && path.back() != '/') path += '/';
  return path + std::string(name);
}

// The listed files and subdirectories of dir, and the description files it has.
std::vector<ListedEntry> NamedLines(std::string_view dir, std::string_view masks,
                                    std::vector<std::pair<char, std::string>>& files) {
  DescriptionFileName descript_ion(kDescriptIonName);
  DescriptionFileName files_bbs(kFilesBbsName);
  std::vector<DirectoryEntry> entries;
  ScanDirectory(
      dir,
      [&](std::string_view name, bool directory) {
        descript_ion.See(name);
        files_bbs.See(name);
        if (name.starts_with('.')) return false;  // hidden
        return directory || NameMatchesMasks(name, masks);
      },
      entries);
  for (const auto& [kind, found] : {std::pair{kKindDescriptIon, descript_ion.Found()},
                                    std::pair{kKindFilesBbs, files_bbs.Found()}}) {
    if (!found.empty()) files.emplace_back(kind, InDirectory(dir, found));
  }
  std::vector<ListedEntry> out;
  out.reserve(entries.size());
  for (DirectoryEntry& e : entries) {
    const bool directory = (e.attr & kAttrDirectory) != 0;
    if (!directory && ((e.attr & (kAttrHidden | kAttrSystem | kAttrVolume)) != 0 || e.size == 0))
      continue;
    out.push_back(
        {directory ? kKindDirectory : kKindFile, std::move(e.name), directory, e.size, {}, {}, {}});
  }
  return out;
}

std::string FullDirectory(std::string_view dir) {
  if (!dir.empty() && dir.front() == '/') return std::string(dir);
  const std::string cwd = CurrentDirectoryPath();
  return dir.empty() ? cwd : InDirectory(cwd, dir);
}

}  // namespace

std::string ListedText(const ListedEntry& e) {
  std::string t(1, e.kind);
  if (e.kind == kKindParent) {
    t += kParentDisplay;
  } else if (e.kind == kKindDrive) {
    const std::string letter = e.real_name.substr(0, 1);
    t += "[-" + letter + "-]          ";
    if (NetDriveList().contains(letter)) t += "Net";
    t += "Drive";
  } else {
    t += e.field;
    if (e.field.size() < kNameFieldWidth) t.append(kNameFieldWidth - e.field.size(), ' ');
    t += e.directory ? std::string("   Directory") : "  " + SizeColumn(e.size);
    if (!e.description.empty()) t += " - " + e.description;
  }
  if (t.size() > Text::kMax) t.resize(Text::kMax);
  return t;
}

DirectoryListing ListDirectoryForBrowser(std::string_view dir, std::string_view masks) {
  DirectoryListing listing;
  const std::string full = FullDirectory(dir);
  listing.title = BrowserTitle(full, masks);
  std::vector<std::pair<char, std::string>> description_files;
  std::vector<ListedEntry> named = NamedLines(dir, masks, description_files);
  std::vector<ListedEntry*> pointers;
  pointers.reserve(named.size());
  for (ListedEntry& e : named) pointers.push_back(&e);
  GiveFields(pointers);
  GiveDescriptions(pointers, description_files);

  std::vector<ListedEntry>& lines = listing.lines;
  lines.reserve(named.size() + 2);
  const Text drives = DriveList();
  for (const char letter : drives.view()) {
    lines.push_back({kKindDrive, std::string(1, letter) + ":", true, 0, {}, {}, {}});
  }
  if (full != "/") lines.push_back({kKindParent, "..", true, 0, {}, {}, {}});
  for (ListedEntry& e : named) lines.push_back(std::move(e));
  for (ListedEntry& e : lines) e.text = ListedText(e);
  // The texts are unique (no two fields of a sort are alike), so any sort gives one order.
  std::vector<std::size_t> order(lines.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return lines[a].text < lines[b].text; });
  std::vector<ListedEntry> sorted;
  sorted.reserve(lines.size());
  for (const std::size_t i : order) sorted.push_back(std::move(lines[i]));
  lines = std::move(sorted);
  return listing;
}

// --- Selection and title. ---

Selection ParseSelection(std::string_view selection) {
  selection = selection.substr(0, Text::kMax);
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = selection.find(',', start);
    pieces.emplace_back(selection.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  Selection out;
  // The first mask's directory part keeps its own characters, blanks inside names included.
  std::string_view first = pieces.front();
  while (!first.empty() && IsBlankOrTab(first.front())) first.remove_prefix(1);
  const std::size_t sep = LastSeparator(first);
  if (sep != std::string_view::npos) {
    out.directory = std::string(first.substr(0, sep + 1));
    first.remove_prefix(sep + 1);
  }
  std::vector<std::string> masks{WithoutBlanks(first)};
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    std::string mask = WithoutBlanks(pieces[i]);
    if (mask.empty()) continue;  // doubled and trailing commas
    const std::size_t s = LastSeparator(mask);
    if (s != std::string::npos) mask.erase(0, s + 1);
    masks.push_back(std::move(mask));
  }
  std::string joined;
  for (std::string& m : masks) {
    if (m.empty()) m = "*.*";
    if (!joined.empty()) joined += ',';
    joined += UpperString(m);
  }
  out.masks = Text(joined);
  return out;
}

bool NameMatchesMasks(std::string_view real, std::string_view masks) {
  const std::string shown = DisplayName(real);
  if (IsDosName(shown)) return MatchMaskList(shown, masks);
  const std::string name = UpperString(shown);
  std::size_t start = 0;
  while (start <= masks.size()) {
    std::size_t comma = masks.find(',', start);
    if (comma == std::string_view::npos) comma = masks.size();
    const std::string mask = UpperString(masks.substr(start, comma - start));
    if (!mask.empty() && MatchesDosMask(mask, name)) return true;
    start = comma + 1;
  }
  return false;
}

Text EditedSelection(std::string_view typed) {
  std::string_view text = typed;
  while (!text.empty() && IsBlankOrTab(text.front())) text.remove_prefix(1);
  const std::size_t comma = text.find(',');
  const std::string_view first = text.substr(0, comma);
  const std::size_t sep = LastSeparator(first);
  const std::string_view dir =
      sep == std::string_view::npos ? std::string_view() : first.substr(0, sep + 1);
  const std::string masks = WithoutBlanks(text.substr(dir.size()));
  if (dir.empty() && masks.empty()) return Text("*.*");
  return Text(std::string(dir) + std::string(LowerText(masks).view()));
}

Text BrowserTitle(std::string_view directory, std::string_view masks) {
  std::string text = DisplayName(directory);
  if (text.empty() || text.back() != '/') text += '/';
  text += std::string(masks);
  if (text.size() <= kTitleMax) return Text(text);
  return Text(std::string_view(text).substr(0, 3)) + "..." +
         std::string_view(text).substr(text.size() - (kTitleMax - 6));
}

}  // namespace kelmo
