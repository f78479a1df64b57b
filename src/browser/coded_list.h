// The list both the directory browser and the archive viewer show: each line's text starts
// with a kind code that orders the lines when they are sorted and is never shown.
#pragma once

#include <cstdint>
#include <memory>

#include "base/collection.h"
#include "base/text.h"
#include "widgets/list_viewer.h"

namespace kelmo {

template <class LineItem>
class CodedList : public ListViewer {
 public:
  using ListViewer::ListViewer;

  // The line's text without its kind code.
  void CurrentText(Text& out) const override { TextOf(current, out); }
  void TextOf(std::int32_t position, Text& out) const override {
    ListViewer::TextOf(position, out);
    out = out.substr(1);
  }

  LineItem* Line(std::int32_t position) const {
    void* item = Items() ? Items()->ItemAt(position) : nullptr;
    return item ? static_cast<LineItem*>(static_cast<Object*>(item)) : nullptr;
  }
  void DestroyLines() {
    if (Items()) Items()->DestroyAll();
    item_count = 0;
  }

 protected:
  // Appends the line (the list owns it then); false when there was no memory for it.
  bool AppendLine(std::unique_ptr<LineItem> line) {
    if (!line || !Items() || !Items()->Append(static_cast<Object*>(line.get()))) return false;
    line.release();
    ++item_count;
    return true;
  }
};

}  // namespace kelmo
