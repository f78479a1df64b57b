// The plain-text reports of the area table: the area list (-L), the uplink and downlink list
// (-A) and the per-uplink request lists (-R).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "areadb/area_record.h"
#include "base/collection.h"
#include "base/text.h"

namespace kelmo {

// Removes the first `option` (" -L", " -A", " -R") from command_text together with the word
// glued to it, and answers that word (empty when a blank or the end follows the letter).
Text TakeOptionArgument(Text& command_text, std::string_view option);

// One line of the area list, without its line end.
std::string AreaListLine(const AreaRecord& area);
// The length of the longest area name of the table, at least 1.
std::size_t LongestAreaName(const Collection& table);
// The lines one area gives in the uplink and downlink list, without their line ends.
std::vector<std::string> LinkListLines(const AreaRecord& area, std::size_t name_width);
// The request list file of the uplink word under the area's AKA; empty when the word names no
// node within the AKA's net (a full or point address).
Text RequestFileName(std::string_view aka, std::string_view word);

// The actions of the main sequence. Each takes its option from TheAreaDatabase().command_text,
// writes its file or files from TheAreaDatabase().area_table and empties the command text;
// unrecoverable errors end the program through FatalError.
void WriteAreaList();
void WriteLinkList();
void WriteRequestLists();

}  // namespace kelmo
