#include "browser/dir_listing.h"

#include <algorithm>
#include <functional>
#include <optional>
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

// Keys held elsewhere (the views stay valid while the index is used), each with an id, in one
// open-addressed table: a big directory then costs a miss or two per lookup, not a node chase.
class KeyIndex {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  explicit KeyIndex(std::size_t expected) {
    std::size_t size = 16;
    while (size < expected * 2) size *= 2;
    slots_.assign(size, Slot{0, kNone});
    mask_ = size - 1;
    keys_.reserve(expected);
  }
  // The id of the key, kNone when it is not in.
  std::uint32_t Find(std::string_view key) const {
    const std::size_t hash = std::hash<std::string_view>{}(key);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.id == kNone) return kNone;
      if (s.hash == static_cast<std::uint32_t>(hash) && keys_[s.id] == key) return s.id;
    }
  }
  // The key's id: the one it already has, or the next free one when it is new.
  std::uint32_t Insert(std::string_view key, bool& added) {
    const std::size_t hash = std::hash<std::string_view>{}(key);
    std::size_t i = hash & mask_;
    for (;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.id == kNone) break;
      if (s.hash == static_cast<std::uint32_t>(hash) && keys_[s.id] == key) {
        added = false;
        return s.id;
      }
    }
    if ((keys_.size() + 1) * 2 > slots_.size()) {
      Grow();
      return Insert(key, added);
    }
    added = true;
    slots_[i] = Slot{static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(keys_.size())};
    keys_.push_back(key);
    return slots_[i].id;
  }

 private:
  struct Slot {
    std::uint32_t hash;
    std::uint32_t id;
  };
  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{0, kNone});
    mask_ = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.id == kNone) continue;
      std::size_t i = std::hash<std::string_view>{}(keys_[s.id]) & mask_;
      while (slots_[i].id != kNone) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }
  std::vector<Slot> slots_;
  std::vector<std::string_view> keys_;
  std::size_t mask_ = 0;
};

// Which lines share their field with another line of their sort (file or directory).
std::vector<bool> AlikeFields(const std::vector<ListedEntry*>& lines) {
  KeyIndex files(lines.size());
  KeyIndex dirs(16);
  std::vector<std::uint32_t> ids(lines.size());
  std::vector<std::uint32_t> file_counts;
  std::vector<std::uint32_t> dir_counts;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ListedEntry& l = *lines[i];
    auto& counts = l.directory ? dir_counts : file_counts;
    bool added = false;
    ids[i] = (l.directory ? dirs : files).Insert(l.field, added);
    if (added) counts.push_back(0);
    ++counts[ids[i]];
  }
  std::vector<bool> alike(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    alike[i] = (lines[i]->directory ? dir_counts : file_counts)[ids[i]] > 1;
  }
  return alike;
}

// Every listed name gets a field no other line of its sort shows: the field as usual; names
// that still look alike in their own case; then numbered.
void GiveFields(const std::vector<ListedEntry*>& lines) {
  for (ListedEntry* l : lines) l->field = NameField(l->real_name, l->directory).str();
  std::vector<bool> alike = AlikeFields(lines);
  bool any = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!alike[i]) continue;
    any = true;
    lines[i]->field = NameField(lines[i]->real_name, lines[i]->directory, true).str();
  }
  if (!any) return;
  alike = AlikeFields(lines);
  // Every field in use stays taken; the numbered ones are kept apart until all are found, so
  // the views into the lines' fields stay valid.
  KeyIndex used_files(lines.size());
  KeyIndex used_dirs(16);
  bool added = false;
  for (const ListedEntry* l : lines)
    (l->directory ? used_dirs : used_files).Insert(l->field, added);
  std::vector<std::pair<ListedEntry*, std::string>> numbered;
  numbered.reserve(static_cast<std::size_t>(std::count(alike.begin(), alike.end(), true)));
  unsigned number = 1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!alike[i]) continue;
    ListedEntry* l = lines[i];
    KeyIndex& used = l->directory ? used_dirs : used_files;
    std::string field;
    for (;; ++number) {
      field = NumberedNameField(l->real_name, number).str();
      if (used.Find(field) == KeyIndex::kNone) break;
    }
    ++number;
    numbered.emplace_back(l, std::move(field));
    used.Insert(numbered.back().second, added);
  }
  for (auto& [l, field] : numbered) l->field = std::move(field);
}

// Each description goes to the first line in list order that has the name and no
// description yet; the names are looked up in a hash, not searched line by line.
void GiveDescriptions(const std::vector<ListedEntry*>& lines,
                      const std::vector<std::pair<char, std::string>>& files) {
  // The keys of all lines in one block; the lines of a name chained in list order.
  std::string block;
  std::vector<std::size_t> ends(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    block += NameKey(lines[i]->real_name);
    ends[i] = block.size();
  }
  constexpr std::uint32_t kEnd = KeyIndex::kNone;
  KeyIndex by_name(lines.size());
  std::vector<std::uint32_t> next_line(lines.size(), kEnd);
  std::vector<std::uint32_t> first_line;  // of each name, advanced as lines are described
  std::vector<std::uint32_t> last_line;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t from = i == 0 ? 0 : ends[i - 1];
    bool added = false;
    const std::uint32_t id =
        by_name.Insert(std::string_view(block).substr(from, ends[i] - from), added);
    const auto line = static_cast<std::uint32_t>(i);
    if (added) {
      first_line.push_back(line);
      last_line.push_back(line);
    } else {
      next_line[last_line[id]] = line;
      last_line[id] = line;
    }
  }
  for (const auto& [kind, path] : files) {
    TextLines file;
    if (!ReadTextLines(path, file)) continue;
    for (const std::string& text : file.lines) {
      const std::optional<Description> d = ParseDescriptionLine(text);
      if (!d) continue;
      const std::uint32_t id = by_name.Find(NameKey(d->name));
      if (id == KeyIndex::kNone) continue;
      std::uint32_t& at = first_line[id];
      while (at != kEnd && lines[at]->kind != kKindFile && lines[at]->kind != kKindDirectory) {
        at = next_line[at];
      }
      if (at == kEnd) continue;
      ListedEntry* line = lines[at];
      at = next_line[at];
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

// A line's place in the sort: its first 16 bytes as two big-endian numbers decide almost every
// comparison without a look at the line itself (the kind and the unique field come first).
struct SortKey {
  SortKey() = default;
  SortKey(std::string_view text, std::size_t i) : index(i) {
    for (std::size_t k = 0; k < 16; ++k) {
      const auto byte = k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
      (k < 8 ? head.first : head.second) |= static_cast<std::uint64_t>(byte) << (8 * (7 - k % 8));
    }
  }
  std::pair<std::uint64_t, std::uint64_t> head{0, 0};
  std::size_t index = 0;
};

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
  std::vector<SortKey> order(lines.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = SortKey(lines[i].text, i);
  std::sort(order.begin(), order.end(), [&](const SortKey& a, const SortKey& b) {
    if (a.head != b.head) return a.head < b.head;
    return lines[a.index].text < lines[b.index].text;
  });
  std::vector<ListedEntry> sorted;
  sorted.reserve(lines.size());
  for (const SortKey& k : order) sorted.push_back(std::move(lines[k.index]));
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
