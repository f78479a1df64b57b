// Kelmo.Ctl, the TIC processor's node configuration: any bytes load or fail cleanly, and a
// load that succeeds leaves every link as "zone:net/node.point password" with a complete
// address.
#include "areadb/node_config.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "areadb/address.h"
#include "areadb/database.h"
#include "private_dir.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelmo;
  const std::string path = fuzz::Dir() + "/Kelmo.Ctl";
  fuzz::Put(path, std::string_view(reinterpret_cast<const char*>(data), size));
  AreaDatabase db;
  const TableStatus s = LoadNodeConfig(path, db);
  // These checks come before the status is looked at, so even a failed load must leave a node list
  // behind and a mail_out_dir without line ends, tabs or semicolons.
  Check(db.node_list != nullptr);
  Check(db.mail_out_dir.size() <= Text::kMax);
  Check(db.mail_out_dir.view().find_first_of("\r\n\t;") == std::string_view::npos);
  if (!s.ok) return 0;
  // FormatAddress writes all four parts, so even the strict parse must accept its text and give
  // back the same numbers.
  const ParsedAddress main = ParseAddress(FormatAddress(db.main_address).view(), true);
  Check(main.ok && main.address == db.main_address);
  for (std::int32_t i = 1; i <= db.node_list->Count(); ++i) {
    const std::string_view entry = db.node_list->TextAt(i);
    Check(entry.size() <= Text::kMax);
    // An entry holds exactly one blank: it ends the address, and a second one would mean a blank
    // inside the password.
    const std::size_t blank = entry.find(' ');
    Check(blank != std::string_view::npos);
    Check(entry.find(' ', blank + 1) == std::string_view::npos);
    const std::string_view address = entry.substr(0, blank);
    const ParsedAddress a = ParseAddress(address, true);
    Check(a.ok);
    // The address must already be in FormatAddress's own form: "2:5020/100" passes the strict
    // parse but formats as "2:5020/100.0", so it would fail here.
    Check(FormatAddress(a.address).view() == address);
  }
  return 0;
}
