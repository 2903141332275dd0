// The sixel picture of graphics mode: decoded back it is the plane with the
// text drawn in; the terminal's device attributes answer; NCW_GRAPHICS.
#include "platform/sixel.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "platform/screen.h"

namespace ncw {
namespace {

// A small sixel decoder: the colour index of every pixel (-1 where nothing
// was painted), in an image as large as the raster attributes say.
struct Decoded {
  // Both stay 0 until a raster attribute with four numbers arrives, so a pixel painted before that
  // counts as outside the image and is reported.
  int width = 0, height = 0;
  std::vector<int> pixels;
  bool closed = false;  // the string terminator came
  // There is no range check here; ExpectShows compares the size before it calls this.
  int At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// One pass over the bytes with a cursor `i` that the two lambdas share and advance. A string with
// the wrong opening returns early with `closed` false, which ExpectShows then rejects.
Decoded DecodeSixel(const std::string& s) {
  Decoded d;
  size_t i = 0;
  // Gives 0 and leaves the cursor in place when no digit stands there, so an omitted parameter
  // reads as 0.
  auto number = [&]() {
    int n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') n = n * 10 + (s[i++] - '0');
    return n;
  };
  // The list has at least one element, so `r[0]` exists even after a bare '#'.
  auto numbers = [&]() {
    std::vector<int> list{number()};
    while (i < s.size() && s[i] == ';') {
      ++i;
      list.push_back(number());
    }
    return list;
  };
  if (s.compare(0, 2, "\x1bP") != 0) return d;
  i = 2;
  // The parameters before 'q' are stepped over and their values dropped.
  numbers();
  if (i >= s.size() || s[i++] != 'q') return d;
  int x = 0, band = 0, colour = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\x1b') {
      // A lone ESC at the end, or ESC before another byte, compares unequal and leaves the picture
      // unclosed.
      d.closed = s.compare(i, 2, "\x1b\\") == 0;
      break;
    }
    ++i;
    if (c == '"') {
      std::vector<int> r = numbers();
      // The last two of the four numbers are the size: "1;1;640;200 gives 128000 pixels, all -1
      // until painted.
      if (r.size() == 4) {
        d.width = r[2];
        d.height = r[3];
        d.pixels.assign(static_cast<size_t>(d.width) * d.height, -1);
      }
    } else if (c == '#') {
      std::vector<int> r = numbers();
      colour = r[0];  // a definition (#n;2;r;g;b) also selects it
    } else if (c == '$') {
      // Back to the left edge of the same band, so that a second colour can be laid over the first
      // pass.
      x = 0;
    } else if (c == '-') {
      x = 0;
      ++band;
    } else if (c == '!' || (c >= 0x3F && c <= 0x7E)) {
      int count = 1;
      char sixel = c;
      if (c == '!') {
        // "!640~" gives count 640 and the sixel '~', which the loop below then paints in 640
        // columns.
        count = number();
        sixel = s[i++];
      }
      for (int k = 0; k < count; ++k, ++x) {
        // The low six bits are a column of six pixels, bit 0 on top: '~' (0x7E) gives 0x3F, all
        // six, and '?' gives 0, which only moves x on.
        const int bits = sixel - 0x3F;
        for (int b = 0; b < 6; ++b) {
          // A clear bit leaves the pixel as it was, so passes in different colours add up within a
          // band.
          if (!(bits & (1 << b))) continue;
          const int y = band * 6 + b;
          // 200 rows are 33 full bands and 2 rows more. Band 33 starts at row 198, so just bits 0
          // and 1 may be set there; a higher bit is reported and not stored.
          if (x >= d.width || y >= d.height) {
            ADD_FAILURE() << "pixel outside the image at " << x << "," << y;
            continue;
          }
          d.pixels[static_cast<size_t>(y) * d.width + x] = colour;
        }
      }
    } else {
      // The cursor has already moved past the byte, hence `i - 1`.
      ADD_FAILURE() << "unexpected byte " << static_cast<int>(c) << " at " << i - 1;
    }
  }
  return d;
}

using Picture = std::vector<uint8_t>;

Picture Blank() { return Picture(kGraphicsWidth * kGraphicsHeight, 0); }

Picture Diagonal() {
  Screen s;
  s.SetGraphicsMode(true);
  s.Line(0, 0, 639, 199);
  return s.Plane();
}

// Lit rows are 37 to 150 and columns 101 to 532. The edges fall inside bands: band 6 (rows 36 to
// 41) has one dark row above five lit ones, and band 25 has just its first row lit, so both
// colours share a band.
Picture Rectangle() {
  Picture p = Blank();
  for (int y = 37; y < 151; ++y)
    for (int x = 101; x < 533; ++x) p[y * kGraphicsWidth + x] = 1;
  return p;
}

Picture Random() {
  Picture p = Blank();
  // The fixed seed gives the same picture in every run, so a failure can be repeated.
  std::mt19937 rng(1987);
  for (auto& px : p) px = rng() & 1;
  return p;
}

// Every pixel painted, in colour 1 where the picture is lit and 0 elsewhere,
// each picture row shown `scale` times.
void ExpectShows(const Decoded& d, const Picture& p, int scale) {
  // These checks come first because the loops index both pictures without range checks. A failed
  // ASSERT leaves this helper but not the test that called it.
  ASSERT_TRUE(d.closed);
  ASSERT_EQ(d.width, kGraphicsWidth);
  ASSERT_EQ(d.height, kGraphicsHeight * scale);
  // Counts each mismatch but prints just the first four. A pixel nobody painted is -1 and so
  // differs from 0 as well: the dark background has to be painted too.
  int wrong = 0;
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x)
      if (d.At(x, y) != p[(y / scale) * kGraphicsWidth + x] && ++wrong < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << " is " << d.At(x, y);
  EXPECT_EQ(wrong, 0);
}

// `make` is a function pointer, so the plane is built when the test runs and not when the
// parameters are listed. `name` becomes the end of the test's name, so it must be unique and fit
// for an identifier.
struct PlaneCase {
  const char* name;
  Picture (*make)();
};

class SixelRoundTrip : public ::testing::TestWithParam<PlaneCase> {};

TEST_P(SixelRoundTrip, DecodesToThePlane) {
  const Picture p = GetParam().make();
  // At scale 2 the image has 400 rows and a band of six covers three picture rows, so rows are
  // grouped differently than at scale 1.
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    ExpectShows(DecodeSixel(EncodeSixel(p, kGraphicsWidth, kGraphicsHeight, scale)), p, scale);
  }
}

INSTANTIATE_TEST_SUITE_P(Planes, SixelRoundTrip,
                         ::testing::Values(PlaneCase{"Empty", Blank}, PlaneCase{"Diagonal", Diagonal},
                                           PlaneCase{"Rectangle", Rectangle}, PlaneCase{"Random", Random}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SixelPicture, RunsOfOneSixelAreCodedShort) {
  // An empty plane: two colour passes per band at most, each one run.
  const std::string bytes = EncodeSixel(Blank(), kGraphicsWidth, kGraphicsHeight);
  // 200 rows make 34 bands. At one byte per sixel they would take 34 * 640 = 21760 bytes; the
  // limit leaves about 14 bytes a band.
  EXPECT_LT(bytes.size(), 500u);
  EXPECT_NE(bytes.find("!640~"), std::string::npos);
}

std::vector<Cell> BlankCells() { return std::vector<Cell>(kRows * kCols); }

// The dots of the cell at row, col (1-based) in a picture, as glyph rows.
std::array<uint8_t, 8> CellDots(const Picture& p, int row, int col) {
  // Bit 0 is the leftmost dot, the same order as in Glyph, so the two can be compared directly.
  // Cell (10, 20) starts at pixel x 152, y 72.
  std::array<uint8_t, 8> g{};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if (p[((row - 1) * 8 + y) * kGraphicsWidth + (col - 1) * 8 + x]) g[y] |= 1 << x;
  return g;
}

// The cells and the plane of a screen, as the displays take them.
std::vector<Cell> CellsOf(const Screen& s) {
  // Screen::At counts from 1 while the vector counts from 0, row after row: cell (10, 20) is at
  // index 9 * kCols + 19.
  std::vector<Cell> cells = BlankCells();
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) cells[(r - 1) * kCols + (c - 1)] = s.At(r, c);
  return cells;
}

TEST(SixelPicture, TextCellsAreDrawnOverThePlaneAndBlankCellsLetItShow) {
  const Picture plane = Rectangle();
  Screen s;
  s.SetGraphicsMode(true);
  for (int y = 0; y < kGraphicsHeight; ++y)
    for (int x = 0; x < kGraphicsWidth; ++x) s.SetPixel(x, y, plane[y * kGraphicsWidth + x] != 0);
  const std::string text = "X=12.5";
  // These cells cover x 152 to 199 and y 72 to 79, inside the lit rectangle. The glyphs can match
  // only if their dark dots replace lit pixels.
  s.PutText(10, 20, text);
  s.PutText(25, 1, "1", 0x70);  // a reverse-video key label
  const std::vector<Cell> cells = CellsOf(s);
  Picture pic;
  ComposePicture(s.Plane(), cells.data(), pic);

  for (size_t i = 0; i < text.size(); ++i)
    EXPECT_EQ(CellDots(pic, 10, 20 + static_cast<int>(i)), Glyph(static_cast<uint8_t>(text[i]))) << i;
  std::array<uint8_t, 8> reversed = Glyph('1');
  // Attribute 0x70 swaps lit and dark, so the expected dots are the inverted glyph. `~` works on
  // int, hence the cast back to eight bits.
  for (auto& row : reversed) row = static_cast<uint8_t>(~row);
  EXPECT_EQ(CellDots(pic, 25, 1), reversed);
  // Outside the text the plane is as it was, lit inside the rectangle too.
  for (int y = 0; y < kGraphicsHeight; ++y)
    for (int x = 0; x < kGraphicsWidth; ++x) {
      // Zero-based cells: the six characters from (10, 20) fill columns 19 to 24 of row 9, and the
      // label is column 0 of row 24.
      const bool inText = (y / 8 == 9 && x / 8 >= 19 && x / 8 < 25) || (y / 8 == 24 && x / 8 == 0);
      if (inText) continue;
      // ASSERT stops at the first difference instead of reporting up to 128000 of them.
      ASSERT_EQ(pic[y * kGraphicsWidth + x], plane[y * kGraphicsWidth + x]) << x << "," << y;
    }
  ExpectShows(DecodeSixel(EncodeSixel(pic, kGraphicsWidth, kGraphicsHeight)), pic, 1);
}

// A label written at set-up, then a line drawn through it: the line shows
// over the glyph, as on the PC, where text and lines share one picture. Text
// written after the line takes its cells whole again.
TEST(SixelPicture, DrawingAfterTheTextShowsOverItsGlyph) {
  Screen s;
  s.SetGraphicsMode(true);
  s.PutText(13, 3, "y");
  s.PutText(2, 10, "AB");
  s.Line(0, 100, 200, 100);  // through row 13, pixel row 4 of its cells
  // y 12 is pixel row 4 of text row 2, and x 72 to 87 spans exactly columns 10 and 11.
  s.Line(72, 12, 87, 12);    // through the cells of "AB"
  // The order matters: written after the line, "C" replaces the "B" and also removes the line from
  // its cell, while "A" keeps it.
  s.PutText(2, 11, "C");     // "C" over the line again
  const std::vector<Cell> cells = CellsOf(s);
  Picture pic;
  ComposePicture(s.Plane(), cells.data(), pic);

  std::array<uint8_t, 8> y = Glyph('y');
  // The line crosses all eight columns of the cell, so this row is fully lit whatever the glyph
  // has there.
  y[4] = 0xFF;
  EXPECT_EQ(CellDots(pic, 13, 3), y);
  std::array<uint8_t, 8> a = Glyph('A');
  a[4] = 0xFF;
  EXPECT_EQ(CellDots(pic, 2, 10), a);
  EXPECT_EQ(CellDots(pic, 2, 11), Glyph('C'));
  // The last two arguments count from 0: 12, 2 is the cell at row 13, column 3. A glyph with a
  // line through it no longer counts as text, but the "C" written later does.
  EXPECT_FALSE(CellShowsText(s.Plane(), cells[(13 - 1) * kCols + 2], 12, 2));
  EXPECT_FALSE(CellShowsText(s.Plane(), cells[(2 - 1) * kCols + 9], 1, 9));
  EXPECT_TRUE(CellShowsText(s.Plane(), cells[(2 - 1) * kCols + 10], 1, 10));
  // A blank cell is never text, with or without drawing in it.
  EXPECT_FALSE(CellShowsText(s.Plane(), cells[(13 - 1) * kCols + 5], 12, 5));
  // The line at y 100 crosses the blank cell in row 13; this one in row 20 has no drawing at all.
  EXPECT_FALSE(CellShowsText(s.Plane(), cells[(20 - 1) * kCols + 5], 19, 5));
  ExpectShows(DecodeSixel(EncodeSixel(pic, kGraphicsWidth, kGraphicsHeight)), pic, 1);
}

TEST(SixelPicture, GlyphsOfTheCharactersTheScreensUse) {
  // Distinct letters and digits, a blank space, box corners that meet.
  EXPECT_NE(Glyph('O'), Glyph('0'));
  EXPECT_NE(Glyph('I'), Glyph('1'));
  EXPECT_EQ(Glyph(' '), (std::array<uint8_t, 8>{}));
  const std::array<uint8_t, 8> corner = Glyph(218);  // the top-left corner, single
  // With bit 0 at the left, 0xF8 is columns 3 to 7 and the 0x08 below is column 3, so the two arms
  // meet at row 3, column 3. Character 196 lights the same row 3 and joins on without a gap.
  EXPECT_EQ(corner[3], 0xF8) << "the line to the right";
  EXPECT_EQ(corner[7], 0x08) << "the line down";
  EXPECT_EQ(corner[0], 0x00);
  EXPECT_EQ(Glyph(196)[3], 0xFF) << "a horizontal line spans the cell";
  // 0x24 is columns 2 and 5, the two uprights. The inner one turns right at row 2 (0xE4) and the
  // outer one at row 5 (0xFC).
  EXPECT_EQ(Glyph(200), (std::array<uint8_t, 8>{0x24, 0x24, 0xE4, 0x04, 0x04, 0xFC, 0, 0}))
      << "the double bottom-left corner";
}

// `other` is what remains of the input once a complete answer is taken out. `partial` means the
// input ends where an answer could still be going on.
struct DaCase {
  const char* name;
  std::string input;
  bool answered, sixel, partial;
  std::string other;
};

class DeviceAttributesAnswer : public ::testing::TestWithParam<DaCase> {};

TEST_P(DeviceAttributesAnswer, Scans) {
  const DaCase& c = GetParam();
  const DeviceAttributes da = ScanDeviceAttributes(c.input);
  EXPECT_EQ(da.answered, c.answered);
  EXPECT_EQ(da.sixel, c.sixel);
  EXPECT_EQ(da.partial, c.partial);
  EXPECT_EQ(da.other, c.other);
}

// The first number is the terminal's class, so "?4;6c" reports no sixel, and 40 or 14 does not
// pass for 4. Just the first complete answer is removed; a second one stays in `other`, as do
// malformed and unfinished ones. A lone ESC may be a key or the start of an answer, so it is both
// partial and kept.
INSTANTIATE_TEST_SUITE_P(Answers, DeviceAttributesAnswer,
                         ::testing::Values(DaCase{"Vt340WithSixel", "\x1b[?63;1;2;4;6;9;15;22c", true, true, false, ""},
                                           DaCase{"SixelLast", "\x1b[?62;22;4c", true, true, false, ""},
                                           DaCase{"NoSixel", "\x1b[?1;2c", true, false, false, ""},
                                           DaCase{"FortyIsNotFour", "\x1b[?62;40;14c", true, false, false, ""},
                                           DaCase{"ClassFourIsNoAttribute", "\x1b[?4;6c", true, false, false, ""},
                                           DaCase{"KeysAroundTheAnswer", "ab\x1b[A\x1b[?62;4cq\x1b[?1;2c", true, true,
                                                  false, "ab\x1b[Aq\x1b[?1;2c"},
                                           DaCase{"Garbage", "\x1b[?6x;4c\x1b[?c9", false, false, false,
                                                  "\x1b[?6x;4c\x1b[?c9"},
                                           DaCase{"Unfinished", "x\x1b[?62;4", false, false, true, "x\x1b[?62;4"},
                                           DaCase{"LoneEsc", "\x1b", false, false, true, "\x1b"},
                                           DaCase{"NoAnswer", "", false, false, false, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Upper and lower case are both accepted. Null, empty and unknown values all give nullopt, which
// ChooseGraphics takes as no wish at all.
TEST(GraphicsChoice, TheVariableDecidesOnlyWithAKnownValue) {
  EXPECT_EQ(GraphicsOverride("sixel"), GraphicsKind::kSixel);
  EXPECT_EQ(GraphicsOverride("Braille"), GraphicsKind::kBraille);
  EXPECT_EQ(GraphicsOverride("blocks"), GraphicsKind::kHalfBlocks);
  EXPECT_EQ(GraphicsOverride("ASCII"), GraphicsKind::kAscii);
  EXPECT_EQ(GraphicsOverride(nullptr), std::nullopt);
  EXPECT_EQ(GraphicsOverride(""), std::nullopt);
  EXPECT_EQ(GraphicsOverride("vga"), std::nullopt);
}

struct ChoiceCase {
  const char* name;
  std::optional<GraphicsKind> forced;
  GraphicsAbility can;
  GraphicsKind chosen;
};

class GraphicsChoiceOf : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(GraphicsChoiceOf, TheBestTheTerminalShowsUnlessTheVariableSays) {
  EXPECT_EQ(ChooseGraphics(GetParam().forced, GetParam().can), GetParam().chosen);
}

// The flags stand for sixel, Braille and half blocks in that order, which is also the order of
// preference; ASCII needs no flag because it is what remains.
constexpr GraphicsAbility kEverything{true, true, true};
constexpr GraphicsAbility kUtf8{false, true, true};
constexpr GraphicsAbility kConsole{false, false, true};   // no Braille in its fonts
constexpr GraphicsAbility kNothing{false, false, false};  // ASCII, Latin-1

// A forced sixel is kept even where the terminal reports no ability, but a forced Braille on
// kConsole falls back to half blocks, the best that terminal can show.
INSTANTIATE_TEST_SUITE_P(
    Terminals, GraphicsChoiceOf,
    ::testing::Values(ChoiceCase{"SixelFirst", std::nullopt, kEverything, GraphicsKind::kSixel},
                      ChoiceCase{"BrailleInUtf8", std::nullopt, kUtf8, GraphicsKind::kBraille},
                      ChoiceCase{"HalfBlocksOnTheConsole", std::nullopt, kConsole, GraphicsKind::kHalfBlocks},
                      ChoiceCase{"AsciiWhereNothingElseShows", std::nullopt, kNothing, GraphicsKind::kAscii},
                      ChoiceCase{"ForcedBrailleOverSixel", GraphicsKind::kBraille, kEverything, GraphicsKind::kBraille},
                      ChoiceCase{"ForcedSixelAlways", GraphicsKind::kSixel, kNothing, GraphicsKind::kSixel},
                      ChoiceCase{"ForcedAscii", GraphicsKind::kAscii, kUtf8, GraphicsKind::kAscii},
                      ChoiceCase{"ForcedBlocksInUtf8", GraphicsKind::kHalfBlocks, kUtf8, GraphicsKind::kHalfBlocks},
                      ChoiceCase{"ForcedBrailleThatCannotShow", GraphicsKind::kBraille, kConsole,
                                 GraphicsKind::kHalfBlocks}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ncw
