// The console's OEM code page shown on a UTF-8 terminal: 866 by default, 437 with
// KELMO_CODEPAGE=437. Bytes 1-31 and 127 show the PC glyphs, byte 0 a blank.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelmo {

enum class CodePage { k866, k437 };

// The code page chosen by the environment (read once).
CodePage ActiveCodePage();
void SetActiveCodePage(CodePage cp);

// UTF-8 text of one OEM byte as a screen cell shows it.
std::string_view CellGlyph(unsigned char oem);
std::string_view CellGlyph(unsigned char oem, CodePage cp);
// Unicode code point of an OEM byte as a screen cell shows it.
char32_t CellCodePoint(unsigned char oem, CodePage cp);
// The OEM byte of a typed character: ASCII stays itself, 128-255 through the code page;
// -1 when the character has no OEM byte.
int OemOfCodePoint(char32_t cp);
int OemOfCodePoint(char32_t cp, CodePage page);
// 'Y' for a Cyrillic Д of the active code page (either case): "да" answers a question as Y
// does. Н is not "нет" here: it is the Y key of the Russian layout, which answers by its key.
// 0 for any other byte.
char AnswerLetterOf(unsigned char oem);

}  // namespace kelmo
