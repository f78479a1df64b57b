/*
 * Runs programs through the system layer, on the terminal or with their output piped, and calls
 * RefreshDrives after each run. A piped run hands each piece to the caller's show function and
 * keeps only the end of the output, which LastLines can shorten to a one-line notice.
 */
#include "base/external.h"

#include <vector>

#include "base/system.h"

namespace kelmo {

std::uint16_t RunExternal(std::string_view program, std::string_view args) {
  const bool ran = RunProgram(program, args);
  // The program may have mounted or unmounted something.
  RefreshDrives();
  // Nothing ran: not the code of some earlier program.
  return ran ? LastExitCode() : 0;
}

PipedRun RunExternalPiped(std::string_view program, std::string_view args,
                          const std::function<void(std::string_view)>& show) {
  PipedRun run;
  run.ran = RunProgramPiped(program, args, [&](std::string_view piece) {
    run.tail.append(piece);
    // Drops the oldest bytes: 4000 kept plus a piece of 200 make 4200, so the first 104 go and
    // 4096 stay.
    if (run.tail.size() > kPipedTailMax) run.tail.erase(0, run.tail.size() - kPipedTailMax);
    if (show) show(piece);
  });
  RefreshDrives();
  run.code = run.ran ? LastExitCode() : 0;
  return run;
}

std::string LastLines(std::string_view output, std::size_t count) {
  std::vector<std::string> lines(1);
  for (const char c : output) {
    if (c == '\n') {
      lines.emplace_back();
    } else if (c == '\r') {
      lines.back().clear();
    } else {
      lines.back() += c;
    }
  }
  std::vector<std::string> kept;
  // Walks back from the end and inserts at the front, which keeps the order: the lines a, blank
  // and b give "a / b" for a count of 2.
  for (auto it = lines.rbegin(); it != lines.rend() && kept.size() < count; ++it) {
    if (it->find_first_not_of(" \t") != std::string::npos) kept.insert(kept.begin(), *it);
  }
  std::string out;
  for (const std::string& line : kept) {
    if (!out.empty()) out += " / ";
    out += line.substr(line.find_first_not_of(" \t"));
  }
  return out;
}

}  // namespace kelmo
