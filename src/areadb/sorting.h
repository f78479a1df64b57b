// Ordering the area table by name, AKA, comment, group, path or first uplink line.
#pragma once

#include <cstdint>

#include "base/collection.h"

namespace kelmo {

// Ordering routines over two AreaRecords (0 equal, 255 a before b, 1 after). Every key falls
// back to the name when the keys are equal.
std::uint8_t AreaOrderByName(const void* a, const void* b);
std::uint8_t AreaOrderByAka(const void* a, const void* b);
std::uint8_t AreaOrderByComment(const void* a, const void* b);  // national upper case
std::uint8_t AreaOrderByGroup(const void* a, const void* b);    // national upper case
std::uint8_t AreaOrderByPath(const void* a, const void* b);     // directory part, upper case
std::uint8_t AreaOrderByUplinks(const void* a, const void* b);  // first uplink line

// The routine of a method letter (A, C, G, N, P, U), or null for any other letter.
OrderingFn AreaOrderingFor(char method);

// With a blank: the -S option of the command line (the letter is taken from the command text
// and removed, "Sorting by ..." is written, the table is marked modified; an unknown letter
// ends through FatalError). With one of the six letters: the sort menu's sort, which leaves
// the modified flag to the list screen. Answers whether the table was sorted.
bool SortAreaTable(char method);

// The letter of the order the table is in: that of its last sort while every area still stands
// after the one before it in that order (an edit may have moved one out of it); 0 when the table
// is as read or out of order.
char AreaTableOrder();

}  // namespace kelmo
