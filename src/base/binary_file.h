// Binary files of fixed-size records, and the size of a DOS executable image.
// A failure is told as base/files.h says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelmo {

// --- Binary files of fixed-size records.
class BinaryFile {
 public:
  BinaryFile() = default;
  ~BinaryFile();
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  const std::string& name() const { return name_; }
  bool is_open() const { return fd_ >= 0; }
  std::size_t record_size() const { return record_size_; }
  // Position and size in records.
  std::int64_t Position() const;
  std::int64_t Size() const;
  bool Seek(std::int64_t record);
  // Puts what was written on the disk (fsync).
  bool SyncToDisk();

 private:
  friend bool OpenBinaryForReading(BinaryFile&, std::string_view, std::size_t, int);
  friend bool OpenRegularForReading(BinaryFile&, std::string_view, std::size_t);
  friend bool CreateBinary(BinaryFile&, std::string_view, std::size_t);
  friend bool CreateBinaryNew(BinaryFile&, std::string_view, std::size_t, unsigned);
  friend bool CreateBinaryPrivate(BinaryFile&, std::string_view, std::size_t);
  friend bool CloseFile(BinaryFile&);
  friend bool ReadBlock(BinaryFile&, void*, std::size_t, std::size_t*);
  friend bool WriteBlock(BinaryFile&, const void*, std::size_t, std::size_t*);
  friend std::uint32_t ExeImageSize(BinaryFile&);
  bool Open(std::string_view name, std::size_t record_size, int flags, unsigned mode = 0666);

  std::string name_;
  int fd_ = -1;
  std::size_t record_size_ = 1;
};

// Opens an existing regular file; mode 0 read only, 1 write only, 2 read and write.
bool OpenBinaryForReading(BinaryFile& file, std::string_view name, std::size_t record_size,
                          int mode);
// Opens an existing regular file read only. A FIFO, device or directory is refused without
// blocking (LastError 5), as outside input must never hang the program.
bool OpenRegularForReading(BinaryFile& file, std::string_view name, std::size_t record_size);
// Creates or truncates the file for reading and writing.
bool CreateBinary(BinaryFile& file, std::string_view name, std::size_t record_size);
// Creates a file that must not exist yet (nothing is ever overwritten), with the given
// permission bits (less the umask).
bool CreateBinaryNew(BinaryFile& file, std::string_view name, std::size_t record_size,
                     unsigned mode = 0666);
// The same, readable and writable by the owner only. A name taken in any form (a link that
// points nowhere included) fails with LastError 80; nothing is followed.
bool CreateBinaryPrivate(BinaryFile& file, std::string_view name, std::size_t record_size);
bool CloseFile(BinaryFile& file);
// True when no error occurred and all count records were transferred; the number of whole
// records moved goes to transferred when given.
bool ReadBlock(BinaryFile& file, void* buffer, std::size_t count,
               std::size_t* transferred = nullptr);
bool WriteBlock(BinaryFile& file, const void* buffer, std::size_t count,
                std::size_t* transferred = nullptr);

// Length of the DOS executable image described by the file's header, or 0. The file's
// position is kept.
std::uint32_t ExeImageSize(BinaryFile& file);
// The same from the first 6 bytes of the data and its size in bytes.
std::uint32_t ExeImageSizeOf(const unsigned char (&head)[6], std::int64_t size);

}  // namespace kelmo
