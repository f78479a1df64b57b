#include "areadb/table_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "areadb/area_record.h"
#include "base/binary_file.h"
#include "base/collection.h"
#include "base/files.h"
#include "base/output.h"
#include "base/replace_file.h"
#include "base/system.h"
#include "base/text.h"
#include "base/text_file.h"

namespace kelmo {

namespace {

constexpr std::string_view kEntryLine =
    "============================== Kelmo Entry ==================================";
constexpr std::string_view kEndLine =
    "============================== EOF Kelmo.tbl ==================================";

// The table's lines into a text file, an entry at a time: its lines are gathered in one buffer
// and handed over in one write. The file remembers the first failed write.
class LayoutSink {
 public:
  explicit LayoutSink(TextFile& out)
      : out_(out), line_end_(out.line_end()), buffer_(kFlushAt + 4 * Text::kMax) {}
  ~LayoutSink() { Flush(); }
  LayoutSink(const LayoutSink&) = delete;
  LayoutSink& operator=(const LayoutSink&) = delete;

  void Line(std::string_view s = {}) {
    char* p = Room(s.size() + line_end_.size());
    p = Put(p, s);
    used_ = static_cast<std::size_t>(Put(p, line_end_) - buffer_.data());
  }
  // A field line: the 14-character label, then the value without trailing blanks and tabs.
  void Field(std::string_view label, std::string_view value, bool null_value) {
    value = TrimmedRightView(value);
    if (value.empty() && !null_value) return;
    char* p = Put(Room(label.size() + value.size() + line_end_.size()), label);
    char* const start = p;
    p = Put(p, value);
    // A line end inside a value would split the entry on the next read. Values almost never
    // hold one: a test without branches tells first.
    bool split = false;
    for (const char c : value) split |= (c == '\r') | (c == '\n');
    if (split)
      std::replace_if(
          start, p, [](char c) { return c == '\r' || c == '\n'; }, ' ');
    used_ = static_cast<std::size_t>(Put(p, line_end_) - buffer_.data());
  }
  // Hands what was gathered to the file once it is worth a write.
  void EndEntry() {
    if (used_ >= kFlushAt) Flush();
  }
  bool ok() {
    Flush();
    return out_.error() == 0;
  }

 private:
  static constexpr std::size_t kFlushAt = 1 << 15;

  static char* Put(char* at, std::string_view s) {
    if (!s.empty()) std::memcpy(at, s.data(), s.size());
    return at + s.size();
  }
  // Where the next n bytes go; what was gathered goes out first when they would not fit.
  char* Room(std::size_t n) {
    if (used_ + n > buffer_.size()) {
      Flush();
      if (n > buffer_.size()) buffer_.resize(n);
    }
    return buffer_.data() + used_;
  }
  void Flush() {
    if (used_ > 0) out_.Write(std::string_view(buffer_.data(), used_));
    used_ = 0;
  }

  TextFile& out_;
  const std::string line_end_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
};

// Stored comment lines carry the reader's line-count byte in front.
void CommentLines(LayoutSink& out, const StringCollection* lines) {
  if (!lines) return;
  for (std::int32_t i = 1; i <= lines->Count(); ++i) {
    const std::string_view stored = lines->TextAt(i);
    out.Line(stored.empty() ? stored : stored.substr(1));
  }
}

// An entry the reader could not use goes back as it was read.
void KeptLines(LayoutSink& out, const KeptEntries* entries) {
  if (!entries) return;
  for (const KeptEntry& entry : *entries) {
    out.Line(kEntryLine);
    for (const std::string& line : entry) out.Line(line);
  }
}

void AreaLines(LayoutSink& out, const AreaRecord& area, bool null_value) {
  const AreaFields& f = area.fields;
  out.Line(kEntryLine);
  out.Line();
  CommentLines(out, area.comment_lines.get());
  out.Field(" Path         ", f.path, null_value);
  out.Field(" Exclude      ", f.exclude, null_value);
  out.Field(" Area         ", area.View(), null_value);
  out.Field(" AKA          ", f.aka, null_value);
  out.Field(" Uplinks      ", f.uplinks[0], null_value);
  for (int i = 1; i < kLinkLines; ++i) out.Field(" Uplinks      ", f.uplinks[i], false);
  out.Field(" Downlinks    ", f.downlinks[0], null_value);
  for (int i = 1; i < kLinkLines; ++i) out.Field(" Downlinks    ", f.downlinks[i], false);
  out.Field(" Group        ", f.group, null_value);
  out.Field(" Comment      ", f.comment, null_value);
  out.Field(" Template     ", f.templ, null_value);
  out.Field(" Semaphore    ", f.semaphore, null_value);
  out.Field(" Exec         ", f.exec, null_value);
  out.Field(" Notify       ", f.notify, null_value);
  out.Field(" Flags        ", f.flags, null_value);
  out.Line();
  KeptLines(out, area.kept_after.get());
  out.EndEntry();
}

// A sorted table is walked in an order unrelated to where its records lie in memory: the
// records some steps ahead are asked for early, then their texts, so writing does not wait
// for memory at every field.
void PrefetchRecord(const Collection& table, std::int32_t index) {
  if (index > table.Count()) return;
  const char* p = static_cast<const char*>(table.ItemAt(index));
  for (std::size_t at = 0; at < sizeof(AreaRecord); at += 64) __builtin_prefetch(p + at);
}

void PrefetchTexts(const Collection& table, std::int32_t index) {
  if (index > table.Count()) return;
  const auto* area = table.At<AreaRecord>(index);
  if (!area) return;
  __builtin_prefetch(area->TextPtr());
  // The fields of one entry were read together and lie side by side.
  const char* first = static_cast<const char*>(area->fields.path.Location());
  if (!first) return;
  for (int at = 0; at < 192; at += 64) __builtin_prefetch(first + at);
}

std::string ReplaceExtension(std::string_view name, std::string_view ext) {
  const std::size_t dot = name.rfind('.');
  std::string result(name.substr(0, dot));
  result.push_back('.');
  const std::string_view old_ext = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  for (std::size_t i = 0; i < ext.size(); ++i) {
    const char c = ext[i];
    const char model = i < old_ext.size() ? old_ext[i] : c;
    if (model >= 'a' && model <= 'z' && c >= 'A' && c <= 'Z') {
      result.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (model >= 'A' && model <= 'Z' && c >= 'a' && c <= 'z') {
      result.push_back(static_cast<char>(c - 'a' + 'A'));
    } else {
      result.push_back(c);
    }
  }
  return result;
}

std::string InDir(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string p = dir;
  if (p.back() != '/') p.push_back('/');
  p.append(name);
  return p;
}

// A second copy of the table under the staging name, for file systems without hard links.
bool CopyFile(const std::string& from, const std::string& to, unsigned mode) {
  BinaryFile in;
  BinaryFile out;
  if (!OpenBinaryForReading(in, from, 1, 0) || !CreateBinaryNew(out, to, 1, mode)) return false;
  std::vector<char> buf(1 << 16);
  for (;;) {
    std::size_t got = 0;
    const bool full = ReadBlock(in, buf.data(), buf.size(), &got);
    if (!full && LastError() != 0) return false;
    if (got > 0 && !WriteBlock(out, buf.data(), got)) return false;
    if (!full) break;
  }
  return out.SyncToDisk() && CloseFile(out);
}

// The old table stays in place until the new one is complete and on disk, so a complete
// table exists at every moment; the backup is a second name for the old table. It is made
// under a name of its own first, so the previous backup goes only once its successor exists.
// Answers 0, or the errno of the step that failed.
int KeepBackup(const std::string& table, const std::string& staged, const std::string& backup) {
  unsigned mode = 0;
  if (!RegularFileMode(table, mode)) return 0;  // nothing to keep
  // A stale staging name is removed, never followed.
  if (!EraseFile(staged) && errno != ENOENT) return errno;
  if (!LinkFile(table, staged) && !CopyFile(table, staged, mode)) {
    const int error = errno != 0 ? errno : EIO;
    EraseFile(staged);
    return error;
  }
  if (!RenameFile(staged, backup)) {
    const int error = errno;
    EraseFile(staged);
    return error;
  }
  return 0;
}

std::string SystemMessage(int error) {
  return std::strerror(error);
}

}  // namespace

std::string TempTableName(std::string_view table_name) {
  return ReplaceExtension(table_name, "$$$");
}

std::string BackupTableName(std::string_view table_name) {
  return ReplaceExtension(table_name, "Bak");
}

std::string StagedBackupName(std::string_view table_name) {
  return ReplaceExtension(table_name, "$$B");
}

std::string RecoveryTableName(std::string_view table_name) {
  return ReplaceExtension(table_name, "Rcv");
}

bool WriteTableLayout(TextFile& file, const AreaDatabase& db, bool null_value) {
  LayoutSink out(file);
  CommentLines(out, db.header_comments.get());
  out.Line();
  KeptLines(out, &db.kept_first);
  if (db.area_table) {
    const std::int32_t count = db.area_table->Count();
    constexpr std::int32_t kRecordsAhead = 8;
    constexpr std::int32_t kTextsAhead = 4;
    for (std::int32_t i = 1; i <= count; ++i) {
      PrefetchRecord(*db.area_table, i + kRecordsAhead);
      PrefetchTexts(*db.area_table, i + kTextsAhead);
      if (const auto* area = db.area_table->At<AreaRecord>(i)) AreaLines(out, *area, null_value);
    }
  }
  out.Line(kEndLine);
  out.Line();
  return out.ok();
}

Text TableChangedText(std::string_view name, FileChange change) {
  switch (change) {
    case FileChange::kSame:
      break;
    case FileChange::kChanged:
      return Text(std::string(name) + " was changed by another program since it was read");
    case FileChange::kDeleted:
      return Text(std::string(name) + " was deleted by another program since it was read");
    case FileChange::kCreated:
      return Text(std::string(name) + " was created by another program since the table was read");
  }
  return Text();
}

namespace {

// The directory part (with its "/") and the name of a path.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The reason of a replacement that failed, after "Error: ".
Text FailureText(const ReplaceResult& r, const std::string& temp_name, const std::string& name) {
  if (r.failed == ReplaceResult::Step::kLink) {
    return Text(name + " is a symbolic link of another user, not followed");
  }
  if (r.failed == ReplaceResult::Step::kLock)
    return Text("can't lock " + std::string(kLockFileName));
  if (r.failed == ReplaceResult::Step::kCreate) {
    if (r.error == EWOULDBLOCK) {
      return Text("can't create " + temp_name +
                  " (another save of this node has not finished in a minute)");
    }
    return Text("can't create " + temp_name);
  }
  return Text("write error");
}

}  // namespace

SaveStatus StoreAreaTable(AreaDatabase& db, const std::string& dir, bool null_value,
                          IfTableChanged if_changed) {
  // A table that is a symbolic link is saved where the link points, so the processor that
  // reads the real file sees the change and the link stays a link.
  const std::string table = ReplacementTarget(InDir(dir, db.table_file_name));
  const std::pair<std::string, std::string> parts = SplitPath(table);
  const std::string& real_dir = parts.first;
  const std::string& name = parts.second;
  const std::string temp_name = TempTableName(name);
  const std::string backup_name = BackupTableName(name);

  FileChange change = FileChange::kSame;
  const auto unchanged = [&](const std::string& at) {
    if (if_changed == IfTableChanged::kOverwrite || !db.table_identity) return true;
    change = CompareWithFile(*db.table_identity, at);
    return change == FileChange::kSame;
  };
  int backup_error = 0;
  ReplaceOptions options;
  options.temp_names = {temp_name};
  options.may_install = unchanged;
  options.came_out_ok = unchanged;
  // Whatever stands there is kept, another program's table included.
  options.keep_old = [&](const std::string& old_at) {
    backup_error =
        KeepBackup(old_at, InDir(real_dir, StagedBackupName(name)), InDir(real_dir, backup_name));
  };
  // A save that changes nothing keeps the backup of the last real change.
  options.same_bytes_kept = true;
  const ReplaceResult r = ReplaceFile(
      table, [&](TextFile& out) { return WriteTableLayout(out, db, null_value); }, options);
  SaveStatus status;
  if (r.failed == ReplaceResult::Step::kCheck) {
    status.ok = false;
    status.change = change;
    status.message = TableChangedText(db.table_file_name, change) + "; nothing saved";
    return status;
  }
  if (!r.ok()) {
    status.ok = false;
    status.message = FailureText(r, temp_name, db.table_file_name);
    return status;
  }
  if (!db.table_identity) {
    // Not guarded (not read by the program's reader): it stays so.
  } else if (r.installed.exists) {
    db.table_identity = r.installed;
  } else {
    // Not known what went in place: no later save may take the file for ours.
    FileIdentity unknown;
    unknown.exists = true;
    unknown.recent = true;
    db.table_identity = unknown;
  }
  if (backup_error != 0) {
    status.notices.push_back(backup_name + " not updated (" + SystemMessage(backup_error) +
                             "), the previous table is not kept");
  }
  if (!r.attributes_kept) {
    status.notices.push_back(name + " saved without its old owner, group or mode (not allowed)");
  }
  return status;
}

TableStatus StoreAreaTableAs(const AreaDatabase& db, const std::string& path, bool null_value) {
  const std::string target = ReplacementTarget(path);
  const std::string name = SplitPath(target).second;
  std::string temp_name = TempTableName(name);
  // The temporary file is removed first as stale: never the target itself.
  if (temp_name == name) temp_name += "$";
  const ReplaceResult r = ReplaceFile(
      target, temp_name, [&](TextFile& out) { return WriteTableLayout(out, db, null_value); });
  if (!r.ok()) return TableStatus::Fail(FailureText(r, temp_name, path).view());
  TableStatus status;
  if (!r.attributes_kept) {
    status.notices.push_back(name + " saved without its old owner, group or mode (not allowed)");
  }
  return status;
}

namespace {

// Whether both names lead to one file (a link at either followed).
bool SameFile(std::string_view a, std::string_view b) {
  FileIdentity x;
  FileIdentity y;
  if (!IdentifyFile(a, x) || !IdentifyFile(b, y)) return false;
  return x.exists && y.exists && x.device == y.device && x.inode == y.inode;
}

}  // namespace

Text StoreRecoveryTable(const AreaDatabase& db, bool null_value) {
  const std::string& table = db.table_file_name;
  const std::string name = RecoveryTableName(table);
  const std::string lost = "Unsaved changes not written to " + name + ": ";
  if (name == table || SameFile(name, table)) return Text(lost + "that name is the table itself");
  const TableStatus s = StoreAreaTableAs(db, name, null_value);
  if (!s.ok) return Text(lost + std::string(s.message.view()));
  return Text("Unsaved changes written to " + name);
}

bool TrySaveAreaTable(Text& error, std::vector<Text>* notices, IfTableChanged if_changed,
                      FileChange* change) {
  error.clear();
  if (change) *change = FileChange::kSame;
  AreaDatabase& db = TheAreaDatabase();
  if (!db.table_modified) return true;
  SaveStatus s = StoreAreaTable(db, "", db.null_value, if_changed);
  if (notices) *notices = std::move(s.notices);
  if (change) *change = s.change;
  if (!s.ok) {
    error = s.message;
    return false;
  }
  db.table_modified = false;
  return true;
}

void SaveAreaTable() {
  if (!TheAreaDatabase().table_modified) return;
  OutLine("Saving...");
  const TableStatus s = StoreAreaTable(TheAreaDatabase(), "", TheAreaDatabase().null_value);
  for (const Text& notice : s.notices) OutLine(notice);
  if (!s.ok) FatalError(s.message.view());
  TheAreaDatabase().table_modified = false;
}

}  // namespace kelmo
