/*
 * Draws hot-key labels, keeps a map of the key code a click on each screen cell stands for, and
 * stacks labels on the bottom row. A pushed status line is a layer: it copies the row's cells and
 * key codes into a block, draws its label over them, and copies the block back when it is popped
 * or dropped. Drawing a label writes the text and the map together, so they stay in step while the
 * mouse is present. The map, the mouse flag and the depth count are shared by the whole process.
 */
#include "console/status_line.h"

#include <algorithm>
#include <memory>
#include <string>

#include "base/text.h"
#include "console/color_scheme.h"
#include "console/window.h"

namespace kelmo {

namespace {

int g_status_depth = 0;
bool g_mouse_present = false;

// Rows are kMaxScreenColumns (200) entries apart whatever the current width, so a resize moves no
// entry. ScreenBuffer has a stride of 201, so its indexes do not fit here.
std::vector<KeyCode>& Zones() {
  static std::vector<KeyCode> map(static_cast<std::size_t>(kBufferRows) * kMaxScreenColumns, 0);
  return map;
}

bool ZoneCell(int abs_col, int abs_row) {
  return abs_col >= 0 && abs_col < kMaxScreenColumns && abs_row >= 0 && abs_row < kBufferRows;
}

std::size_t ZoneIndex(int abs_col, int abs_row) {
  return static_cast<std::size_t>(abs_row) * kMaxScreenColumns + static_cast<std::size_t>(abs_col);
}

// Records a zone for cells of the current window's row y, columns x .. x + count - 1.
void RecordZones(int x, int y, int count, KeyCode code) {
  if (!g_mouse_present) return;
  const WindowRect& w = OutputWindow();
  if (y < 1 || y > w.Height()) return;
  for (int i = 0; i < count; ++i) {
    const int col = x + i;
    // Columns outside the window are skipped, which lets callers pass a count that runs past the
    // right edge.
    if (col < 1 || col > w.Width()) continue;
    const int abs_col = w.left + col - 1;
    const int abs_row = w.top + y - 1;
    if (ZoneCell(abs_col, abs_row)) Zones()[ZoneIndex(abs_col, abs_row)] = code;
  }
}

}  // namespace

std::string ZoneCode(KeyCode code) {
  std::string s;
  s += kLabelZoneMark;
  s += static_cast<char>(code >> 8);
  s += static_cast<char>(code & 0xFF);
  return s;
}

std::string ZoneLabel(KeyCode code, std::string_view text) {
  return ZoneCode(code) + std::string(text) + kLabelEnd;
}

// The zone holds from its mark until the next mark or label end; the attribute carries on across a
// label end until the next toggle.
int DrawLabel(int x, int y, std::string_view label, Attribute normal, Attribute highlight) {
  Attribute attr = normal;
  KeyCode zone = 0;
  int col = x;
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char c = label[i];
    if (c == kLabelEnd) {
      DrawText(col, y, " \xB3 ", normal);
      RecordZones(col, y, 3, 0);
      col += 3;
      zone = 0;
    } else if (c == kLabelHidden) {
      // not drawn
    } else if (c == kLabelToggle) {
      attr = attr == highlight ? normal : highlight;
    } else if (c == kLabelZoneMark) {
      // The casts to unsigned keep a byte of 0x80 or more from sign-extending into the high half:
      // 0x84 then 0x10 gives 0x8410. Bytes cut off by the end of the label count as 0.
      const auto hi = i + 1 < label.size() ? static_cast<unsigned char>(label[i + 1]) : 0U;
      const auto lo = i + 2 < label.size() ? static_cast<unsigned char>(label[i + 2]) : 0U;
      zone = static_cast<KeyCode>(hi << 8 | lo);
      // Steps over both code bytes, which may equal a markup character and must not be read as
      // one.
      i += 2;
    } else {
      RecordZones(col, y, 1, zone);
      DrawRepeated(col, y, 1, attr, c);
      ++col;
      if (col > ScreenColumns()) break;
    }
  }
  return col;
}

void DrawLabelLine(int x, int y, std::string_view label, Attribute normal, Attribute highlight) {
  DrawRepeated(1, y, x - 1, normal, ' ');
  RecordZones(1, y, x - 1, 0);
  const int col = DrawLabel(x, y, label, normal, highlight);
  // The count is a full screen width from col, more than is left of the row; the excess falls
  // outside the window.
  DrawRepeated(col, y, ScreenColumns(), normal, ' ');
  RecordZones(col, y, ScreenColumns(), 0);
  const WindowRect& w = OutputWindow();
  FlushRow(w.top + y - 1);
}

// A pushed status line as a layer: the row it covers and what was there before.
class StatusLineLayer final : public ScreenLayer {
 public:
  explicit StatusLineLayer(std::string_view label) : label_(label) {}

  // Saves the bottom row and draws the label there; false when there was no memory.
  bool Put() {
    ScopedWindowState keep;
    // Read afresh on each Put, so a rebuild uses the new bottom row, and kept so that Take works
    // with the size the block was filled at.
    row_ = ScreenRows();
    columns_ = ScreenColumns();
    SetWindow(1, row_, columns_, row_);
    block = ReserveSaveArea(StatusLine::kBlockSize);
    if (!block) return false;
    const int abs_row = row_ - 1;
    const int cell_bytes = 2 * columns_;
    // Zones go behind the cells, low byte first, and must be copied before DrawLabelLine
    // overwrites them. At 80 columns the cells fill bytes 0-159 and the zones 160-319; at 200
    // columns the block's 800 bytes are full.
    for (int c = 0; c < columns_; ++c) {
      const KeyCode z = ZoneCell(c, abs_row) ? Zones()[ZoneIndex(c, abs_row)] : 0;
      (*block)[static_cast<std::size_t>(cell_bytes + 2 * c)] = static_cast<std::uint8_t>(z & 0xFF);
      (*block)[static_cast<std::size_t>(cell_bytes + 2 * c + 1)] =
          static_cast<std::uint8_t>(z >> 8);
    }
    SaveRegion(std::span<std::uint8_t>(block->data(), static_cast<std::size_t>(cell_bytes)));
    const auto& colors = Colors().status_bar_color;
    DrawLabelLine(2, 1, label_, colors[1], colors[0]);
    return true;
  }

  // The row as it was before the label went up.
  void Take() {
    ScopedWindowState keep;
    // The row of the width it was saved at.
    SetWindow(1, row_, columns_, row_);
    if (!block) return;
    const int cell_bytes = 2 * columns_;
    RestoreRegion(
        std::span<const std::uint8_t>(block->data(), static_cast<std::size_t>(cell_bytes)));
    const int abs_row = row_ - 1;
    for (int c = 0; c < columns_; ++c) {
      if (!ZoneCell(c, abs_row)) continue;
      Zones()[ZoneIndex(c, abs_row)] =
          static_cast<KeyCode>((*block)[static_cast<std::size_t>(cell_bytes + 2 * c)] |
                               (*block)[static_cast<std::size_t>(cell_bytes + 2 * c + 1)] << 8);
    }
    // An empty block marks the row as put back, so a later Take or Drop leaves the screen alone.
    block.reset();
  }

  void Start() { Register(); }
  std::optional<std::vector<std::uint8_t>> block;

 protected:
  void Drop() override {
    if (block) Take();
  }
  void Build() override { Put(); }

 private:
  std::string label_;
  int row_ = 1;
  int columns_ = kScreenColumns;
};

// These are defaulted here, not in the header, because unique_ptr needs the complete
// StatusLineLayer to destroy it.
StatusLine::StatusLine() = default;
StatusLine::StatusLine(StatusLine&&) noexcept = default;
StatusLine& StatusLine::operator=(StatusLine&&) noexcept = default;
StatusLine::~StatusLine() = default;
StatusLine::operator bool() const {
  return layer_ && layer_->block.has_value();
}

// The depth goes up even when nothing could be saved, so an empty handle still has to be popped.
StatusLine PushStatusLine(std::string_view label) {
  ++g_status_depth;
  StatusLine handle;
  handle.layer_ = std::make_unique<StatusLineLayer>(label);
  handle.layer_->Start();
  if (!handle.layer_->Put()) handle.layer_.reset();
  return handle;
}

// Call it once per push: the depth goes down for an empty handle too.
void PopStatusLine(StatusLine& handle) {
  if (g_status_depth > 0) --g_status_depth;
  if (!handle.layer_) {
    // Nothing was saved: only the drawing state is kept, as always.
    return;
  }
  handle.layer_->Take();
  handle.layer_.reset();
}

int StatusDepth() {
  return g_status_depth;
}

unsigned char HotLetterOf(std::string_view label) {
  const std::size_t p = label.find(kLabelToggle);
  if (p == std::string_view::npos || p + 1 >= label.size()) return 0;
  return UpperChar(static_cast<unsigned char>(label[p + 1]));
}

// Label ends, hidden bars and zone codes count as plain characters, so this matches the drawn
// width for labels without them: "~F~ile" is 6 - 2 = 4.
int LabelWidth(std::string_view label) {
  return static_cast<int>(label.size() - static_cast<std::size_t>(
                                             std::count(label.begin(), label.end(), kLabelToggle)));
}

bool MousePresent() {
  return g_mouse_present;
}
void SetMousePresent(bool present) {
  g_mouse_present = present;
}

void SetZone(int x1, int y1, int x2, int y2, KeyCode code) {
  if (!g_mouse_present) return;
  // Clamping to 1 and to the map's size keeps each index in range without ZoneCell.
  for (int y = std::max(y1, 1); y <= y2 && y <= kBufferRows; ++y) {
    for (int x = std::max(x1, 1); x <= x2 && x <= kMaxScreenColumns; ++x) {
      Zones()[ZoneIndex(x - 1, y - 1)] = code;
    }
  }
}

KeyCode ZoneAt(int abs_col, int abs_row) {
  return ZoneCell(abs_col, abs_row) ? Zones()[ZoneIndex(abs_col, abs_row)] : 0;
}

void ClearZones() {
  std::fill(Zones().begin(), Zones().end(), 0);
}

std::vector<KeyCode> SaveZones(const WindowRect& r) {
  std::vector<KeyCode> out;
  // Each side is raised to 0 before multiplying, as an inverted rectangle has negative sides.
  out.reserve(static_cast<std::size_t>(std::max(r.Width(), 0) * std::max(r.Height(), 0)));
  for (int row = r.top; row <= r.bottom; ++row) {
    for (int col = r.left; col <= r.right; ++col) out.push_back(ZoneAt(col, row));
  }
  return out;
}

void RestoreZones(const WindowRect& r, std::span<const KeyCode> zones) {
  std::size_t i = 0;
  for (int row = r.top; row <= r.bottom; ++row) {
    // The index advances for cells off the map too, matching the 0 that SaveZones stored for them.
    for (int col = r.left; col <= r.right; ++col, ++i) {
      if (i >= zones.size()) return;
      if (ZoneCell(col, row)) Zones()[ZoneIndex(col, row)] = zones[i];
    }
  }
}

void ClearZones(const WindowRect& r) {
  for (int row = r.top; row <= r.bottom; ++row) {
    for (int col = r.left; col <= r.right; ++col) {
      if (ZoneCell(col, row)) Zones()[ZoneIndex(col, row)] = 0;
    }
  }
}

}  // namespace kelmo
