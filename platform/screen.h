// The PC display as a model: 80 x 25 text cells (a CP437 byte and an attribute
// byte each), the cursor, the function-key label line, and the 640 x 200 one-bit
// graphics plane. Programs write here; a Display backend shows it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ncw {

constexpr int kRows = 25;
constexpr int kCols = 80;
constexpr int kGraphicsWidth = 640;
constexpr int kGraphicsHeight = 200;
// In graphics mode a text cell covers 8 x 8 pixels of the plane.
constexpr int kCellPixels = 8;

// Attribute byte: bits 0-3 foreground, 4-6 background, 7 blink.
constexpr uint8_t MakeAttr(int fg, int bg) {
  // fg 0-31 as in the programs' colour numbers: +8 bright, +16 blink.
  return static_cast<uint8_t>(((fg & 16) ? 0x80 : 0) | ((bg & 7) << 4) | (fg & 15));
}
// Plain text: light grey on black.
constexpr uint8_t kNormalAttr = 7;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = kNormalAttr;
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  Screen();

  // Clears the text (or, in graphics mode, the plane and the text) to blanks in
  // the current attribute; the cursor goes to row 1, column 1.
  void Cls();

  // Current attribute for text written from now on.
  void SetAttr(uint8_t attr) { attr_ = attr; }
  uint8_t Attr() const { return attr_; }
  // Colour numbers as the programs use them: fg 0-31 (+8 bright, +16 blink), bg 0-7.
  void Color(int fg, int bg) { attr_ = MakeAttr(fg, bg); }
  void SetBorder(int colour) { border_ = colour; }
  int Border() const { return border_; }

  // Cursor position, 1-based.
  void Locate(int row, int col);
  int CursorRow() const { return row_; }
  int CursorCol() const { return col_; }

  // Writes CP437 text at the cursor in the current attribute and advances the
  // cursor. Text that passes column 80 continues on the next row. Never scrolls.
  // In graphics mode every character written, a blank too, takes its whole
  // 8 x 8 cell of the plane, as on the PC: the pixels under it are cleared,
  // and drawing afterwards shows over it (through a blank, and over a
  // character's glyph in the picture the displays compose).
  void Print(std::string_view text);
  // Print, then move to column 1 of the next row; past row 24 the rows 1-24
  // scroll up by one (row 25 is the key line and does not scroll).
  void PrintLine(std::string_view text = {});
  // Locate + Print, in the current attribute or a given one.
  void PutText(int row, int col, std::string_view text);
  void PutText(int row, int col, std::string_view text, uint8_t attr);
  void PutChar(int row, int col, uint8_t ch);

  // Reading back.
  Cell At(int row, int col) const;
  // len characters (CP437 bytes) from row, col; stops at the row's end.
  std::string Text(int row, int col, int len) const;
  std::string RowText(int row) const;  // the whole row, 80 bytes
  std::string Utf8Row(int row) const;  // the row as UTF-8, trailing blanks cut
  std::string Dump() const;            // 25 lines of Utf8Row

  // Cursor visibility and shape (scan lines start..end of the character cell).
  void ShowCursor(bool on, int startLine = 6, int endLine = 7);
  bool CursorVisible() const { return cursorOn_; }
  int CursorStart() const { return cursorStart_; }
  int CursorEnd() const { return cursorEnd_; }

  // Function-key label line on row 25: labels for F1-F10, shown or hidden.
  void SetKeyLabel(int key, std::string_view text);  // key 1-10
  void ShowKeyLabels(bool on);
  bool KeyLabelsShown() const { return keyLabelsOn_; }
  const std::string& KeyLabel(int key) const { return keyLabels_[key - 1]; }

  // Graphics mode: the 640 x 200 plane with text drawn over it.
  void SetGraphicsMode(bool on);
  bool GraphicsMode() const { return graphics_; }
  void SetPixel(int x, int y, bool on) {
    if (x < 0 || y < 0 || x >= kGraphicsWidth || y >= kGraphicsHeight) return;
    plane_[y * kGraphicsWidth + x] = on ? 1 : 0;
    ++version_;
  }
  // Pixels set or cleared in turn, as SetPixel does one at a time.
  struct PixelWrite {
    uint16_t x, y;
    bool on;
  };
  void SetPixels(std::span<const PixelWrite> pixels) {
    for (const PixelWrite& px : pixels)
      if (px.x < kGraphicsWidth && px.y < kGraphicsHeight) plane_[px.y * kGraphicsWidth + px.x] = px.on ? 1 : 0;
    version_ += pixels.size();
  }
  bool Pixel(int x, int y) const;
  // Drawing on the plane; whatever falls outside it is left out. A line sets
  // both end points and the pixels nearest the straight line between them,
  // the same pixels whichever end it starts from. A box is the outline of the
  // rectangle with the two corners given.
  void Line(int x0, int y0, int x1, int y1, bool on = true);
  void Box(int x0, int y0, int x1, int y1, bool on = true);
  // The outline of a circle about (cx, cy). `aspect` is the height of the
  // circle over its width in pixels: below 1 the radius is measured across
  // (and the height is radius x aspect), above 1 it is measured upwards. On
  // the 640 x 200 plane kRoundAspect makes circles that look round.
  static constexpr double kRoundAspect = 5.0 / 12.0;
  void Circle(int cx, int cy, int radius, double aspect = kRoundAspect, bool on = true);
  const std::vector<uint8_t>& Plane() const { return plane_; }  // one byte per pixel

  // Bumped on every change; a backend compares it to skip unchanged frames.
  uint64_t Version() const { return version_; }

 private:
  void DrawKeyLine();
  void Plot(int64_t x, int64_t y, bool on);  // SetPixel without the version
  void ScrollUp();
  void ClearCellOfPlane(int row, int col);
  Cell& Ref(int row, int col) { return cells_[(row - 1) * kCols + (col - 1)]; }

  std::array<Cell, kRows * kCols> cells_;
  uint8_t attr_ = kNormalAttr;
  int border_ = 0;
  int row_ = 1, col_ = 1;
  bool cursorOn_ = false;
  int cursorStart_ = 6, cursorEnd_ = 7;
  std::array<std::string, 10> keyLabels_;
  bool keyLabelsOn_ = false;
  bool graphics_ = false;
  std::vector<uint8_t> plane_;
  uint64_t version_ = 0;
};

// CP437 byte to its Unicode code point, and a string of CP437 bytes to UTF-8.
char32_t Cp437ToUnicode(uint8_t ch);
std::string Cp437ToUtf8(std::string_view cp437);
// What stands for a CP437 character on a terminal that cannot show it: the
// VT100 line-drawing character of the same look (the acsc letter: 'q' for
// ─, 'l' for ┌ and ╔; 0 when there is none), else an ASCII character ('-',
// '+', '>' for ►, 'e' for é). ASCII stands for itself.
struct PcStandIn {
  char acs = 0;
  char ascii = ' ';
};
PcStandIn Cp437StandIn(uint8_t ch);
// Unicode code point to CP437; '?' when it has no CP437 form.
uint8_t UnicodeToCp437(char32_t cp);

}  // namespace ncw
