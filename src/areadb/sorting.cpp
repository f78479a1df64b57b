/*
 * Sorts the area table in place by one of several keys and reports whether that order still holds.
 * Each ordering answers 0 for equal, 1 for greater and 255 for less, and the key orderings settle
 * ties by name. A method table links option letters to orderings. Sorting stores the letter in the
 * database, and the later check tests the records against it.
 */
#include "areadb/sorting.h"

#include <string_view>

#include "areadb/area_record.h"
#include "areadb/database.h"
#include "base/output.h"
#include "base/text.h"

namespace kelmo {

namespace {

const AreaRecord& Area(const void* p) {
  return *static_cast<const AreaRecord*>(p);
}

// Compares byte by byte in upper case; when one text is the start of the other, the shorter comes
// first. "Net" against "NETMAIL" agrees for three characters and gives 255.
std::uint8_t CompareUpper(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = UpperChar(static_cast<unsigned char>(a[i]));
    const unsigned char y = UpperChar(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? 255 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? 255 : 1;
}

std::uint8_t WithNameFallback(std::uint8_t key_order, const void* a, const void* b) {
  return key_order == 0 ? AreaOrderByName(a, b) : key_order;
}

// Up to and including the last separator; DOS tables use "\" and drive colons.
std::string_view DirectoryPart(std::string_view path) {
  // "C:\FIDO\MSG" gives "C:\FIDO\" and "C:AREA" gives "C:". A path without a separator gives an
  // empty part, which sorts before the others.
  const std::size_t sep = path.find_last_of("/\\:");
  return sep == std::string_view::npos ? std::string_view() : path.substr(0, sep + 1);
}

struct Method {
  char letter;
  std::string_view word;
  OrderingFn order;
};

constexpr Method kMethods[] = {
    {'A', "AKA", AreaOrderByAka},     {'C', "comment", AreaOrderByComment},
    {'G', "group", AreaOrderByGroup}, {'N', "name", AreaOrderByName},
    {'P', "path", AreaOrderByPath},   {'U', "uplinks", AreaOrderByUplinks},
};

const Method* FindMethod(char letter) {
  for (const Method& m : kMethods) {
    if (m.letter == letter) return &m;
  }
  return nullptr;
}

void SortTable(OrderingFn order) {
  Collection* table = TheAreaDatabase().area_table.get();
  if (!table || table->Count() < 2) return;
  if (order == AreaOrderByName) {
    table->SortByTextItems();
  } else {
    table->SortBy(order);
  }
}

}  // namespace

std::uint8_t AreaOrderByName(const void* a, const void* b) {
  return TextItemOrder(a, b);
}

std::uint8_t AreaOrderByAka(const void* a, const void* b) {
  return WithNameFallback(CompareTexts(Area(a).fields.aka, Area(b).fields.aka), a, b);
}

std::uint8_t AreaOrderByComment(const void* a, const void* b) {
  return WithNameFallback(CompareUpper(Area(a).fields.comment, Area(b).fields.comment), a, b);
}

std::uint8_t AreaOrderByGroup(const void* a, const void* b) {
  return WithNameFallback(CompareUpper(Area(a).fields.group, Area(b).fields.group), a, b);
}

// The last path component is left out, so areas that share a directory are ordered by area name.
std::uint8_t AreaOrderByPath(const void* a, const void* b) {
  return WithNameFallback(
      CompareUpper(DirectoryPart(Area(a).fields.path), DirectoryPart(Area(b).fields.path)), a, b);
}

std::uint8_t AreaOrderByUplinks(const void* a, const void* b) {
  return WithNameFallback(CompareTexts(Area(a).fields.uplinks[0], Area(b).fields.uplinks[0]), a, b);
}

OrderingFn AreaOrderingFor(char method) {
  const Method* m = FindMethod(method);
  return m ? m->order : nullptr;
}

// A letter sorts quietly and an unknown one answers false with the table untouched. A blank takes
// the letter from the -S option instead, marks the table as modified and treats an unknown letter
// as fatal.
bool SortAreaTable(char method) {
  if (method != ' ') {
    const Method* m = FindMethod(method);
    if (!m) return false;
    SortTable(m->order);
    TheAreaDatabase().sorted_by = m->letter;
    return true;
  }
  AreaDatabase& db = TheAreaDatabase();
  db.table_modified = true;
  const std::size_t at = FindOption(db.command_text, " -S");
  // The letter must be read before the erase: in " -SN" it stands at offset 3, and the erase
  // removes all four characters.
  const char letter = at == Text::npos ? '\0' : UpperChar(db.command_text[at + 3]);
  if (at != Text::npos) db.command_text.erase(at, 4);
  const Method* m = letter ? FindMethod(letter) : nullptr;
  if (!m) FatalError("SORT: unknown method");
  OutLine(Text("Sorting by ") + m->word + "...");
  SortTable(m->order);
  db.sorted_by = m->letter;
  return true;
}

// Records may have changed since the sort, so the stored letter counts only if no neighbouring
// pair is out of order. Equal pairs pass, as does a table with fewer than two records.
char AreaTableOrder() {
  const AreaDatabase& db = TheAreaDatabase();
  const Method* m = db.sorted_by ? FindMethod(db.sorted_by) : nullptr;
  if (!m) return '\0';
  const Collection* table = db.area_table.get();
  const std::int32_t n = table ? table->Count() : 0;
  for (std::int32_t i = 2; i <= n; ++i) {
    if (m->order(table->ItemAt(i - 1), table->ItemAt(i)) == 1) return '\0';
  }
  return m->letter;
}

}  // namespace kelmo
