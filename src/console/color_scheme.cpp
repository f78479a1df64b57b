/*
 * Holds the one ColorScheme of the process, built with its defaults on first use, and picks the
 * push-button colour.
 */
#include "console/color_scheme.h"

#include "console/control_file.h"

namespace kelmo {

const ColorScheme& Colors() {
  return MutableColors();
}

ColorScheme& MutableColors() {
  static ColorScheme colors;
  return colors;
}

std::uint8_t PushButtonColor() {
  return Settings().visual_blink_char ? 0x2F : 0xF0;
}

}  // namespace kelmo
