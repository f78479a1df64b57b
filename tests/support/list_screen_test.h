// A fixture for screens that show a list on the memory console: scripted keys in, and the
// screen recorded whenever a wait starts and on each kSnap key.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.h"
#include "console/keyboard.h"
#include "support/screen_support.h"

namespace kelmo::test {

struct ScreenRecorder {
  IdleClient client;
  std::vector<ListShot> snaps;
  std::vector<ListShot> waits;
};

class ListScreenTest : public ::testing::Test {
 protected:
  // Starts the memory console with rows rows and records the screen with capture; also_on_key,
  // where given, runs after every key read.
  void StartScreen(int rows, ListShot (*capture)(), void (*also_on_key)() = nullptr) {
    blank_ = {std::vector<std::string>(static_cast<std::size_t>(rows), std::string(80, ' ')),
              std::vector<Attribute>(static_cast<std::size_t>(rows), 0)};
    console_ = &UseMemoryBackend(rows);
    rec_.snaps.clear();
    rec_.waits.clear();
    capture_ = capture;
    also_on_key_ = also_on_key;
    rec_.client.interval = 100;
    rec_.client.on_wait_start = [](IdleClient&) {
      current_->rec_.waits.push_back(current_->capture_());
    };
    rec_.client.on_key = [](IdleClient&) {
      if (LastKey() == kSnap) current_->rec_.snaps.push_back(current_->capture_());
      if (current_->also_on_key_) current_->also_on_key_();
    };
    current_ = this;
    RegisterIdleClient(&rec_.client);
  }
  void StopScreen() {
    ResetKeyboardState();
    current_ = nullptr;
  }

  void Keys(std::initializer_list<KeyCode> keys) { console_->PushKeys(keys); }
  void Snap() { console_->PushKey(kSnap); }
  // A key that closes a dialog with a button; the pause keeps the button effect from eating
  // the next keys.
  void Answer(KeyCode key) {
    console_->PushKey(key);
    console_->PushIdle(1);
  }
  // Every scripted key was read and the screen under test ended on the last one by itself.
  void ExpectScriptUsed(std::string_view screen) {
    EXPECT_EQ(console_->ScriptLeft(), 0u);
    EXPECT_EQ(console_->EndOfScriptKeys(), 0) << "the " << screen << " did not end on the last key";
  }

  const ListShot& SnapAt(std::size_t i) const {
    EXPECT_LT(i, rec_.snaps.size()) << "the screen was not recorded";
    return i < rec_.snaps.size() ? rec_.snaps[i] : blank_;
  }
  // True when the text stood on the screen at the start of any wait.
  bool EverShown(std::string_view text) const {
    for (const ListShot& s : rec_.waits)
      if (Shows(s.rows, text)) return true;
    return false;
  }

  MemoryConsole* console_ = nullptr;
  ScreenRecorder rec_;

 private:
  static inline ListScreenTest* current_ = nullptr;
  ListShot blank_;  // what SnapAt gives for a screen never recorded
  ListShot (*capture_)() = nullptr;
  void (*also_on_key_)() = nullptr;
};

}  // namespace kelmo::test
