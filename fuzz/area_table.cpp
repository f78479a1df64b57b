// Kelmo.Tbl and every text file read through the same line reader: any bytes must give the
// same lines whatever the size of the reading buffer, and a table that loads must write back
// to a table that loads to the same layout again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "areadb/database.h"
#include "areadb/table_reader.h"
#include "areadb/table_writer.h"
#include "base/binary_file.h"
#include "base/text_file.h"
#include "private_dir.h"

namespace {

using kelmo::fuzz::Dir;
using kelmo::fuzz::Put;

std::string Get(const std::string& path) {
  kelmo::BinaryFile f;
  if (!kelmo::OpenBinaryForReading(f, path, 1, 0)) std::abort();
  std::string s(static_cast<std::size_t>(f.Size()), '\0');
  if (!s.empty() && !kelmo::ReadBlock(f, s.data(), s.size())) std::abort();
  return s;
}

std::vector<std::string> Lines(const std::string& path, std::size_t buffer) {
  kelmo::TextFile f;
  f.SetBufferSize(buffer);
  if (!kelmo::OpenForReading(f, path)) std::abort();
  std::vector<std::string> lines;
  std::string_view line;
  while (f.ReadLine(line, kelmo::kTableLineMax) == kelmo::TextFile::LineStatus::kLine) {
    if (line.size() > kelmo::kTableLineMax || line.find_first_of("\r\n") != line.npos) {
      std::abort();
    }
    lines.emplace_back(line);
  }
  if (!f.Eof()) std::abort();
  return lines;
}

std::string Layout(const kelmo::AreaDatabase& db, bool null_value, const std::string& path) {
  kelmo::TextFile out;
  out.Assign(path);
  if (!kelmo::CreateText(out) || !kelmo::WriteTableLayout(out, db, null_value) ||
      !kelmo::CloseFile(out)) {
    std::abort();
  }
  return Get(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool null_value = data[0] & 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string table = Dir() + "/Kelmo.Tbl";
  Put(table, bytes);
  if (Lines(table, 16) != Lines(table, 1 << 16)) std::abort();

  kelmo::AreaDatabase db;
  if (!kelmo::LoadAreaTable(table, db).ok) return 0;
  const std::string first = Layout(db, null_value, Dir() + "/first");
  kelmo::AreaDatabase again;
  if (!kelmo::LoadAreaTable(Dir() + "/first", again).ok) std::abort();
  if (Layout(again, null_value, Dir() + "/second") != first) std::abort();
  return 0;
}
