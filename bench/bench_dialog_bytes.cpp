// Bytes the terminal receives for a dialog over a full list screen: opening it (the flush
// before the first key wait), the pressed-button effect, and closing it (the flush that puts
// the list back), each as a ratio to one full 80x25 repaint of the same screen; without and
// with repeated characters.
#include <cstdint>
#include <cstdio>
#include <string>

#include "console/backend.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/window.h"
#include "widgets/message_box.h"

namespace {

std::uint64_t g_at_first_wait = 0;
kelmo::MemoryConsole* g_console = nullptr;

// Called once the key wait has flushed: the dialog is on the terminal.
void NoteFirstWait(kelmo::IdleClient&) {
  if (g_at_first_wait == 0) g_at_first_wait = g_console->BytesWritten();
}

void DrawListScreen() {
  using namespace kelmo;
  SetWindow(1, 1, 80, 25);
  ClearWindow(' ', 0x1F);
  DrawText(1, 1, " Fileecho areas", 0x30);
  for (int r = 1; r <= 23; ++r) {
    const std::string line = " AREA.TAG." + std::to_string(r * 37) + "   Files of area number " +
                             std::to_string(r) + " for the sysops of the net";
    DrawText(2, r + 1, line, r == 3 ? 0x70 : 0x1F);
  }
  DrawText(1, 25, " F1 Help  Enter Edit  Del Delete  Esc Exit", 0x30);
}

struct Figures {
  std::uint64_t full, open, press, close;
};

// Each dialog on a fresh console, over the list screen already on the terminal.
template <class Dialog>
Figures Measure(const Dialog& dialog, bool repeat = false) {
  using namespace kelmo;
  MemoryConsole& con = UseMemoryBackend(25);
  con.SetRepeatCells(repeat);
  g_console = &con;
  static IdleClient note{100, nullptr, nullptr, &NoteFirstWait};
  RegisterIdleClient(&note);
  BeginFullScreen();
  DrawListScreen();
  ReloadFromConsole();
  Flush();
  const std::uint64_t full = con.LastFlushBytes();

  g_at_first_wait = 0;
  const std::uint64_t start = con.BytesWritten();
  con.PushIdle(1);  // the operator reads the dialog before answering
  con.PushKey(kKeyEsc);
  dialog();
  const std::uint64_t answered = con.BytesWritten();
  Flush();
  const Figures f{full, g_at_first_wait - start, answered - g_at_first_wait,
                  con.BytesWritten() - answered};
  EndFullScreen();
  return f;
}

void Print(const char* name, const Figures& f) {
  const double d = static_cast<double>(f.full);
  std::printf(
      "%-16s open %4llu B (%.3f)  press %3llu B (%.3f)  close %4llu B (%.3f)  "
      "open+close %.3f of a full repaint\n",
      name, static_cast<unsigned long long>(f.open), f.open / d,
      static_cast<unsigned long long>(f.press), f.press / d,
      static_cast<unsigned long long>(f.close), f.close / d, (f.open + f.close) / d);
}

}  // namespace

int main() {
  using namespace kelmo;
  const Figures message = Measure([] { ShowMessage({"Sorry, areas not found"}); });
  std::printf("full 80x25 repaint of the list screen: %llu bytes\n",
              static_cast<unsigned long long>(message.full));
  Print("ShowMessage", message);
  Print("AskYesNoCancel", Measure([] {
          HelpTopic topic = kNoHelpTopic;
          AskYesNoCancel(" Save changes? ", {"Fileecho list has been modified.", "Save?"}, topic);
        }));
  Print("ConfirmDelete", Measure([] { ConfirmDelete("Delete this area?", "NODELIST.WEEKLY"); }));
  std::printf("the same where the terminal repeats characters (REP, xterm):\n");
  Print("ShowMessage", Measure([] { ShowMessage({"Sorry, areas not found"}); }, true));
  Print("ConfirmDelete",
        Measure([] { ConfirmDelete("Delete this area?", "NODELIST.WEEKLY"); }, true));
  return 0;
}
