// Unsubscription netmail to the FileFix robots of a deleted area's links: FTS-0001 stored
// messages (*.msg) written into the outbound netmail directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "areadb/address.h"
#include "areadb/area_record.h"
#include "base/text.h"

namespace kelmo {

// Written into the PID kludge; names the platform.
inline constexpr std::string_view kNetmailProgramId = "Kelmo-Ed for Linux";
inline constexpr std::size_t kStoredHeaderSize = 190;
// Local | Kill/Sent.
inline constexpr std::uint16_t kNotificationAttribute = 0x0180;
inline constexpr char kAnswerEsc = 27;

struct MessageDescriptor {
  std::uint16_t attribute = kNotificationAttribute;
  Text from_name;  // at most 36 bytes go into the header
  Text to_name;    // at most 36
  Text subject;    // at most 72
  FtnAddress origin;
  FtnAddress destination;
  // Header plus kludge lines; set by BuildStoredMessage.
  std::uint16_t length = 0;
};

// Asks the operator a Yes/No/Cancel question: the title and the dialog lines. Answers 'Y', 'N'
// or 27 (Esc).
using AskQuestionFn =
    std::function<char(std::string_view title, std::span<const std::string_view> lines)>;

// Offers to send unsubscription requests to the area's uplinks and downlinks and writes them.
// True when the area may be deleted: no links, the answer 'N', or every message attempted was
// written. False on Esc or when a message could not be written (the area should stay).
// The question is the caller's to ask (the area list shows its dialog); an empty ask counts as
// Esc.
bool NotifyLinks(const AreaRecord& area, const AskQuestionFn& ask);

// What NotifyLinks did, for the operator: the outbound directory and the links by outcome.
struct NotifyReport {
  bool asked = false;                // the question was put and answered Yes
  std::string directory;             // the outbound directory as a full path
  std::vector<std::string> written;  // "address (N.msg)"
  std::vector<std::string> failed;   // could not be written
  std::vector<std::string> skipped;  // no NODE entry with a password
};
bool NotifyLinks(const AreaRecord& area, const AskQuestionFn& ask, NotifyReport& report);
// The report as notice lines: the count, the directory and the addresses, at most width
// characters a line; empty when nothing was asked.
std::vector<std::string> NotifyReportLines(const NotifyReport& report, std::size_t width);

// Writes one message "-<area_name>" from origin to the FileFix robot at destination, with the
// password as subject, as the next free N.msg in the outbound directory
// (TheAreaDatabase().mail_out_dir; the current directory when that is empty). The working directory
// is the same afterwards. False when the directory cannot be entered or the file cannot be created
// or written; no partly written message is left behind.
bool SendNotification(std::string_view origin, std::string_view destination,
                      std::string_view password, std::string_view area_name,
                      std::string* file_name = nullptr);

// The 190-byte header followed by the kludge lines; sets descriptor.length to the block size.
std::vector<unsigned char> BuildStoredMessage(MessageDescriptor& descriptor,
                                              std::string_view identification);
// The same with a given date text (19 characters are used) instead of the present moment.
std::vector<unsigned char> BuildStoredMessage(MessageDescriptor& descriptor,
                                              std::string_view identification,
                                              std::string_view date_text);

// "07 Jan 97  13:05:09": local time now, or of the given broken-down time.
Text FormatMessageDate();
Text FormatMessageDate(const std::tm& local);

// The message counter starts over at 0, as at program start.
void ResetMessageCounterForTesting();
// Called with the file name after the free number was found and before the file is created;
// an empty function switches it off.
void SetBeforeCreateHookForTesting(std::function<void(std::string_view file_name)> hook);

}  // namespace kelmo
