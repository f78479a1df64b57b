#include "areadb/table_reader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "areadb/area_record.h"
#include "base/collection.h"
#include "base/output.h"
#include "base/paths.h"
#include "base/replace_file.h"
#include "base/system.h"

namespace kelmo {

namespace {

constexpr std::size_t kReadChunk = 1 << 16;

// As IsBlankOrTab, where the compiler can see it: it runs for every byte of the table.
constexpr bool Blank(char c) {
  return c == ' ' || c == '\t';
}

// Where in s a tab or two blanks in a row may start: eight bytes are looked at together,
// stepping by seven so that a pair across two steps is seen too. An answer before s.size()
// is no more than a place to look from.
std::size_t FirstRunCandidate(std::string_view s) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
  // The top bit of each byte of x that is zero, and of no other.
  const auto zero_bytes = [](std::uint64_t x) { return ~(((x & kLow7) + kLow7) | x | kLow7); };
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 7) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    const std::uint64_t tabs = zero_bytes(w ^ (kOnes * '\t'));
    const std::uint64_t blanks = zero_bytes(w ^ (kOnes * ' '));
    // A blank with a blank in the next byte (the order of the bytes in w is the machine's).
    const std::uint64_t pairs = std::endian::native == std::endian::little ? blanks & (blanks >> 8)
                                                                           : blanks & (blanks << 8);
    if (tabs | pairs) return i;
  }
  return i;
}

// Tabs become blanks, runs of blanks one blank; s has no blank at either end. Most values
// have nothing to collapse and are answered as they stand, without a copy.
std::string_view CollapseBlanks(std::string_view s, std::string& out) {
  std::size_t i = FirstRunCandidate(s);
  for (; i < s.size(); ++i) {
    if (s[i] == '\t' || (s[i] == ' ' && s[i + 1] == ' ')) break;  // the last byte is no blank
  }
  if (i == s.size()) return s;
  out.assign(s.substr(0, i));
  bool blank = i > 0 && s[i - 1] == ' ';  // " \t" stops the plain part after its blank
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (Blank(c)) {
      if (!blank) out.push_back(' ');
      blank = true;
    } else {
      out.push_back(c);
      blank = false;
    }
  }
  return out;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string p(dir);
  if (p.back() != '/') p.push_back('/');
  p.append(name);
  return p;
}

constexpr std::size_t kLongestKeyword = 9;  // SEMAPHORE, DOWNLINKS

struct KeywordField {
  std::string_view keyword;
  StoredText AreaFields::*field;  // null: the area name
};

// In the order of kKeywordFields; the links come last, they have no single field.
enum class Keyword : std::uint8_t {
  kPath,
  kExclude,
  kArea,
  kAka,
  kGroup,
  kComment,
  kDesc,
  kTemplate,
  kSemaphore,
  kExec,
  kNotify,
  kFlags,
  kUplinks,
  kDownlinks,
  kUnknown,
};

constexpr KeywordField kKeywordFields[] = {
    {"PATH", &AreaFields::path},
    {"EXCLUDE", &AreaFields::exclude},
    {"AREA", nullptr},
    {"AKA", &AreaFields::aka},
    {"GROUP", &AreaFields::group},
    {"COMMENT", &AreaFields::comment},
    {"DESC", &AreaFields::comment},
    {"TEMPLATE", &AreaFields::templ},
    {"SEMAPHORE", &AreaFields::semaphore},
    {"EXEC", &AreaFields::exec},
    {"NOTIFY", &AreaFields::notify},
    {"FLAGS", &AreaFields::flags},
    {"UPLINKS", nullptr},
    {"DOWNLINKS", nullptr},
};
static_assert(std::size(kKeywordFields) == static_cast<std::size_t>(Keyword::kUnknown));

constexpr unsigned char UChar(char c) {
  return static_cast<unsigned char>(c);
}

// Every line of the table asks this: the length and first letter leave at most two
// candidates to compare.
Keyword FindKeyword(std::string_view upper) {
  const auto is = [&](Keyword k) {
    return upper == kKeywordFields[static_cast<std::size_t>(k)].keyword;
  };
  const auto either = [&](Keyword a, Keyword b) {
    return is(a) ? a : is(b) ? b : Keyword::kUnknown;
  };
  const auto only = [&](Keyword k) { return is(k) ? k : Keyword::kUnknown; };
  switch (upper.size()) {
    case 3:
      return only(Keyword::kAka);
    case 4:
      switch (upper[0]) {
        case 'P':
          return only(Keyword::kPath);
        case 'A':
          return only(Keyword::kArea);
        case 'D':
          return only(Keyword::kDesc);
        case 'E':
          return only(Keyword::kExec);
        default:
          return Keyword::kUnknown;
      }
    case 5:
      return either(Keyword::kGroup, Keyword::kFlags);
    case 6:
      return only(Keyword::kNotify);
    case 7:
      return upper[0] == 'U'   ? only(Keyword::kUplinks)
             : upper[0] == 'E' ? only(Keyword::kExclude)
                               : only(Keyword::kComment);
    case 8:
      return only(Keyword::kTemplate);
    case 9:
      return either(Keyword::kSemaphore, Keyword::kDownlinks);
    default:
      return Keyword::kUnknown;
  }
}

// The notice for an entry the program cannot use; the name is shown without control bytes.
Text UnusableEntryText(unsigned line, std::string_view name, bool has_path) {
  std::string shown(name.substr(0, 60));
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  std::string text = "Kelmo.Tbl line " + std::to_string(line) + ": ";
  if (!shown.empty()) {
    text += "area " + shown + " has no Path";
  } else {
    text += has_path ? "entry without an Area name" : "entry without an Area name or Path";
  }
  return Text(text + "; kept as it is, not used");
}

// The entry being collected until its separator line.
class PendingEntry {
 public:
  PendingEntry(AreaDatabase& db, std::vector<Text>& notices)
      : db_(db), notices_(notices), texts_(TextArenaRef::Make()) {
    const std::int32_t count = db.area_table->Count();
    if (count > 0) last_area_ = db.area_table->At<AreaRecord>(count);
  }

  // Every line after the separator, as read: an entry that cannot be used is kept by them.
  void AddRaw(std::string_view raw, unsigned line_number) {
    raw_text_.append(raw);
    raw_ends_.push_back(raw_text_.size());
    if (first_line_ == 0 && !TrimmedView(raw).empty()) first_line_ = line_number;
  }

  void AddComment(std::string_view line, unsigned line_count) {
    if (!comments_) {
      comments_ = StringCollection::Create(10, 10);
      if (!comments_) FatalOutOfMemory("comment lines");
    }
    // The leading byte keeps the line count; the writer drops it again.
    Text stored(1, static_cast<char>(line_count & 0xFF));
    stored.append(line);
    if (!comments_->AppendText(stored.view())) FatalOutOfMemory("comment lines");
  }

  TableStatus AddLinks(std::string_view link_text, bool uplinks) {
    has_fields_ = true;
    AreaLinkLines& lines = uplinks ? fields_.uplinks : fields_.downlinks;
    do {
      std::string_view chunk;
      if (link_text.size() <= Text::kMax) {
        chunk = link_text;
        link_text = {};
      } else {
        const std::size_t blank = link_text.substr(0, Text::kMax + 1).rfind(' ');
        if (blank == std::string_view::npos) return TableStatus::Fail("space not found");
        chunk = link_text.substr(0, blank);
        link_text.remove_prefix(blank + 1);
      }
      auto free_line =
          std::find_if(lines.begin(), lines.end(), [](const StoredText& t) { return t.empty(); });
      if (free_line == lines.end()) {
        return TableStatus::Fail(uplinks ? "bad uplinks count (>5 line)"
                                         : "bad downlinks count (>5 line)");
      }
      *free_line = StoredText::InArena(*texts_, chunk);
    } while (!link_text.empty());
    return {};
  }

  void SetField(StoredText AreaFields::*field, std::string_view value) {
    has_fields_ = true;
    if (field)
      fields_.*field = StoredText::InArena(*texts_, value);
    else
      name_ = value;
  }

  // Turns the entry into an area, keeps an entry of fields that is no area as it was read, or
  // hands the comment lines of one without fields to the header.
  void Finish() {
    if (!name_.empty() && !fields_.path.empty()) {
      auto record =
          AreaRecord::Create(name_.view(), std::move(fields_), std::move(comments_), texts_);
      if (!record) FatalOutOfMemory("area record");
      if (!db_.area_table->Append(record.get())) FatalOutOfMemory("area table");
      last_area_ = record.release();  // owned by the table now
    } else if (has_fields_) {
      Keep();
    } else if (comments_) {
      if (!db_.header_comments) {
        db_.header_comments = std::move(comments_);
      } else {
        for (std::int32_t i = 1; i <= comments_->Count(); ++i) {
          if (!db_.header_comments->AppendText(comments_->TextAt(i))) {
            FatalOutOfMemory("header comments");
          }
        }
      }
    }
    comments_.reset();
    name_.clear();
    fields_ = AreaFields();
    raw_text_.clear();
    raw_ends_.clear();
    has_fields_ = false;
    first_line_ = 0;
  }

 private:
  void Keep() {
    KeptEntry entry;
    entry.reserve(raw_ends_.size());
    std::size_t from = 0;
    for (const std::size_t end : raw_ends_) {
      entry.emplace_back(raw_text_, from, end - from);
      from = end;
    }
    KeptEntries* into = &db_.kept_first;
    if (last_area_) {
      if (!last_area_->kept_after) last_area_->kept_after = std::make_unique<KeptEntries>();
      into = last_area_->kept_after.get();
    }
    into->push_back(std::move(entry));
    notices_.push_back(UnusableEntryText(first_line_, name_.view(), !fields_.path.empty()));
  }

  AreaDatabase& db_;
  std::vector<Text>& notices_;
  // The field texts of the whole table, kept alive by its records.
  TextArenaRef texts_;
  Text name_;
  AreaFields fields_;
  std::unique_ptr<StringCollection> comments_;
  // The lines since the separator, end to end, and where each ends.
  std::string raw_text_;
  std::vector<std::size_t> raw_ends_;
  bool has_fields_ = false;
  unsigned first_line_ = 0;
  AreaRecord* last_area_ = nullptr;  // the area an unusable entry follows
};

}  // namespace

TableStatus LoadAreaTable(const std::string& path, AreaDatabase& db) {
  TextFile file;
  file.SetBufferSize(kReadChunk);
  if (!OpenForReading(file, path)) return TableStatus::Fail("can't open Kelmo.Tbl");
  return LoadAreaTable(file, db);
}

TableStatus LoadAreaTable(TextFile& file, AreaDatabase& db) {
  if (!db.area_table) {
    db.area_table = Collection::Create(200, 200);
    if (!db.area_table) FatalOutOfMemory("area table");
  }
  // Kept entries before the first area belong to the table being read, not to an earlier one;
  // so does its order.
  if (db.area_table->Count() == 0) {
    db.kept_first.clear();
    db.sorted_by = '\0';
  }

  TableStatus status;
  PendingEntry pending(db, status.notices);
  std::string collapsed;
  collapsed.reserve(kTableLineMax);
  unsigned line_count = 0;
  unsigned line_number = 0;  // in the file, blank lines counted
  std::string_view raw;
  // Looked up once: the national table is asked for every letter of every keyword.
  const auto& to_upper = National().upper;
  for (;;) {
    const auto r = file.ReadLine(raw, kTableLineMax);
    if (r == TextFile::LineStatus::kError) return TableStatus::Fail("read error");
    if (r == TextFile::LineStatus::kEnd) break;
    ++line_number;
    const std::string_view line = TrimmedView(raw);
    if (line.empty() || line.front() != '=') pending.AddRaw(raw, line_number);
    if (line.empty()) continue;
    ++line_count;
    if (line.front() == '*' || line.front() == ';') {
      // The stored line also holds its count byte, so the text is cut first, then stripped.
      pending.AddComment(TrimmedView(line.substr(0, Text::kMax - 1)), line_count);
      continue;
    }
    if (line.front() == '=') {
      pending.Finish();
      continue;
    }
    // The whole line is split, and only the value is cut at 255, so a long value written
    // behind its label comes back whole.
    std::size_t blank = 0;
    while (blank < line.size() && !Blank(line[blank])) ++blank;
    if (blank == line.size()) blank = std::string_view::npos;
    const std::string_view key = line.substr(0, blank);
    const std::string_view value =
        blank == std::string_view::npos
            ? std::string_view()
            : CollapseBlanks(TrimmedView(line.substr(blank + 1)), collapsed);
    char upper[kLongestKeyword];
    std::size_t key_size = 0;
    if (key.size() <= kLongestKeyword) {
      for (const char c : key) upper[key_size++] = static_cast<char>(to_upper[UChar(c)]);
    }
    const Keyword known = FindKeyword(std::string_view(upper, key_size));
    if (known == Keyword::kUplinks || known == Keyword::kDownlinks) {
      const TableStatus s = pending.AddLinks(value, known == Keyword::kUplinks);
      if (!s.ok) return s;
      continue;
    }
    if (known == Keyword::kUnknown) {
      return TableStatus::Fail(Text("unknown command: ") + UpperText(key));
    }
    // Cut, then stripped again: a value never ends in a blank.
    pending.SetField(kKeywordFields[static_cast<std::size_t>(known)].field,
                     TrimmedView(value.substr(0, Text::kMax)));
  }
  pending.Finish();
  return status;
}

void ReadAreaTable() {
  const std::string_view kName = "Kelmo.Tbl";
  TextFile file;
  file.SetBufferSize(kReadChunk);
  // What was read is remembered, so that the save can tell a table another program changed.
  file.SetContentHashing(true);
  std::string name = FindFileNoCase("", kName);
  bool beside_program = false;
  if (!OpenForReading(file, name)) {
    const std::string dir = ProgramDir();
    name = FindFileNoCase(dir, kName);
    if (!OpenForReading(file, JoinPath(dir, name))) FatalError("can't open Kelmo.Tbl");
    beside_program = true;
  }
  // Saved back under this name in the current directory.
  TheAreaDatabase().table_file_name = name;

  Out("\rLoading Kelmo.Tbl...");
  const TableStatus s = LoadAreaTable(file, TheAreaDatabase());
  if (!s.ok) FatalError(s.message.view());
  FileIdentity identity;
  if (!beside_program) {
    if (!file.ContentIdentity(identity)) FatalError("read error");
  } else if (!IdentifyFile(name, identity)) {
    // Something that cannot even be looked at: no save may take it for unchanged.
    identity = FileIdentity();
    identity.exists = true;
    identity.recent = true;
  }
  TheAreaDatabase().table_identity = identity;
  Out("\r");
  OutClearToEol();
  OutLine(Text("Found ") + DecimalText(TheAreaDatabase().area_table->Count()) + " fileareas");
  for (const Text& notice : s.notices) OutLine(notice);
  TheAreaDatabase().load_notices = s.notices;
}

}  // namespace kelmo
