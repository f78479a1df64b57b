// The colour sets of the interface: built-in defaults that KELMO-ED.CTL may overwrite at
// start-up, read by the windows and widgets afterwards. Values are PC colour attributes
// (background in the high nibble, foreground in the low nibble, bit 7 blink).
#pragma once

#include <array>
#include <cstdint>

namespace kelmo {

struct ColorScheme {
  // 1 highlighted label text, 2 normal text, 3 unused.
  std::array<std::uint8_t, 3> status_bar_color{0x74, 0x70, 0x78};
  std::array<std::uint8_t, 1> scroll_bar_color{0x71};
  std::array<std::uint8_t, 10> menu_color{0x70, 0x70, 0x70, 0x74, 0x20,
                                          0x24, 0x78, 0x78, 0x28, 0x28};
  std::array<std::uint8_t, 8> menu_win_color{0xF0, 0x1F, 0x1B, 0x30, 0x1E, 0x3E, 0x7F, 0x2F};
  std::array<std::uint8_t, 3> edit_str_color{0x9E, 0x9F, 0x9B};
  std::array<std::uint8_t, 6> get_window_color{0x71, 0x7F, 0x74, 0x70, 0x71, 0xF0};
  std::array<std::uint8_t, 5> view_window_color{0x30, 0x3F, 0x30, 0x31, 0x3E};
  // Kept so that one control file serves every build; nothing here draws with them.
  std::array<std::uint8_t, 8> menu_bar_color{0xF0, 0xF4, 0x20, 0x24, 0x78, 0x28, 0x78, 0x78};
  std::array<std::uint8_t, 3> help_msg_color{0x3E, 0x3F, 0x30};
  std::array<std::uint8_t, 7> help_color{0x3F, 0x3F, 0x30, 0x3E, 0x1E, 0x38, 0x17};
  std::array<std::uint8_t, 6> help_menu_win_color{0xF0, 0x70, 0x30, 0x2F, 0x1E, 0x3E};
  std::array<std::uint8_t, 3> error_window_color{0x4F, 0x40, 0x4E};
  std::array<std::uint8_t, 1> title_color{0x9F};
  std::array<std::uint8_t, 1> close_button_color{0xF0};
};

// The process-wide colour sets. Written only while the control file is read.
const ColorScheme& Colors();
ColorScheme& MutableColors();

// The push-button face colour: 0xF0, or 0x2F when VISUALBLINKCHAR is on.
std::uint8_t PushButtonColor();

}  // namespace kelmo
