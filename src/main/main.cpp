#include <cstdlib>
#include <cstring>

#include "base/national_file.h"
#include "base/system.h"
#include "base/temp_files.h"
#include "console/auto_halt.h"
#include "console/backend.h"
#include "console/control_file.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/startup.h"
#include "main/main_sequence.h"

namespace {

// KELMO_TEST_WAITKEY is a hook for the terminal tests only: "1" waits for one key after
// start-up, "2" does the same inside the full-screen interface with a line drawn.
void TestWaitKey() {
  const char* mode = std::getenv("KELMO_TEST_WAITKEY");
  if (!mode || !*mode) return;
  if (std::strcmp(mode, "2") == 0) {
    kelmo::EnterFullScreenMode();
    kelmo::FillWindow(' ', 0x1F);
    kelmo::WriteAt(2, 2, "Waiting for a key", 0x1E);
    kelmo::HideCursor();
  }
  kelmo::GetKey();
  if (std::strcmp(mode, "2") == 0) kelmo::LeaveFullScreenMode();
}

}  // namespace

int main(int argc, char** argv) {
  if (kelmo::AnswerInfoRequest(argc, argv)) return 0;
  kelmo::StartUp();
  kelmo::SystemStartUp(argc, argv);
  kelmo::CheckCommandProcessor();
  kelmo::LoadNationalFile();
  kelmo::ReadStartupControlFile();
  kelmo::RemoveStaleTempDirs();
  kelmo::RegisterAutoHalt();
  kelmo::FinishStartUp();
  TestWaitKey();
  return kelmo::ExitStatus(kelmo::ProgramMain(argc, argv));
}
