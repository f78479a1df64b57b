// The hub's area list of -U: any bytes update the comments of a small table without a crash,
// and the updated table still writes and reads back to the same comments and layout.
#include "areadb/comment_update.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "areadb/area_record.h"
#include "areadb/database.h"
#include "areadb/table_reader.h"
#include "areadb/table_writer.h"
#include "base/binary_file.h"
#include "base/output.h"
#include "base/text_file.h"
#include "private_dir.h"

namespace {

// The line of a broken check goes to the log before the abort.
void Check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "comment_update: check in line %d broken\n", line);
  std::abort();
}

constexpr std::string_view kTable =
    "============================== Kelmo Entry ==================================\n"
    " Path         ./files/nodelist\n Area         NODELIST\n AKA          2:5020/9911\n"
    " Uplinks      2:5020/100\n Comment      Weekly FidoNet nodelist\n Flags        K\n"
    "============================== Kelmo Entry ==================================\n"
    " Path         ./files/new\n Area         FILES.NEW\n AKA          2:5020/9911\n"
    " Comment      \n"
    "============================== Kelmo Entry ==================================\n"
    " Path         ./files/soft\n Area         SOFT\n AKA          2:5020/9911\n"
    " Comment      Software\n";

// A value as the table's reader gives it back: tabs are blanks, a run of blanks is one, and
// the ends are stripped.
kelmo::Text AsRead(std::string_view value) {
  std::string out;
  for (const char c : value) {
    const bool blank = c == ' ' || c == '\t';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out.push_back(blank ? ' ' : c);
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return kelmo::Text(out);
}

std::string Get(const std::string& path) {
  kelmo::BinaryFile f;
  if (!kelmo::OpenBinaryForReading(f, path, 1, 0)) std::abort();
  std::string s(static_cast<std::size_t>(f.Size()), '\0');
  if (!s.empty() && !kelmo::ReadBlock(f, s.data(), s.size())) std::abort();
  kelmo::CloseFile(f);
  return s;
}

std::string Layout(const kelmo::AreaDatabase& db, const std::string& path) {
  kelmo::TextFile out;
  out.Assign(path);
  Check(kelmo::CreateText(out) && kelmo::WriteTableLayout(out, db, true) && kelmo::CloseFile(out));
  return Get(path);
}

void Prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  kelmo::fuzz::Put(kelmo::fuzz::Dir() + "/Kelmo.Tbl", kTable);
  // The counts it reports go nowhere.
  kelmo::SetOutputSink({[](std::string_view) {}, nullptr, nullptr});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelmo;
  if (size == 0) return 0;
  Prepare();
  const std::string& dir = fuzz::Dir();
  fuzz::Put(dir + "/hub.lst", std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

  AreaDatabase& db = TheAreaDatabase();
  db = AreaDatabase();
  Check(LoadAreaTable(dir + "/Kelmo.Tbl", db).ok);
  db.command_text = Text(data[0] & 1 ? " -UN" : " -UA") + Text(dir + "/hub.lst");
  UpdateComments();
  Check(db.command_text.empty());
  for (std::int32_t i = 1; i <= db.area_table->Count(); ++i) {
    Check(db.area_table->At<AreaRecord>(i)->fields.comment.size() <= Text::kMax);
  }

  (void)Layout(db, dir + "/first");
  AreaDatabase again;
  Check(LoadAreaTable(dir + "/first", again).ok);
  Check(again.area_table->Count() == db.area_table->Count());
  for (std::int32_t i = 1; i <= db.area_table->Count(); ++i) {
    Check(again.area_table->At<AreaRecord>(i)->fields.comment ==
          AsRead(db.area_table->At<AreaRecord>(i)->fields.comment.view()));
  }
  // Once read back, the table writes and reads to the same layout for good.
  const std::string second = Layout(again, dir + "/second");
  AreaDatabase third;
  Check(LoadAreaTable(dir + "/second", third).ok);
  Check(Layout(third, dir + "/third") == second);
  db = AreaDatabase();
  return 0;
}
