// Reading Kelmo.Tbl, the file-echo area table, into the area database.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "areadb/database.h"
#include "console/text.h"

namespace kelmo {

// Outcome of a load or save step: ok, or the message that follows "Error: ".
struct TableStatus {
  bool ok = true;
  Text message;
  static TableStatus Fail(std::string_view m) { return {false, Text(m)}; }
};

// A text file read line by line. LF, CR LF and CR all end a line, a Ctrl-Z ends the text
// (as DOS editors leave it), and a line longer than max_line keeps its first max_line bytes.
class TextFileReader {
 public:
  enum class Result { kLine, kEnd, kError };

  explicit TextFileReader(std::size_t max_line);
  ~TextFileReader();
  TextFileReader(const TextFileReader&) = delete;
  TextFileReader& operator=(const TextFileReader&) = delete;

  // False when the file does not exist, is a directory or cannot be opened.
  bool Open(const std::string& path);
  // The line stays valid until the next call.
  Result Next(std::string_view& line);

 private:
  bool Fill();
  int fd_ = -1;
  std::size_t max_line_;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  bool after_cr_ = false;
  std::string line_;
};

// Reads an area table from the file into the database's area table and header comments
// (the table is created when missing). Memory shortage ends the program with exit code 220.
TableStatus LoadAreaTable(const std::string& path, AreaDatabase& db);
TableStatus LoadAreaTable(TextFileReader& reader, AreaDatabase& db);

// Finds Kelmo.Tbl in the current directory or beside the program, writes the progress and
// "Found N fileareas" lines and fills Db(); any failure ends through FatalError.
void ReadAreaTable();

}  // namespace kelmo
