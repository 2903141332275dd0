#include "platform/screen.h"

#include <algorithm>
#include <cmath>

namespace ncw {

Screen::Screen() : plane_(kGraphicsWidth * kGraphicsHeight, 0) { cells_.fill(Cell{}); }

void Screen::Cls() {
  for (int r = 1; r <= kRows; ++r) {
    if (r == kRows && keyLabelsOn_) continue;
    for (int c = 1; c <= kCols; ++c) Ref(r, c) = Cell{' ', attr_};
  }
  if (graphics_) std::fill(plane_.begin(), plane_.end(), 0);
  row_ = col_ = 1;
  ++version_;
}

void Screen::Locate(int row, int col) {
  row_ = std::clamp(row, 1, kRows);
  col_ = std::clamp(col, 1, kCols);
  ++version_;
}

void Screen::Print(std::string_view text) {
  for (unsigned char ch : text) {
    if (col_ > kCols) {
      col_ = 1;
      if (row_ < kRows) ++row_;
    }
    Ref(row_, col_) = Cell{ch, attr_};
    if (graphics_) ClearCellOfPlane(row_, col_);
    ++col_;
  }
  if (col_ > kCols + 1) col_ = kCols + 1;
  ++version_;
}

void Screen::ClearCellOfPlane(int row, int col) {
  for (int y = (row - 1) * kCellPixels; y < row * kCellPixels; ++y)
    std::fill_n(plane_.begin() + y * kGraphicsWidth + (col - 1) * kCellPixels, kCellPixels, 0);
}

void Screen::PrintLine(std::string_view text) {
  Print(text);
  col_ = 1;
  if (row_ >= kRows - 1) {
    ScrollUp();
    row_ = kRows - 1;
  } else {
    ++row_;
  }
  ++version_;
}

void Screen::ScrollUp() {
  // Rows 2-24 move up in one copy; row 24 is blanked.
  std::copy(cells_.begin() + kCols, cells_.begin() + (kRows - 1) * kCols, cells_.begin());
  std::fill_n(cells_.begin() + (kRows - 2) * kCols, kCols, Cell{' ', attr_});
}

void Screen::PutText(int row, int col, std::string_view text) {
  Locate(row, col);
  Print(text);
}

void Screen::PutText(int row, int col, std::string_view text, uint8_t attr) {
  uint8_t keep = attr_;
  attr_ = attr;
  PutText(row, col, text);
  attr_ = keep;
}

void Screen::PutChar(int row, int col, uint8_t ch) {
  PutText(row, col, std::string_view(reinterpret_cast<const char*>(&ch), 1));
}

Cell Screen::At(int row, int col) const {
  if (row < 1 || row > kRows || col < 1 || col > kCols) return Cell{};
  return cells_[(row - 1) * kCols + (col - 1)];
}

std::string Screen::Text(int row, int col, int len) const {
  std::string out;
  for (int c = col; c < col + len && c <= kCols; ++c) out += static_cast<char>(At(row, c).ch);
  return out;
}

std::string Screen::RowText(int row) const { return Text(row, 1, kCols); }

std::string Screen::Utf8Row(int row) const {
  std::string raw = RowText(row);
  size_t end = raw.find_last_not_of(' ');
  raw.resize(end == std::string::npos ? 0 : end + 1);
  return Cp437ToUtf8(raw);
}

std::string Screen::Dump() const {
  std::string out;
  for (int r = 1; r <= kRows; ++r) {
    out += Utf8Row(r);
    out += '\n';
  }
  return out;
}

void Screen::ShowCursor(bool on, int startLine, int endLine) {
  cursorOn_ = on;
  cursorStart_ = startLine;
  cursorEnd_ = endLine;
  ++version_;
}

void Screen::SetKeyLabel(int key, std::string_view text) {
  if (key < 1 || key > 10) return;
  keyLabels_[key - 1] = std::string(text);
  if (keyLabelsOn_) DrawKeyLine();
  ++version_;
}

void Screen::ShowKeyLabels(bool on) {
  keyLabelsOn_ = on;
  if (on) {
    DrawKeyLine();
  } else {
    for (int c = 1; c <= kCols; ++c) Ref(kRows, c) = Cell{' ', attr_};
  }
  ++version_;
}

// The label line shows, for each key, its number and the first six characters
// of its label in reverse video, then a blank: ten fields of eight columns.
void Screen::DrawKeyLine() {
  uint8_t normal = attr_;
  uint8_t reverse = static_cast<uint8_t>(((attr_ & 0x07) << 4) | ((attr_ >> 4) & 0x07));
  for (int c = 1; c <= kCols; ++c) Ref(kRows, c) = Cell{' ', normal};
  for (int k = 0; k < 10; ++k) {
    int col = k * 8 + 1;
    Ref(kRows, col) = Cell{static_cast<uint8_t>(k == 9 ? '0' : '1' + k), normal};
    std::string label = keyLabels_[k].substr(0, 6);
    label.resize(6, ' ');
    for (int i = 0; i < 6; ++i) {
      unsigned char ch = static_cast<unsigned char>(label[i]);
      Ref(kRows, col + 1 + i) = Cell{ch < 32 ? static_cast<uint8_t>(' ') : ch, reverse};
    }
  }
}

void Screen::SetGraphicsMode(bool on) {
  graphics_ = on;
  std::fill(plane_.begin(), plane_.end(), 0);
  for (auto& cell : cells_) cell = Cell{' ', attr_};
  row_ = col_ = 1;
  ++version_;
}

void Screen::Plot(int64_t x, int64_t y, bool on) {
  if (x < 0 || y < 0 || x >= kGraphicsWidth || y >= kGraphicsHeight) return;
  plane_[y * kGraphicsWidth + x] = on ? 1 : 0;
}

namespace {

// Rounded quotient num / den for den > 0, halves rounded up. The products of
// two coordinate differences need more than 64 bits at the ends of the range.
int64_t RoundedQuotient(__int128 num, int64_t den) {
  __int128 twice = 2 * num + den, q = twice / (2 * den);
  if (twice % (2 * den) != 0 && twice < 0) --q;  // floor for negative values
  return static_cast<int64_t>(q);
}

}  // namespace

void Screen::Line(int x0, int y0, int x1, int y1, bool on) {
  // Each pixel along the longer axis gets the nearest pixel across it. Only
  // the stretch of the longer axis that lies on the plane is walked, so a line
  // far outside costs nothing.
  const bool steep = std::abs(int64_t{y1} - y0) > std::abs(int64_t{x1} - x0);
  int64_t a0 = steep ? y0 : x0, b0 = steep ? x0 : y0, a1 = steep ? y1 : x1, b1 = steep ? x1 : y1;
  if (a0 > a1) {
    std::swap(a0, a1);
    std::swap(b0, b1);
  }
  const int64_t limit = steep ? kGraphicsHeight - 1 : kGraphicsWidth - 1;
  const int64_t da = a1 - a0, db = b1 - b0;
  for (int64_t a = std::max<int64_t>(a0, 0); a <= std::min(a1, limit); ++a) {
    int64_t b = da == 0 ? b0 : b0 + RoundedQuotient(static_cast<__int128>(a - a0) * db, da);
    if (steep)
      Plot(b, a, on);
    else
      Plot(a, b, on);
  }
  ++version_;
}

void Screen::Box(int x0, int y0, int x1, int y1, bool on) {
  Line(x0, y0, x1, y0, on);
  Line(x1, y0, x1, y1, on);
  Line(x1, y1, x0, y1, on);
  Line(x0, y1, x0, y0, on);
}

void Screen::Circle(int cx, int cy, int radius, double aspect, bool on) {
  if (radius < 0 || !(aspect > 0)) return;
  const int64_t rx = aspect <= 1 ? radius : std::llround(radius / aspect);
  const int64_t ry = aspect <= 1 ? std::llround(radius * aspect) : radius;
  ++version_;
  if (cx + rx < 0 || cx - rx >= kGraphicsWidth || cy + ry < 0 || cy - ry >= kGraphicsHeight) return;
  auto four = [&](int64_t x, int64_t y) {
    Plot(cx + x, cy + y, on);
    Plot(cx - x, cy + y, on);
    Plot(cx + x, cy - y, on);
    Plot(cx - x, cy - y, on);
  };
  if (rx == 0 || ry == 0) {
    // Flat: a line across or up.
    for (int64_t x = 0; x <= rx; ++x) four(x, 0);
    for (int64_t y = 0; y <= ry; ++y) four(0, y);
    return;
  }
  // Midpoint ellipse: along x while the slope is shallow, then along y. The
  // decision values are kept four times over so they stay whole numbers.
  const int64_t a2 = rx * rx, b2 = ry * ry;
  int64_t x = 0, y = ry;
  int64_t d = 4 * b2 - 4 * a2 * ry + a2;  // 4 x (b2 - a2 ry + a2 / 4)
  while (b2 * x <= a2 * y) {
    four(x, y);
    if (d >= 0) {
      --y;
      d -= 8 * a2 * y;
    }
    ++x;
    d += 4 * b2 * (2 * x + 1);
  }
  // 4 x (b2 (x + 1/2)^2 + a2 (y - 1)^2 - a2 b2)
  d = b2 * (2 * x + 1) * (2 * x + 1) + 4 * a2 * (y - 1) * (y - 1) - 4 * a2 * b2;
  while (y >= 0) {
    four(x, y);
    if (d <= 0) {
      ++x;
      d += 8 * b2 * x;
    }
    --y;
    d += 4 * a2 * (1 - 2 * y);
  }
}

bool Screen::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= kGraphicsWidth || y >= kGraphicsHeight) return false;
  return plane_[y * kGraphicsWidth + x] != 0;
}

}  // namespace ncw
