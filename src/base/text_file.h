// Text files: the one reader of lines every text goes through, writing with a chosen line
// end, the pool of text-file slots, and whole files as lines.
// A failure is told as base/files.h says.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_identity.h"
#include "base/text.h"

namespace kelmo {

// --- Text files: read with LF, CR LF or CR line ends; a Ctrl-Z ends the file only where
// nothing but further Ctrl-Z bytes and line ends follows it (the DOS end-of-file mark), and is
// an ordinary character anywhere else. Written with the chosen line end (CR LF unless told
// otherwise). Only regular files are opened for reading.
struct TextLines;

class TextFile {
 public:
  enum class LineStatus { kLine, kEnd, kError };

  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  void Assign(std::string_view name) { name_ = std::string(name); }
  const std::string& name() const { return name_; }
  void SetBufferSize(std::size_t bytes);
  void SetLineEnd(std::string_view line_end) { line_end_ = std::string(line_end); }
  const std::string& line_end() const { return line_end_; }
  bool is_open() const { return fd_ >= 0; }

  // One line without its line end, at most max bytes of it (the rest of a longer line is
  // skipped). The view stays valid until the next call. kError after a read error (LastError
  // and error() tell which), and again on every later call.
  LineStatus ReadLine(std::string_view& line, std::size_t max);
  // One line without its line end, cut at 255 (the rest of the line is skipped).
  bool ReadLine(Text& line);
  // The whole line.
  bool ReadLine(std::string& line);
  bool Eof();
  bool Write(std::string_view text);
  bool WriteLine(std::string_view text = {});
  // errno of the first failed read or write, 0 when none failed.
  int error() const { return error_; }
  // Device and inode of the open file.
  bool Identify(std::uint64_t& device, std::uint64_t& inode) const;
  // With this on (set before the file is opened), every byte read or written goes into a
  // hash, so what a reader took in can be told again later without a second read.
  void SetContentHashing(bool on) { hashing_ = on; }
  // A file opened for reading with hashing on, read to its end: what it was when it was
  // opened, with the hash of all its bytes (the tail behind an end-of-file mark is read for it
  // now). No hash when the reading stopped before the end, or when something other than the
  // mark stands behind it now. False after a read error or without hashing.
  bool ContentIdentity(FileIdentity& out);

 private:
  friend bool OpenForReading(TextFile&, std::string_view);
  friend bool CreateText(TextFile&);
  friend bool OpenAppend(TextFile&);
  friend bool CloseFile(TextFile&);
  friend struct ReplaceAccess;
  friend void SplitTextLines(std::string_view, TextLines&);
  bool Open(int flags, struct stat* status = nullptr);
  void Attach(int fd, bool writing);
  // Reads the bytes themselves as a file holding them would be read.
  void AttachBytes(std::string_view bytes);
  bool reading() const { return (fd_ >= 0 || memory_) && !writing_; }
  bool Fill();
  bool EndMarkAt(std::size_t pos);
  bool SkipLfAfterCr();
  bool FlushOut();
  bool Close();

  std::string name_;
  int fd_ = -1;
  bool writing_ = false;
  bool at_end_ = false;
  bool after_cr_ = false;
  int error_ = 0;
  std::string line_end_ = "\r\n";
  std::vector<char> buffer_;
  const char* data_ = nullptr;  // the bytes read: buffer_'s, or those given to AttachBytes
  bool memory_ = false;         // reading given bytes, not a file
  bool end_mark_ = false;       // the reading stopped at the end-of-file mark
  char last_stop_ = 0;          // the CR or LF that ended the last line; 0 for none
  std::size_t buffer_size_ = 4096;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  // File offset of buffer_[0]; Ctrl-Z bytes before ordinary_until_ are known to be ordinary.
  std::uint64_t buffer_offset_ = 0;
  std::uint64_t ordinary_until_ = 0;
  std::string line_;
  bool hashing_ = false;
  bool hash_complete_ = false;
  ContentHash hash_;
  FileIdentity opened_;
};

// Names the file and opens the existing file for reading.
bool OpenForReading(TextFile& file, std::string_view name);
// Creates or truncates the assigned file for writing.
bool CreateText(TextFile& file);
// Opens the assigned file for writing at its end, creating it when missing.
bool OpenAppend(TextFile& file);
bool CloseFile(TextFile& file);
bool EraseFile(TextFile& file);

// --- The pool of 25 text-file slots.
inline constexpr int kTextSlots = 25;

// A taken slot; the slot is released (its file closed) when the holder goes.
class TextSlot {
 public:
  TextSlot() = default;
  ~TextSlot();
  TextSlot(TextSlot&& other) noexcept;
  TextSlot& operator=(TextSlot&& other) noexcept;
  TextSlot(const TextSlot&) = delete;
  TextSlot& operator=(const TextSlot&) = delete;

  explicit operator bool() const { return file_ != nullptr; }
  TextFile* operator->() const { return file_; }
  TextFile& operator*() const { return *file_; }
  TextFile* get() const { return file_; }

 private:
  friend TextSlot TakeTextSlot(std::size_t buffer_kb);
  friend void ReleaseTextSlot(TextSlot& slot);
  explicit TextSlot(TextFile* file) : file_(file) {}
  TextFile* file_ = nullptr;
};

// A free slot's file with a buffer of min(KB, 63) x 1024 bytes; an empty holder (and
// LastError 4) when all 25 slots are taken.
TextSlot TakeTextSlot(std::size_t buffer_kb);
// Names the slot's file.
void AssignTextSlot(TextFile& file, std::string_view name);
// Closes the slot's file (errors ignored) and frees the slot before the holder goes.
void ReleaseTextSlot(TextSlot& slot);
// Slots in use now.
int TextSlotsInUse();

struct TextLines {
  std::vector<std::string> lines;
  // The first line end of the text: CR LF, LF or CR; CR LF when the text has none.
  std::string line_end = "\r\n";
  // The text is empty or its last line ends with a line end, and there is no end-of-file
  // mark: a line appended at the end of the file starts a line of its own.
  bool appendable = true;
};
// Split as TextFile reads: LF, CR LF and CR end lines; a Ctrl-Z ends the text only when
// nothing but Ctrl-Z bytes and line ends follows it.
void SplitTextLines(std::string_view bytes, TextLines& out);
// The lines of a regular file. A FIFO, device or directory is refused without waiting
// (LastError 5), and so is a file larger than max_bytes (LastError 8).
bool ReadTextLines(std::string_view name, TextLines& out,
                   std::uint64_t max_bytes = std::uint64_t{64} << 20);
// The same for a file that must not be a symbolic link itself (ELOOP).
bool ReadTextLinesNoFollow(std::string_view name, TextLines& out);

}  // namespace kelmo
