/*
 * Tells the links of an area, by netmail files, that the area is going away. NotifyLinks asks the
 * operator, gathers the links as full addresses without repeats, looks up each one's password in
 * the database's node list and has SendNotification write one numbered .msg file per link that has
 * a password. The outcome of each link goes into a NotifyReport, which NotifyReportLines turns
 * into lines for the screen. The message counter lives on between calls, and the current directory
 * is switched to the outbound one only while a message is being written.
 */
#include "areadb/netmail.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "areadb/database.h"
#include "base/binary_file.h"
#include "base/collection.h"
#include "base/directories.h"
#include "base/files.h"
#include "base/system.h"

namespace kelmo {
namespace {

constexpr std::string_view kFromName = "Kelmo-Editor";
constexpr std::string_view kToName = "FileFix";
constexpr std::string_view kQuestionTitle = " Send information? ";
constexpr std::string_view kQuestionLines[] = {
    "Send unsubscription information for uplinks/downlinks?", "Send?"};
// Group-readable for a tosser running under the same group, but the FileFix password in the
// subject is not for every local user.
constexpr unsigned kMessageFileMode = 0660;

// The last number tried. It is kept between messages, so the next search goes on from there
// instead of starting at 1 again.
std::uint32_t message_counter = 0;
// Runs between the look for a free name and the creation, so a test can take the name in that gap.
std::function<void(std::string_view)> before_create_hook;

// A message file we created; removed again unless CloseAndKeep() succeeded, so a tosser never
// picks up half a message.
class NewMessageFile {
 public:
  NewMessageFile() = default;
  ~NewMessageFile() {
    // A file that was never created is not open, so nothing of another program's is erased when
    // creation failed.
    if (!kept_ && file_.is_open()) EraseFile(file_.name());
  }
  NewMessageFile(const NewMessageFile&) = delete;
  NewMessageFile& operator=(const NewMessageFile&) = delete;

  BinaryFile& file() { return file_; }
  bool WriteAll(const unsigned char* data, std::size_t size) {
    return WriteBlock(file_, data, size);
  }
  bool CloseAndKeep() {
    // A failed close can mean that data did not reach the disk, so the file goes just as after a
    // failed write.
    if (!CloseFile(file_)) {
      EraseFile(file_.name());
      return false;
    }
    kept_ = true;
    return true;
  }

 private:
  BinaryFile file_;
  bool kept_ = false;
};

// Backslashes from DOS-style configurations are separators too; a trailing one goes.
std::string OutboundPath(std::string_view dir) {
  // "mail\out\" becomes "mail/out"; a lone "/" stays, as it names the root.
  std::string path(dir);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Creates the next free N.msg in the current directory; false with the name empty on failure.
bool CreateNextMessageFile(BinaryFile& file, std::string& name) {
  // With 1.msg and 2.msg present and the counter at 0, this creates 3.msg. At the highest number
  // it gives up, since wrapping round to 0 would make the search endless in a full directory.
  for (;;) {
    if (message_counter == std::numeric_limits<std::uint32_t>::max()) {
      name.clear();
      return false;
    }
    ++message_counter;
    name = std::to_string(message_counter) + ".msg";
    if (NameTaken(name)) continue;
    if (before_create_hook) before_create_hook(name);
    // Exclusive: another program may have written this number since we looked.
    if (CreateBinaryNew(file, name, 1, kMessageFileMode)) return true;
    // Only a name taken meanwhile is worth another number; an error such as a missing write
    // permission would come back for every one.
    if (LastError() != kErrorFileExists) {
      name.clear();
      return false;
    }
  }
}

void PutWord(std::vector<unsigned char>& block, std::size_t offset, std::uint16_t value) {
  // Low byte first whatever the machine: 5020 is 0x139C and is stored as 9C 13. The block must
  // already reach past offset + 1, as nothing here checks it.
  block[offset] = static_cast<unsigned char>(value & 0xFF);
  block[offset + 1] = static_cast<unsigned char>(value >> 8);
}

void PutField(std::vector<unsigned char>& block, std::size_t offset, std::size_t width,
              std::string_view text) {
  // Longer text is cut and shorter text leaves the block's zeros behind it. Text that fills the
  // whole width therefore has no zero of its own at the end.
  const std::size_t n = std::min(width, text.size());
  std::memcpy(block.data() + offset, text.data(), n);
}

// zone:net/node, or net/node when the zone is 0.
std::string IntlAddress(const FtnAddress& a) {
  std::string s;
  if (a.zone != 0) s += std::to_string(a.zone) + ":";
  s += std::to_string(a.net) + "/" + std::to_string(a.node);
  return s;
}

void AppendKludge(std::vector<unsigned char>& block, std::string_view line) {
  // Byte 1 marks a control line and 13, a carriage return, ends it.
  block.push_back(1);
  block.insert(block.end(), line.begin(), line.end());
  block.push_back(13);
}

std::unique_ptr<StringCollection> CollectLinks(const AreaFields& fields, const FtnAddress& origin) {
  auto links = StringCollection::Create(50, 50);
  if (!links) FatalOutOfMemory("NotifyLinks");
  auto collect = [&](std::string_view raw) {
    const Text trimmed = Trim(raw);
    std::string_view line = trimmed.view();
    while (!line.empty()) {
      const std::size_t blank = line.find(' ');
      const std::string_view word = line.substr(0, blank);
      line.remove_prefix(blank == std::string_view::npos ? line.size() : blank + 1);
      // An empty word would complete to our own AKA: never a link to tell.
      if (word.empty()) continue;
      const FtnAddress parsed = ParseAddress(word, false).address;
      // Completing before comparing is what finds repeats: with origin 2:5020/1, both "12" and
      // "2:5020/12" become "2:5020/12.0" and get one message. The point is not taken from the
      // origin.
      const Text text = FormatAddress(CompleteAddress(parsed, origin));
      bool known = false;
      for (std::int32_t i = 1; i <= links->Count() && !known; ++i) {
        known = links->TextAt(i) == text.view();
      }
      if (!known && !links->AppendText(text.view())) FatalOutOfMemory("NotifyLinks");
    }
  };
  for (const auto& line : fields.uplinks) collect(line.view());
  for (const auto& line : fields.downlinks) collect(line.view());
  return links;
}

// The password word of the link's NODE entry; empty when there is none.
std::string_view FindPassword(std::string_view link) {
  const StringCollection* nodes = TheAreaDatabase().node_list.get();
  if (!nodes) return {};
  for (std::int32_t i = 1; i <= nodes->Count(); ++i) {
    const std::string_view entry = nodes->TextAt(i);
    const std::size_t blank = entry.find(' ');
    // The address is compared as text, so an entry matches only when written in full, as
    // FormatAddress does it: "2:5020/12.0", not "2:5020/12". The first match decides, and the
    // result is a view into the node list.
    if (blank == std::string_view::npos || entry.substr(0, blank) != link) continue;
    const std::string_view rest = entry.substr(blank + 1);
    return rest.substr(0, rest.find(' '));
  }
  return {};
}

// Where the messages go, as the operator would look for them.
std::string OutboundDirectory() {
  // This path is for showing only; SendNotification changes to the plain OutboundPath.
  std::string outbound = OutboundPath(TheAreaDatabase().mail_out_dir.view());
  // "./netmail" is shown as the directory it names.
  while (outbound.starts_with("./")) outbound.erase(0, 2);
  if (outbound == ".") outbound.clear();
  // Erasing two characters at the first slash keeps the second: "a/./b" becomes "a/b". The search
  // is repeated for "a/././b".
  for (std::size_t at; (at = outbound.find("/./")) != std::string::npos;) outbound.erase(at, 2);
  if (!outbound.empty() && outbound.front() == '/') return outbound;
  const std::string cwd = CurrentDirectoryPath();
  if (outbound.empty()) return cwd;
  return cwd == "/" ? "/" + outbound : cwd + "/" + outbound;
}

std::string ShortenedPath(const std::string& path, std::size_t width) {
  // The end of a path tells more than its start: "/var/spool/netmail" in 10 columns becomes
  // "...netmail". Below 4 columns there is no room for the dots and a character, so the path is
  // just cut.
  if (path.size() <= width || width < 4) return path.substr(0, width);
  return "..." + path.substr(path.size() - (width - 3));
}

// The words after the lead, as many a line as fit.
void AppendWrapped(std::vector<std::string>& lines, const std::string& lead,
                   const std::vector<std::string>& words, std::size_t width) {
  if (words.empty()) return;
  std::string line = lead;
  for (const std::string& w : words) {
    // The first word joins the lead without a look at the width, so a word too long for the line
    // does not leave the lead standing alone.
    if (line.size() > lead.size() && line.size() + 1 + w.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty() && line != lead) line += ' ';
    line += w;
  }
  lines.push_back(line);
}

}  // namespace

Text FormatMessageDate(const std::tm& local) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int month = local.tm_mon >= 0 && local.tm_mon < 12 ? local.tm_mon : 0;
  // The second remainder is for years below zero, where % gives a negative result: -1 becomes 99.
  // The year 2024 gives 24.
  const int year = ((local.tm_year + 1900) % 100 + 100) % 100;
  char buf[32];
  // A normal date such as "06 Feb 24  07:08:09" has 19 characters, exactly the width
  // BuildStoredMessage gives the date.
  std::snprintf(buf, sizeof buf, "%02d %s %02d  %02d:%02d:%02d", local.tm_mday % 100,
                kMonths[month], year, local.tm_hour % 100, local.tm_min % 100, local.tm_sec % 100);
  return Text(buf);
}

Text FormatMessageDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return FormatMessageDate(local);
}

std::vector<unsigned char> BuildStoredMessage(MessageDescriptor& descriptor,
                                              std::string_view identification,
                                              std::string_view date_text) {
  // The header must have at least 188 bytes, because the last word written starts at 186 and
  // PutWord does not check.
  std::vector<unsigned char> block(kStoredHeaderSize, 0);
  PutField(block, 0, 36, descriptor.from_name.view());
  PutField(block, 36, 36, descriptor.to_name.view());
  PutField(block, 72, 72, descriptor.subject.view());
  PutField(block, 144, 19, date_text);
  const FtnAddress& from = descriptor.origin;
  const FtnAddress& to = descriptor.destination;
  // The order of the two sides is not the same throughout: the destination comes first for node,
  // zone and point, but the origin comes first for net.
  PutWord(block, 166, to.node);
  PutWord(block, 168, from.node);
  PutWord(block, 172, from.net);
  PutWord(block, 174, to.net);
  PutWord(block, 176, to.zone);
  PutWord(block, 178, from.zone);
  PutWord(block, 180, to.point);
  PutWord(block, 182, from.point);
  PutWord(block, 186, descriptor.attribute);

  AppendKludge(block, "INTL " + IntlAddress(to) + " " + IntlAddress(from));
  // The INTL line has no room for points, so each one other than 0 gets a line of its own.
  if (from.point != 0) AppendKludge(block, "FMPT " + std::to_string(from.point));
  if (to.point != 0) AppendKludge(block, "TOPT " + std::to_string(to.point));
  AppendKludge(block, "FLAGS DIR");
  AppendKludge(block, "PID " + std::string(identification));
  // Counts the header and control lines only; the body that SendNotification adds afterwards is
  // not in it.
  descriptor.length = static_cast<std::uint16_t>(block.size());
  return block;
}

std::vector<unsigned char> BuildStoredMessage(MessageDescriptor& descriptor,
                                              std::string_view identification) {
  return BuildStoredMessage(descriptor, identification, FormatMessageDate().view());
}

bool SendNotification(std::string_view origin, std::string_view destination,
                      std::string_view password, std::string_view area_name,
                      std::string* file_name) {
  // The working directory comes back on every way out.
  KeptCurrentDirectory back_home;
  if (!back_home.held()) return false;
  const std::string outbound = OutboundPath(TheAreaDatabase().mail_out_dir.view());
  // With no outbound directory set, the message goes into the current one.
  if (!outbound.empty() && !ChangeDir(outbound)) return false;

  MessageDescriptor descriptor;
  descriptor.from_name = kFromName;
  descriptor.to_name = kToName;
  descriptor.subject = Text(password).substr(0, 72);
  descriptor.origin = ParseAddress(origin, false).address;
  descriptor.destination = ParseAddress(destination, false).address;
  std::vector<unsigned char> message = BuildStoredMessage(descriptor, kNetmailProgramId);
  // The body is one line, "-" and the area name, closed by a carriage return; the zero byte ends
  // the message text.
  message.push_back('-');
  message.insert(message.end(), area_name.begin(), area_name.end());
  message.push_back(13);
  message.push_back(0);

  std::string name;
  // Must stay declared after back_home: it is then destroyed first, and a half-written file with
  // its relative name is removed while the outbound directory is still the current one.
  NewMessageFile file;
  if (!CreateNextMessageFile(file.file(), name)) return false;
  if (!file.WriteAll(message.data(), message.size()) || !file.CloseAndKeep()) return false;
  if (file_name) *file_name = name;
  return true;
}

bool NotifyLinks(const AreaRecord& area, const AskQuestionFn& ask) {
  NotifyReport report;
  return NotifyLinks(area, ask, report);
}

// True lets the caller go on and drop the area, false keeps it. No links, or an answer other than
// Y and Esc, gives true without any message; Esc, or no way to ask, gives false.
bool NotifyLinks(const AreaRecord& area, const AskQuestionFn& ask, NotifyReport& report) {
  // Cleared first, so an early return does not leave the results of a previous call in the report.
  report = NotifyReport{};
  const AreaFields& fields = area.fields;
  bool has_links = false;
  for (const auto& line : fields.uplinks) has_links = has_links || !line.empty();
  for (const auto& line : fields.downlinks) has_links = has_links || !line.empty();
  if (!has_links) return true;

  const char answer = ask ? ask(kQuestionTitle, kQuestionLines) : kAnswerEsc;
  if (answer == kAnswerEsc) return false;
  if (answer != 'Y') return true;

  report.asked = true;
  report.directory = OutboundDirectory();
  const FtnAddress origin = ParseAddress(area.fields.aka.view(), false).address;
  const Text origin_text = FormatAddress(origin);
  const Text area_name = area.Name();
  const std::unique_ptr<StringCollection> links = CollectLinks(fields, origin);
  // One failed message keeps the area, even when later ones went out: that link would
  // otherwise go on sending files for an area we no longer have.
  bool all_written = true;
  for (std::int32_t i = 1; i <= links->Count(); ++i) {
    const std::string link(links->TextAt(i));
    const std::string_view password = FindPassword(link);
    std::string name;
    if (password.empty()) {
      // A link without a password is reported but does not hold the area back.
      report.skipped.push_back(link);
    } else if (SendNotification(origin_text.view(), link, password, area_name.view(), &name)) {
      report.written.push_back(link + " (" + name + ")");
    } else {
      report.failed.push_back(link);
      all_written = false;
    }
  }
  return all_written;
}

std::vector<std::string> NotifyReportLines(const NotifyReport& report, std::size_t width) {
  std::vector<std::string> lines;
  // Without a Y from the operator nothing was tried, so there is nothing to show.
  if (!report.asked) return lines;
  const std::size_t n = report.written.size();
  lines.push_back(std::to_string(n) + (n == 1 ? " message" : " messages") + " written to");
  lines.push_back(ShortenedPath(report.directory, width));
  // Failures first: a long list of the rest may be cut to fit the screen.
  AppendWrapped(lines, "Not written: ", report.failed, width);
  if (!report.failed.empty()) lines.push_back("The area is kept.");
  AppendWrapped(lines, "", report.written, width);
  AppendWrapped(lines, "No NODE password, not told: ", report.skipped, width);
  return lines;
}

void ResetMessageCounterForTesting() {
  // Lets each test start its numbering at 1.msg again.
  message_counter = 0;
}

void SetBeforeCreateHookForTesting(std::function<void(std::string_view file_name)> hook) {
  before_create_hook = std::move(hook);
}

}  // namespace kelmo
