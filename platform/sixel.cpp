/*
 * Draws the graphics plane and its text cells into one picture, turns a picture into a sixel
 * escape sequence, and settles how a terminal is shown graphics. ComposePicture asks CellOverPlane
 * which cells count, takes their dots from Glyph (a table for ASCII, BoxGlyph for lines, fills for
 * shades and blocks) and leaves one byte per pixel, the form EncodeSixel reads.
 * ScanDeviceAttributes picks the terminal's answer out of its input, and ChooseGraphics weighs a
 * forced kind against what the terminal can show. No function keeps state between calls.
 */
#include "platform/sixel.h"

#include <algorithm>
#include <cctype>

namespace ncw {
namespace {

// Printable ASCII, 32-126: 8 rows each, bit 0 the leftmost dot.
constexpr uint8_t kAscii[95][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // ' '
    {0x18, 0x3C, 0x3C, 0x18, 0x18, 0x00, 0x18, 0x00},  // !
    {0x36, 0x36, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // "
    {0x36, 0x36, 0x7F, 0x36, 0x7F, 0x36, 0x36, 0x00},  // #
    {0x0C, 0x3E, 0x03, 0x1E, 0x30, 0x1F, 0x0C, 0x00},  // $
    {0x00, 0x63, 0x33, 0x18, 0x0C, 0x66, 0x63, 0x00},  // %
    {0x1C, 0x36, 0x1C, 0x6E, 0x3B, 0x33, 0x6E, 0x00},  // &
    {0x06, 0x06, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00},  // '
    {0x18, 0x0C, 0x06, 0x06, 0x06, 0x0C, 0x18, 0x00},  // (
    {0x06, 0x0C, 0x18, 0x18, 0x18, 0x0C, 0x06, 0x00},  // )
    {0x00, 0x66, 0x3C, 0xFF, 0x3C, 0x66, 0x00, 0x00},  // *
    {0x00, 0x0C, 0x0C, 0x3F, 0x0C, 0x0C, 0x00, 0x00},  // +
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C, 0x06},  // ,
    {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x00},  // -
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C, 0x00},  // .
    {0x60, 0x30, 0x18, 0x0C, 0x06, 0x03, 0x01, 0x00},  // /
    {0x3E, 0x63, 0x73, 0x7B, 0x6F, 0x67, 0x3E, 0x00},  // 0
    {0x0C, 0x0E, 0x0C, 0x0C, 0x0C, 0x0C, 0x3F, 0x00},  // 1
    {0x1E, 0x33, 0x30, 0x1C, 0x06, 0x33, 0x3F, 0x00},  // 2
    {0x1E, 0x33, 0x30, 0x1C, 0x30, 0x33, 0x1E, 0x00},  // 3
    {0x38, 0x3C, 0x36, 0x33, 0x7F, 0x30, 0x78, 0x00},  // 4
    {0x3F, 0x03, 0x1F, 0x30, 0x30, 0x33, 0x1E, 0x00},  // 5
    {0x1C, 0x06, 0x03, 0x1F, 0x33, 0x33, 0x1E, 0x00},  // 6
    {0x3F, 0x33, 0x30, 0x18, 0x0C, 0x0C, 0x0C, 0x00},  // 7
    {0x1E, 0x33, 0x33, 0x1E, 0x33, 0x33, 0x1E, 0x00},  // 8
    {0x1E, 0x33, 0x33, 0x3E, 0x30, 0x18, 0x0E, 0x00},  // 9
    {0x00, 0x0C, 0x0C, 0x00, 0x00, 0x0C, 0x0C, 0x00},  // :
    {0x00, 0x0C, 0x0C, 0x00, 0x00, 0x0C, 0x0C, 0x06},  // ;
    {0x18, 0x0C, 0x06, 0x03, 0x06, 0x0C, 0x18, 0x00},  // <
    {0x00, 0x00, 0x3F, 0x00, 0x00, 0x3F, 0x00, 0x00},  // =
    {0x06, 0x0C, 0x18, 0x30, 0x18, 0x0C, 0x06, 0x00},  // >
    {0x1E, 0x33, 0x30, 0x18, 0x0C, 0x00, 0x0C, 0x00},  // ?
    {0x3E, 0x63, 0x7B, 0x7B, 0x7B, 0x03, 0x1E, 0x00},  // @
    {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00},  // A
    {0x3F, 0x66, 0x66, 0x3E, 0x66, 0x66, 0x3F, 0x00},  // B
    {0x3C, 0x66, 0x03, 0x03, 0x03, 0x66, 0x3C, 0x00},  // C
    {0x1F, 0x36, 0x66, 0x66, 0x66, 0x36, 0x1F, 0x00},  // D
    {0x7F, 0x46, 0x16, 0x1E, 0x16, 0x46, 0x7F, 0x00},  // E
    {0x7F, 0x46, 0x16, 0x1E, 0x16, 0x06, 0x0F, 0x00},  // F
    {0x3C, 0x66, 0x03, 0x03, 0x73, 0x66, 0x7C, 0x00},  // G
    {0x33, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x33, 0x00},  // H
    {0x1E, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x1E, 0x00},  // I
    {0x78, 0x30, 0x30, 0x30, 0x33, 0x33, 0x1E, 0x00},  // J
    {0x67, 0x66, 0x36, 0x1E, 0x36, 0x66, 0x67, 0x00},  // K
    {0x0F, 0x06, 0x06, 0x06, 0x46, 0x66, 0x7F, 0x00},  // L
    {0x63, 0x77, 0x7F, 0x7F, 0x6B, 0x63, 0x63, 0x00},  // M
    {0x63, 0x67, 0x6F, 0x7B, 0x73, 0x63, 0x63, 0x00},  // N
    {0x1C, 0x36, 0x63, 0x63, 0x63, 0x36, 0x1C, 0x00},  // O
    {0x3F, 0x66, 0x66, 0x3E, 0x06, 0x06, 0x0F, 0x00},  // P
    {0x1E, 0x33, 0x33, 0x33, 0x3B, 0x1E, 0x38, 0x00},  // Q
    {0x3F, 0x66, 0x66, 0x3E, 0x36, 0x66, 0x67, 0x00},  // R
    {0x1E, 0x33, 0x07, 0x0E, 0x38, 0x33, 0x1E, 0x00},  // S
    {0x3F, 0x2D, 0x0C, 0x0C, 0x0C, 0x0C, 0x1E, 0x00},  // T
    {0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x3F, 0x00},  // U
    {0x33, 0x33, 0x33, 0x33, 0x33, 0x1E, 0x0C, 0x00},  // V
    {0x63, 0x63, 0x63, 0x6B, 0x7F, 0x77, 0x63, 0x00},  // W
    {0x63, 0x63, 0x36, 0x1C, 0x1C, 0x36, 0x63, 0x00},  // X
    {0x33, 0x33, 0x33, 0x1E, 0x0C, 0x0C, 0x1E, 0x00},  // Y
    {0x7F, 0x63, 0x31, 0x18, 0x4C, 0x66, 0x7F, 0x00},  // Z
    {0x1E, 0x06, 0x06, 0x06, 0x06, 0x06, 0x1E, 0x00},  // [
    {0x03, 0x06, 0x0C, 0x18, 0x30, 0x60, 0x40, 0x00},  // backslash
    {0x1E, 0x18, 0x18, 0x18, 0x18, 0x18, 0x1E, 0x00},  // ]
    {0x08, 0x1C, 0x36, 0x63, 0x00, 0x00, 0x00, 0x00},  // ^
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF},  // _
    {0x0C, 0x0C, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00},  // `
    {0x00, 0x00, 0x1E, 0x30, 0x3E, 0x33, 0x6E, 0x00},  // a
    {0x07, 0x06, 0x06, 0x3E, 0x66, 0x66, 0x3B, 0x00},  // b
    {0x00, 0x00, 0x1E, 0x33, 0x03, 0x33, 0x1E, 0x00},  // c
    {0x38, 0x30, 0x30, 0x3E, 0x33, 0x33, 0x6E, 0x00},  // d
    {0x00, 0x00, 0x1E, 0x33, 0x3F, 0x03, 0x1E, 0x00},  // e
    {0x1C, 0x36, 0x06, 0x0F, 0x06, 0x06, 0x0F, 0x00},  // f
    {0x00, 0x00, 0x6E, 0x33, 0x33, 0x3E, 0x30, 0x1F},  // g
    {0x07, 0x06, 0x36, 0x6E, 0x66, 0x66, 0x67, 0x00},  // h
    {0x0C, 0x00, 0x0E, 0x0C, 0x0C, 0x0C, 0x1E, 0x00},  // i
    {0x30, 0x00, 0x30, 0x30, 0x30, 0x33, 0x33, 0x1E},  // j
    {0x07, 0x06, 0x66, 0x36, 0x1E, 0x36, 0x67, 0x00},  // k
    {0x0E, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x1E, 0x00},  // l
    {0x00, 0x00, 0x33, 0x7F, 0x7F, 0x6B, 0x63, 0x00},  // m
    {0x00, 0x00, 0x1F, 0x33, 0x33, 0x33, 0x33, 0x00},  // n
    {0x00, 0x00, 0x1E, 0x33, 0x33, 0x33, 0x1E, 0x00},  // o
    {0x00, 0x00, 0x3B, 0x66, 0x66, 0x3E, 0x06, 0x0F},  // p
    {0x00, 0x00, 0x6E, 0x33, 0x33, 0x3E, 0x30, 0x78},  // q
    {0x00, 0x00, 0x3B, 0x6E, 0x66, 0x06, 0x0F, 0x00},  // r
    {0x00, 0x00, 0x3E, 0x03, 0x1E, 0x30, 0x1F, 0x00},  // s
    {0x08, 0x0C, 0x3E, 0x0C, 0x0C, 0x2C, 0x18, 0x00},  // t
    {0x00, 0x00, 0x33, 0x33, 0x33, 0x33, 0x6E, 0x00},  // u
    {0x00, 0x00, 0x33, 0x33, 0x33, 0x1E, 0x0C, 0x00},  // v
    {0x00, 0x00, 0x63, 0x6B, 0x7F, 0x7F, 0x36, 0x00},  // w
    {0x00, 0x00, 0x63, 0x36, 0x1C, 0x36, 0x63, 0x00},  // x
    {0x00, 0x00, 0x33, 0x33, 0x33, 0x3E, 0x30, 0x1F},  // y
    {0x00, 0x00, 0x3F, 0x19, 0x0C, 0x26, 0x3F, 0x00},  // z
    {0x38, 0x0C, 0x0C, 0x07, 0x0C, 0x0C, 0x38, 0x00},  // {
    {0x18, 0x18, 0x18, 0x00, 0x18, 0x18, 0x18, 0x00},  // |
    {0x07, 0x0C, 0x0C, 0x38, 0x0C, 0x0C, 0x07, 0x00},  // }
    {0x6E, 0x3B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // ~
};

// The box-drawing characters 179-218: the line going up, down, left and
// right from the middle of the cell (0 none, 1 single, 2 double).
struct Arms {
  uint8_t up, down, left, right;
};
// Indexed by the character minus 179: character 196, the single horizontal line, is entry 17, {0,
// 0, 1, 1}. Glyph checks the range before it looks here.
constexpr Arms kBox[40] = {
    {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 2, 0}, {2, 2, 1, 0},  // 179-182
    {0, 2, 1, 0}, {0, 1, 2, 0}, {2, 2, 2, 0}, {2, 2, 0, 0},  // 183-186
    {0, 2, 2, 0}, {2, 0, 2, 0}, {2, 0, 1, 0}, {1, 0, 2, 0},  // 187-190
    {0, 1, 1, 0}, {1, 0, 0, 1}, {1, 0, 1, 1}, {0, 1, 1, 1},  // 191-194
    {1, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}, {1, 1, 0, 2},  // 195-198
    {2, 2, 0, 1}, {2, 0, 0, 2}, {0, 2, 0, 2}, {2, 0, 2, 2},  // 199-202
    {0, 2, 2, 2}, {2, 2, 0, 2}, {0, 0, 2, 2}, {2, 2, 2, 2},  // 203-206
    {1, 0, 2, 2}, {2, 0, 1, 1}, {0, 1, 2, 2}, {0, 2, 1, 1},  // 207-210
    {2, 0, 0, 1}, {1, 0, 0, 2}, {0, 1, 0, 2}, {0, 2, 0, 1},  // 211-214
    {2, 2, 1, 1}, {1, 1, 2, 2}, {1, 0, 1, 0}, {0, 1, 0, 1},  // 215-218
};

// The double arms are first laid into `tube` as filled areas; then the dots at the edge of their
// union are lit, and the single lines are added through the same test. Character 186, {2, 2, 0,
// 0}, fills columns 2 to 5 in all rows; columns 3 and 4 are interior, so each row comes out as
// 0x24.
std::array<uint8_t, 8> BoxGlyph(const Arms& a) {
  // A double line is the two walls of a tube (columns or rows 2 to 5); the
  // walls are the edge of the union of the tubes, so tubes that meet open
  // into one another. A double arm reaches across the middle, or only to a
  // crossing single line. A single line runs through the middle (row or
  // column 3) and stops at a tube's wall.
  const bool hDouble = a.left == 2 || a.right == 2, vDouble = a.up == 2 || a.down == 2;
  const bool toSingleH = (a.left || a.right) && !hDouble, toSingleV = (a.up || a.down) && !vDouble;
  bool tube[8][8] = {};
  auto fill = [&tube](int x0, int x1, int y0, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) tube[y][x] = true;
  };
  // With a single crossing line the tube ends at row 3, where that line runs: in character 208,
  // {2, 0, 1, 1}, the bottom wall and the line fall together. Otherwise it goes on to row 5, which
  // closes a double corner.
  if (a.up == 2) fill(2, 5, 0, toSingleH ? 3 : 5);
  if (a.down == 2) fill(2, 5, toSingleH ? 3 : 2, 7);
  if (a.left == 2) fill(0, toSingleV ? 3 : 5, 2, 5);
  if (a.right == 2) fill(toSingleV ? 3 : 2, 7, 2, 5);
  // Past the cell's edge a tube goes on into the next cell.
  auto inside = [&tube](int x, int y) { return tube[std::clamp(y, 0, 7)][std::clamp(x, 0, 7)]; };
  // A dot is interior when it and its eight neighbours lie in a tube. As `inside` clamps, a tube
  // that runs off the cell gets no wall across its open end.
  auto interior = [&inside](int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (!inside(x + dx, y + dy)) return false;
    return true;
  };
  std::array<uint8_t, 8> g{};
  // Leaving interior dots dark is what stops a single line at a wall: in character 182, {2, 2, 1,
  // 0}, the left arm asks for columns 0 to 3 of row 3, column 3 is interior, and the row becomes
  // 0x27.
  auto dot = [&g, &interior](int x, int y) {
    if (!interior(x, y)) g[y] |= static_cast<uint8_t>(1u << x);
  };
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if (tube[y][x]) dot(x, y);
  for (int i = 0; i < 8; ++i) {
    if (a.up == 1 && i <= 3) dot(3, i);
    if (a.down == 1 && i >= 3) dot(3, i);
    if (a.left == 1 && i <= 3) dot(i, 3);
    if (a.right == 1 && i >= 3) dot(i, 3);
  }
  return g;
}

}  // namespace

bool CellOverPlane(const Cell& cell) { return cell.ch != ' ' && cell.ch != 0 && cell.ch != 255; }

// Looks through the cell's 64 pixels row by row and gives up at the first lit one. The plane must
// hold the whole cell, as the offset is not checked: row 1, column 2 starts at 8 * 640 + 16 =
// 5136.
bool CellShowsText(const std::vector<uint8_t>& plane, const Cell& cell, int row, int col) {
  if (!CellOverPlane(cell)) return false;
  for (int y = 0; y < kCellPixels; ++y) {
    const auto from = plane.begin() + (row * kCellPixels + y) * kGraphicsWidth + col * kCellPixels;
    if (std::any_of(from, from + kCellPixels, [](uint8_t pixel) { return pixel != 0; })) return false;
  }
  return true;
}

// The low three bits are ranked with green (2) above red (4): 2 gives 4, and 4 gives 2. Bit 3 adds
// 8, so colours 8 to 15 rank above all of 0 to 7.
int ColourLightness(int colour) {
  static constexpr int kLight[8] = {0, 1, 4, 5, 2, 3, 6, 7};
  return kLight[colour & 7] + ((colour & 8) ? 8 : 0);
}

std::array<uint8_t, 8> Glyph(uint8_t ch) {
  std::array<uint8_t, 8> g{};
  // Pattern a goes on even rows and b on odd ones, which staggers the shades: 0x11 and 0x44 light
  // 16 of the 64 dots, 0x55 and 0xAA 32, 0xEE and 0xBB 48.
  auto fill = [&g](uint8_t a, uint8_t b) {
    for (int y = 0; y < 8; ++y) g[y] = (y & 1) ? b : a;
  };
  if (ch >= 32 && ch <= 126) {
    std::copy(std::begin(kAscii[ch - 32]), std::end(kAscii[ch - 32]), g.begin());
    return g;
  }
  if (ch >= 179 && ch <= 218) return BoxGlyph(kBox[ch - 179]);
  switch (ch) {
    case 0:
    case 255: return g;
    case 176:  // light shade
      fill(0x11, 0x44);
      return g;
    case 177:  // medium shade
      fill(0x55, 0xAA);
      return g;
    case 178:  // dark shade
      fill(0xEE, 0xBB);
      return g;
    case 219:  // full block
      fill(0xFF, 0xFF);
      return g;
    case 220:  // lower half
      for (int y = 4; y < 8; ++y) g[y] = 0xFF;
      return g;
    case 221:  // left half
      fill(0x0F, 0x0F);
      return g;
    case 222:  // right half
      fill(0xF0, 0xF0);
      return g;
    case 223:  // upper half
      for (int y = 0; y < 4; ++y) g[y] = 0xFF;
      return g;
    case 254:  // small square
      for (int y = 2; y < 6; ++y) g[y] = 0x3C;
      return g;
  }
  return Glyph('?');  // a character this font does not draw
}

// `picture` must be another vector than `plane`, because assign may not read from the vector it
// fills. A short plane is filled up with dark pixels.
void ComposePicture(const std::vector<uint8_t>& plane, const Cell* cells, std::vector<uint8_t>& picture) {
  picture.assign(plane.begin(), plane.end());
  picture.resize(static_cast<size_t>(kGraphicsWidth) * kGraphicsHeight, 0);
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const Cell& cell = cells[r * kCols + c];
      if (!CellOverPlane(cell)) continue;
      const int fg = cell.attr & 15, bg = (cell.attr >> 4) & 7;
      // Attribute 0x70 has background 7 over foreground 0, ranks 7 and 0, so its glyph is
      // inverted; 0x07 is not, nor are two equal colours.
      const uint8_t invert = ColourLightness(bg) > ColourLightness(fg) ? 0xFF : 0x00;
      const std::array<uint8_t, 8> g = Glyph(cell.ch);
      for (int y = 0; y < 8; ++y) {
        uint8_t* row = &picture[static_cast<size_t>(r * 8 + y) * kGraphicsWidth + c * 8];
        const uint8_t bits = g[y] ^ invert;
        // What was drawn after the text stays lit over it.
        for (int x = 0; x < 8; ++x) row[x] |= (bits >> x) & 1;
      }
    }
  }
}

// Works in bands of six output rows, the height of one sixel character, and writes first the lit
// and then the dark pixels of a band. `picture` must hold at least width * height bytes.
std::string EncodeSixel(const std::vector<uint8_t>& picture, int width, int height, int rowScale) {
  rowScale = std::max(1, rowScale);
  const int outHeight = height * rowScale;
  std::string out;
  out.reserve(4096);
  // DCS: default aspect, pixels not painted stay as they are (all are
  // painted), then the raster size with square pixels.
  out += "\x1bP0;1;0q\"1;1;";
  out += std::to_string(width) + ";" + std::to_string(outHeight);
  out += "#0;2;0;0;0#1;2;100;100;100";

  std::vector<uint8_t> lit(static_cast<size_t>(width));  // the band's six bits of colour 1
  auto emit = [&out](char sixel, int count) {
    // A repeat such as !4~ takes three characters, so it saves space from a run of four on.
    if (count > 3) {
      out += '!';
      out += std::to_string(count);
      out += sixel;
    } else {
      out.append(static_cast<size_t>(count), sixel);
    }
  };
  for (int band = 0; band * 6 < outHeight; ++band) {
    // With 400 output rows the last band is number 66; it starts at row 396 and has four rows, so
    // inBand is 0x0F. The mask keeps rows past the end from being read or painted black.
    uint8_t inBand = 0;  // which of the six rows lie inside the image
    for (int i = 0; i < 6; ++i)
      if (band * 6 + i < outHeight) inBand |= static_cast<uint8_t>(1u << i);
    std::fill(lit.begin(), lit.end(), 0);
    for (int i = 0; i < 6; ++i) {
      if (!(inBand & (1u << i))) continue;
      const uint8_t* row = &picture[static_cast<size_t>((band * 6 + i) / rowScale) * width];
      for (int x = 0; x < width; ++x)
        if (row[x]) lit[x] |= static_cast<uint8_t>(1u << i);
    }
    // '-' moves to the start of the next band; '$' further down returns to the left edge of the
    // same one, so that the second colour fills the gaps of the first.
    if (band > 0) out += '-';
    bool first = true;
    for (int colour : {1, 0}) {
      // This colour's sixels along the band, run-length coded; trailing
      // empty ones are left out, and so is a colour with none.
      int end = width;
      // Colour 0 is the complement of colour 1 within the band's rows, so a pixel belongs to
      // exactly one of them, and leaving out a tail of zeros loses nothing.
      auto bits = [&](int x) -> uint8_t { return colour ? lit[x] : static_cast<uint8_t>(inBand & ~lit[x]); };
      while (end > 0 && bits(end - 1) == 0) --end;
      if (end == 0) continue;
      if (!first) out += '$';
      first = false;
      out += '#';
      out += static_cast<char>('0' + colour);
      char run = 0;
      int count = 0;
      for (int x = 0; x < end; ++x) {
        // Sixel characters are 0x3F plus the six bits: a column dark in all six rows gives 0x3F +
        // 63, '~', and a dark band 640 wide becomes #0!640~.
        const char s = static_cast<char>(0x3F + bits(x));
        if (s == run) {
          ++count;
          continue;
        }
        if (count) emit(run, count);
        run = s;
        count = 1;
      }
      if (count) emit(run, count);
    }
  }
  out += "\x1b\\";
  return out;
}

// Takes out the first answer; after it, every byte goes to `other`. Since nothing is remembered,
// an answer that arrives in two pieces is found only when both are passed together.
DeviceAttributes ScanDeviceAttributes(std::string_view input) {
  DeviceAttributes da;
  size_t i = 0;
  while (i < input.size()) {
    if (da.answered || input[i] != '\x1b') {
      da.other += input[i++];
      continue;
    }
    // ESC [ ? digits and semicolons, then 'c'.
    size_t j = i + 1;
    // `fits` stays true when the input runs out before a byte can be checked, so even a lone ESC
    // at the end counts as a possible beginning.
    bool fits = true;
    if (j < input.size()) fits = input[j++] == '[';
    if (fits && j < input.size()) fits = input[j++] == '?';
    while (fits && j < input.size() && (std::isdigit(static_cast<unsigned char>(input[j])) || input[j] == ';')) ++j;
    if (fits && j >= input.size()) {
      // It may still become the answer: the rest is held as it is.
      da.partial = true;
      da.other.append(input.substr(i));
      return da;
    }
    // An answer needs at least one parameter character, so j may not still be at i + 3. On a
    // mismatch just the ESC is given up, and an answer right behind a typed ESC is still found.
    if (!fits || input[j] != 'c' || j == i + 3) {
      da.other += input[i++];
      continue;
    }
    // The answer: the device class, then its attributes.
    std::string_view params = input.substr(i + 3, j - (i + 3));
    size_t start = 0;
    // Parameter 0 is the device class and is not compared: ESC [ ? 62 ; 4 c sets sixel, ESC [ ? 4
    // c does not. Whole parameters are compared, so 14 or 42 does not match.
    for (int n = 0;; ++n) {
      size_t semi = params.find(';', start);
      std::string_view p = params.substr(start, semi == std::string_view::npos ? semi : semi - start);
      if (n > 0 && p == "4") da.sixel = true;
      if (semi == std::string_view::npos) break;
      start = semi + 1;
    }
    da.answered = true;
    i = j + 1;
  }
  return da;
}

std::optional<GraphicsKind> GraphicsOverride(const char* value) {
  if (!value) return std::nullopt;
  std::string v(value);
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& ch : v) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (v == "sixel") return GraphicsKind::kSixel;
  if (v == "braille") return GraphicsKind::kBraille;
  if (v == "blocks") return GraphicsKind::kHalfBlocks;
  if (v == "ascii") return GraphicsKind::kAscii;
  return std::nullopt;
}

GraphicsKind ChooseGraphics(std::optional<GraphicsKind> forced, const GraphicsAbility& can) {
  auto shows = [&can](GraphicsKind kind) {
    switch (kind) {
      case GraphicsKind::kSixel: return can.sixel;
      case GraphicsKind::kBraille: return can.braille;
      case GraphicsKind::kHalfBlocks: return can.halfBlocks;
      case GraphicsKind::kAscii: return true;
    }
    return false;
  };
  // A forced sixel is taken even when the terminal did not report it; another forced kind must
  // pass `shows`. Braille forced where only half blocks work falls through to the list below and
  // gives half blocks.
  if (forced && (*forced == GraphicsKind::kSixel || shows(*forced))) return *forced;
  for (GraphicsKind kind : {GraphicsKind::kSixel, GraphicsKind::kBraille, GraphicsKind::kHalfBlocks})
    if (shows(kind)) return kind;
  return GraphicsKind::kAscii;
}

}  // namespace ncw
