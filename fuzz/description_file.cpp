// Description files (FILES.BBS, DESCRIPT.ION) and the names and selection strings that meet
// them in the browser: any bytes must split into lines, parse, rewrite and show without a
// crash, and keep the rewrite's promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text_file.h"
#include "browser/dir_browser.h"
#include "browser/file_comments.h"
#include "browser/file_names.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelmo;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TextLines file;
  SplitTextLines(bytes, file);
  Check(file.line_end == "\r\n" || file.line_end == "\n" || file.line_end == "\r");

  std::string name = "README.TXT";
  for (const std::string& line : file.lines) {
    Check(line.find_first_of("\r\n") == std::string::npos);
    const auto d = ParseDescriptionLine(line);
    if (!d) continue;
    Check(!d->name.empty() && d->name.find(' ') == std::string_view::npos);
    Check(d->name.size() + d->text.size() < 250);
    Check(LineNames(line, d->name));
    name = std::string(d->name);
    // The name as the browser shows it: always exactly one field wide.
    Check(NameField(name, false).size() == kNameFieldWidth);
    Check(NameField(name, true, true).size() == kNameFieldWidth);
    Check(NumberedNameField(name, 12345).size() == kNameFieldWidth);
    // And as wide as a wider screen makes it.
    Check(NameField(name, false, false, 64).size() == 64);
    Check(NumberedNameField(name, 12345, 64).size() == 64);
    (void)NameMatchesMasks(name, "*.ZIP,RE*.T?T");
  }

  // The rewrite keeps every other line, blank ones too, and gives every line naming the file
  // the new text.
  const std::string new_line = DescribedName(name) + " new text";
  const std::string out = RewrittenDescriptions(file, name, new_line);
  TextLines again;
  SplitTextLines(out, again);
  Check(again.lines.size() <= file.lines.size());
  for (std::size_t i = 0; i < again.lines.size(); ++i) {
    const std::string& line = again.lines[i];
    // Ctrl-Z bytes that end the last kept line read back as the DOS end-of-file mark.
    const bool last = i + 1 == again.lines.size();
    if (LineNames(line, name)) Check(line == new_line || last);
  }

  // The same bytes as a selection string.
  const Selection s = ParseSelection(bytes);
  Check(!s.masks.empty());
  Check(s.masks.view().find(' ') == std::string_view::npos);
  (void)BrowserTitle(s.directory, s.masks.view());
  return 0;
}
