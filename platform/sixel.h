// Graphics mode as a picture for terminals that show sixel images: the 640 x
// 200 plane with the text cells drawn into it in a built-in 8 x 8 font (the
// plane is exactly 80 x 25 cells of 8 x 8), encoded as one sixel image. Also
// what a terminal says it can show (its primary device attributes) and the
// NCW_GRAPHICS choice. Pure: no I/O, so tests can feed it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.h"

namespace ncw {

// A text cell written over the graphics plane shows its character; a blank
// one (blank, NUL or 255) lets the plane show through.
bool CellOverPlane(const Cell& cell);

// Whether a cell (row and col 0-based) shows as its character alone: a
// character over the plane with nothing drawn in its 8 x 8 pixels since it
// was written (writing it cleared them). A cell drawn over since shows as
// the picture does, the drawing on top of the glyph.
bool CellShowsText(const std::vector<uint8_t>& plane, const Cell& cell, int row, int col);

// Brightness order of the PC colours (0-15), for telling which of two is
// lighter where only light and dark can be shown.
int ColourLightness(int colour);

// The 8 rows of a CP437 character in the built-in font, bit 0 the leftmost dot.
std::array<uint8_t, 8> Glyph(uint8_t ch);

// The picture of graphics mode, one byte (0 or 1) per pixel, 640 x 200: the
// plane, and every cell that shows over it as its glyph (dots lit, the rest of
// the cell dark; inverted when the cell's background is lighter than its
// foreground, as in the reverse-video key labels), with whatever was drawn on
// the plane after the text lit over the glyph, as the PC shows it: writing
// the text cleared the cell's pixels, so every pixel lit there now came
// later. `cells` holds the 80 x 25 cells row by row.
void ComposePicture(const std::vector<uint8_t>& plane, const Cell* cells, std::vector<uint8_t>& picture);

// One sixel image of a one-bit picture (width x height, one byte per pixel),
// every row shown `rowScale` times: lit dots white, the others black, every
// pixel painted so nothing underneath shows through.
std::string EncodeSixel(const std::vector<uint8_t>& picture, int width, int height, int rowScale = 1);

// The Primary Device Attributes request, and what a terminal's input says
// about its answer (ESC [ ? class ; attr ; ... c).
inline constexpr std::string_view kDeviceAttributesRequest = "\x1b[c";
struct DeviceAttributes {
  bool answered = false;  // a whole answer was found
  bool sixel = false;     // the answer lists attribute 4
  bool partial = false;   // the input ends inside what may still become the answer
  std::string other;      // every byte that is not the answer (typed keys), in order
};
DeviceAttributes ScanDeviceAttributes(std::string_view input);

// How graphics mode is shown: one sixel picture, or text cells of dots:
// Braille (2 x 4 dots a cell), half blocks (▀ ▄ █, 1 x 2) or ASCII (' . :,
// 1 x 2).
enum class GraphicsKind { kBraille, kSixel, kHalfBlocks, kAscii };
// The value of NCW_GRAPHICS: "sixel", "braille", "blocks" or "ascii" decides;
// anything else (unset, empty, unknown) leaves it to the terminal.
std::optional<GraphicsKind> GraphicsOverride(const char* value);

// What a terminal can show of the kinds of cells.
struct GraphicsAbility {
  bool sixel = false;       // it said so in its device attributes
  bool braille = false;     // U+2800-28FF in its encoding, and in its font
  bool halfBlocks = false;  // ▀ ▄ █ in its encoding
};
// The kind graphics mode is shown in: NCW_GRAPHICS's choice (sixel always,
// cells where the terminal can show them), else the best the terminal can
// show: sixel, Braille, half blocks, ASCII, in that order.
GraphicsKind ChooseGraphics(std::optional<GraphicsKind> forced, const GraphicsAbility& can);

}  // namespace ncw
