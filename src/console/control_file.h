// KELMO-ED.CTL: the interface's own control file (colours, unpackers, viewer, temporary
// directory, behaviour switches), read once at start-up before anything else uses it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/text.h"

namespace kelmo {

// Separates an unpacker's program name from its arguments inside one setting text.
inline constexpr char kCommandSeparator = '\x1A';
inline constexpr std::string_view kControlFileName = "KELMO-ED.CTL";

// Every setting of the control file except the colour sets (console/color_scheme.h).
// Fields marked "kept" are read and checked, and nothing consults them afterwards: they stay
// valid so that one control file serves every platform.
struct ControlSettings {
  bool sound = true;                         // SOUND: the terminal bell (the auto-halt's warning)
  std::uint16_t use_xms_memory = 65535;      // USEXMSMEMORY, kept
  Text temp_drive;                           // TEMPDRIVE; expanded again when used
  std::uint16_t scr_save_time = 6000;        // SCRSAVETIME, kept
  Text log_file;                             // LOGFILE, kept
  bool old_window_style = false;             // OLDWINDOWSTYLE
  std::uint16_t virtual_mem_size = 0;        // VIRTUALMEMSIZE, kept
  std::uint16_t erase_log_size = 0;          // ERASELOGSIZE, kept
  bool visual_blink_char = false;            // VISUALBLINKCHAR
  bool view_file_comm = false;               // VIEWFILECOMM, kept
  bool view_dir_archive = true;              // VIEWDIRARCHIVE, kept
  std::array<std::uint16_t, 3> auto_halt{};  // AUTOHALT: minutes in the first value, 0 = never
  bool use_umb = true;                       // USEUMB, kept
  // Unpackers: program name, kCommandSeparator, arguments. ZIP, RAR and LZH are empty unless
  // the control file names a program: they are unpacked in-process.
  Text unpack_rar;
  Text unpack_arj;
  Text unpack_zip;
  Text unpack_lzh;
  Text unpack_ha;
  Text viewer;                                     // VIEWER: program started with a file's path
  bool null_value = true;                          // NULLVALUE
  std::array<std::uint8_t, 1> def_screen_lines{};  // DEFSCREENLINES, kept
  bool mouse = true;                               // MOUSE: clicks and the wheel where the
                                                   // terminal reports them

  ControlSettings();  // the built-in defaults
};

// The process-wide settings. Written only while the control file is read.
const ControlSettings& Settings();
ControlSettings& MutableSettings();

// Minutes without a key press after which the program ends; 0 = never.
inline std::uint16_t AutoHaltMinutes() {
  return Settings().auto_halt[0];
}

// Program name and arguments of an unpacker setting; both empty without the separator.
struct CommandParts {
  Text program;
  Text arguments;
};
CommandParts SplitCommand(std::string_view setting);

// Reads the control file and applies every line, INCLUDE files nested at their place.
// The name is looked for in the current directory, then in the program's own directory,
// without regard to case; a missing file is skipped silently. Errors are reported on
// standard output with their line numbers and followed by the prompt.
// False when the operator chose to quit at the prompt ("Program terminated" is written
// already): the caller ends the program with ExitCode::kControlFileQuit.
bool ReadControlFile(std::string_view file_name);

// The start-up step: KELMO-ED.CTL, and the end of the program with ExitCode::kControlFileQuit
// when the operator quits at the prompt.
void ReadStartupControlFile();

// True once any line of any control file had an error; stays set until reset.
bool ControlFileHadErrors();

// Built-in defaults for every setting and colour, error flag cleared (tests).
void ResetControlSettings();

}  // namespace kelmo
