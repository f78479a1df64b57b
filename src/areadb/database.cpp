#include "areadb/database.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "base/exit_steps.h"
#include "base/output.h"

namespace kelmo {

namespace {

const char* g_failure_place = "start-up";

// Out of memory: said once, without allocating, then the normal way out.
void OutOfMemory() {
  static bool reported = false;
  if (reported) {
    // The report itself ran out of memory.
    static constexpr char kLast[] = "Runtime error 220\n";
    (void)!::write(STDOUT_FILENO, kLast, sizeof kLast - 1);
    std::_Exit(ExitStatus(ExitCode::kOutOfMemory));
  }
  // The handler stays installed: a failure while reporting or in the exit steps comes back
  // here instead of throwing.
  reported = true;
  FatalOutOfMemory(g_failure_place);
}

}  // namespace

AreaDatabase& TheAreaDatabase() {
  // Never destroyed: freeing a table of 100,000 areas item by item at exit would cost more
  // than a batch run's own work, and the system takes the memory back at once.
  static AreaDatabase* const db = std::make_unique<AreaDatabase>().release();
  return *db;
}

void HandOnKeptEntries(AreaDatabase& db, std::int32_t index) {
  if (!db.area_table || index < 1 || index > db.area_table->Count()) return;
  AreaRecord* gone = db.area_table->At<AreaRecord>(index);
  if (!gone || !gone->kept_after) return;
  AreaRecord* before = index > 1 ? db.area_table->At<AreaRecord>(index - 1) : nullptr;
  KeptEntries* into = &db.kept_first;
  if (before) {
    if (!before->kept_after) before->kept_after = std::make_unique<KeptEntries>();
    into = before->kept_after.get();
  }
  for (KeptEntry& entry : *gone->kept_after) into->push_back(std::move(entry));
  gone->kept_after.reset();
}

std::size_t FindOption(const Text& command_text, std::string_view option) {
  const std::string_view text = command_text.view();
  for (std::size_t at = 0; option.size() <= text.size() && at <= text.size() - option.size();
       ++at) {
    std::size_t i = 0;
    while (i < option.size() && UpperChar(text[at + i]) == UpperChar(option[i])) ++i;
    if (i == option.size()) return at;
  }
  return Text::npos;
}

void FatalError(std::string_view message) {
  Out("Error: ");
  OutLine(message);
  ExitProgram(ExitCode::kFatal);
}

void FatalOutOfMemory(std::string_view place) {
  Out("Runtime error 220 at ");
  OutLine(place);
  ExitProgram(ExitCode::kOutOfMemory);
}

void SetFailurePlace(const char* place) {
  g_failure_place = place ? place : "?";
}

void InstallOutOfMemoryExit() {
  std::set_new_handler(OutOfMemory);
}

}  // namespace kelmo
