/*
 * Drives a Screen in memory and reads back its cells, attributes and pixels, with no terminal
 * involved. Text is addressed as row and column from 1 on 25 rows of 80, pixels as x and y from 0
 * on a 640 x 200 plane, so one character cell covers 8 x 8 pixels. The text tests cover scrolling,
 * character mapping and the key line, then how text and plane share the picture, also when written
 * as PNG. The drawing tests collect the lit pixels into a set, so a stray dot fails as surely as a
 * missing one.
 */
#include "platform/screen.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "platform/display.h"
#include "support/rig.h"

namespace ncw {
namespace {

TEST(Screen, TextWrapsAndPrintedLinesScrollAboveTheKeyLine) {
  Screen s;
  s.PutText(1, 78, "ABCD");
  // A, B and C fill columns 78 to 80 of row 1, and D goes on at row 2, column 1.
  EXPECT_EQ(s.Text(1, 78, 3), "ABC");
  EXPECT_EQ(s.Text(2, 1, 1), "D");
  s.Cls();
  s.PutText(25, 1, "KEYS");
  s.Locate(1, 1);
  for (int i = 1; i <= 26; ++i) s.PrintLine("LINE " + std::to_string(i));
  EXPECT_EQ(s.Text(23, 1, 7), "LINE 26");
  EXPECT_EQ(s.Text(1, 1, 6), "LINE 4");
  EXPECT_EQ(s.Text(25, 1, 4), "KEYS");
  EXPECT_EQ(s.CursorRow(), 24);
}

TEST(Screen, AttributesAndTheCharacterSet) {
  Screen s;
  // 31 is 16 for blinking plus colour 15. In the attribute byte blinking becomes 0x80, background
  // 1 becomes 0x10 and the foreground fills the low four bits.
  s.Color(7 + 24, 1);  // bright blinking grey on blue
  s.PutText(3, 5, "\x10\xdb\xc4");
  EXPECT_EQ(s.At(3, 5).attr, 0x80 | 0x10 | 0x0F);
  // Columns 1 to 4 come out as blanks, while the blanks after the last character are dropped.
  EXPECT_EQ(s.Utf8Row(3), "    ►█─");
  EXPECT_EQ(UnicodeToCp437(U'é'), 130);
  EXPECT_EQ(Cp437ToUnicode(250), U'·');
}

// Every PC character has a stand-in a terminal can show: printable ASCII,
// and for the lines and corners, single or double, the line-drawing set's.
TEST(Screen, EveryPcCharacterHasAnAsciiStandIn) {
  for (int b = 0; b < 256; ++b) {
    const PcStandIn in = Cp437StandIn(static_cast<uint8_t>(b));
    EXPECT_TRUE(in.ascii >= 32 && in.ascii < 127) << b;
    if (b >= 32 && b < 127) {
      EXPECT_EQ(in.ascii, static_cast<char>(b));
    }
    if (in.acs) {
      EXPECT_NE(std::string("`afgjklmnqtuvwxyz{}~+,-.0").find(in.acs), std::string::npos) << b;
    }
  }
  struct Expected {
    uint8_t ch;
    char acs, ascii;
  };
  for (const Expected& e :
       {Expected{196, 'q', '-'}, Expected{205, 'q', '='}, Expected{179, 'x', '|'}, Expected{218, 'l', '+'},
        Expected{201, 'l', '+'}, Expected{217, 'j', '+'}, Expected{197, 'n', '+'}, Expected{4, '`', '*'},
        Expected{16, '+', '>'}, Expected{25, '.', 'v'}, Expected{248, 'f', 'o'}, Expected{130, 0, 'e'},
        Expected{219, '0', '#'}, Expected{223, 0, '"'}, Expected{14, 0, '#'}}) {
    EXPECT_EQ(Cp437StandIn(e.ch).acs, e.acs) << int(e.ch);
    EXPECT_EQ(Cp437StandIn(e.ch).ascii, e.ascii) << int(e.ch);
  }
}

// Each label takes 8 columns, its number first, so label 10 starts at 1 + 9 * 8 = 73 and shows its
// number as 0.
TEST(Screen, KeyLabelLineShowsNumbersAndReverseLabels) {
  Screen s;
  s.SetKeyLabel(1, "INSERT");
  s.SetKeyLabel(10, " MENU ");
  s.ShowKeyLabels(true);
  EXPECT_EQ(s.Text(25, 1, 8), "1INSERT ");
  EXPECT_EQ(s.Text(25, 73, 7), "0 MENU ");
  EXPECT_EQ(s.At(25, 2).attr, 0x70);
  s.Cls();
  EXPECT_EQ(s.Text(25, 1, 7), "1INSERT") << "clearing keeps the label line";
}

TEST(Screen, GraphicsPlaneIsWrittenAsPng) {
  Screen s;
  s.SetGraphicsMode(true);
  for (int x = 0; x < 640; ++x) s.SetPixel(x, 100, true);
  EXPECT_TRUE(s.Pixel(320, 100));
  EXPECT_FALSE(s.Pixel(320, 101));
  test::TempDir dir;
  ASSERT_EQ(WritePlanePng(s, (dir / "plane.png").string()), 0);
  std::string png = test::ReadHostFile(dir / "plane.png");
  // Checked before the substr below, which throws if the file is empty. A PNG signature is 8 bytes
  // long, with the letters PNG in bytes 1 to 3.
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
}

// A character written in graphics mode takes its whole 8 x 8 cell, a blank
// too: what was drawn under it goes; drawing afterwards shows again.
TEST(Screen, TextInGraphicsModeTakesItsWholeCell) {
  Screen s;
  s.SetGraphicsMode(true);
  for (int x = 0; x < 640; ++x) s.SetPixel(x, 10, true);  // through text row 2
  s.PutText(2, 32, " TEST ");
  // Columns 32 to 37 cover x = 248 to 295. The line must survive right up to both edges, at 247
  // and 296.
  for (int x = 31 * 8; x < 37 * 8; ++x) EXPECT_FALSE(s.Pixel(x, 10)) << x;
  EXPECT_TRUE(s.Pixel(31 * 8 - 1, 10));
  EXPECT_TRUE(s.Pixel(37 * 8, 10));
  s.SetPixel(31 * 8 + 3, 10, true);
  EXPECT_TRUE(s.Pixel(31 * 8 + 3, 10));
  // Text mode keeps the plane as it is.
  Screen text;
  text.SetPixel(5, 5, true);
  text.PutText(1, 1, " ");
  EXPECT_TRUE(text.Pixel(5, 5));
}

// The picture holds the text as the screen shows it.
TEST(Screen, ThePngShowsTheTextOverThePlane) {
  Screen s;
  s.SetGraphicsMode(true);
  for (int x = 0; x < 640; ++x) s.SetPixel(x, 10, true);
  s.PutText(2, 1, "\xdb ");  // a full block, then a blank
  test::TempDir dir;
  const std::string file = (dir / "text.png").string();
  ASSERT_EQ(WritePlanePng(s, file), 0);
  png_image image{};
  // libpng needs the version set before the read begins. The format is set after the header is
  // read but before PNG_IMAGE_SIZE, which works out the buffer size from it.
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str()));
  image.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> grey(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr));
  ASSERT_EQ(image.width, 640u);
  auto lit = [&](int x, int y) { return grey[static_cast<size_t>(y) * 640 + x] > 127; };
  // This point is off the line at y = 10, so just the block can light it. The next one is on the
  // line, so it is dark only if the blank covers it.
  EXPECT_TRUE(lit(3, 12));    // the block's dots
  EXPECT_FALSE(lit(12, 10));  // the blank's cell is dark
  EXPECT_TRUE(lit(20, 10));   // the line beyond
}

}  // namespace
}  // namespace ncw

namespace ncw {
namespace {

// The set pixels of the plane as (x, y) pairs.
std::set<std::pair<int, int>> SetPixels(const Screen& s) {
  std::set<std::pair<int, int>> out;
  for (int y = 0; y < kGraphicsHeight; ++y)
    for (int x = 0; x < kGraphicsWidth; ++x)
      if (s.Pixel(x, y)) out.insert({x, y});
  return out;
}

Screen GraphicsScreen() {
  Screen s;
  s.SetGraphicsMode(true);
  return s;
}

TEST(ScreenDrawing, LinesSetTheNearestPixelsFromEitherEnd) {
  struct Case {
    int x0, y0, x1, y1;
    std::set<std::pair<int, int>> want;
  };
  const Case cases[] = {
      {10, 5, 13, 5, {{10, 5}, {11, 5}, {12, 5}, {13, 5}}},
      {7, 3, 7, 6, {{7, 3}, {7, 4}, {7, 5}, {7, 6}}},
      {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},  // halves round up
      {0, 0, 6, -2, {{0, 0}, {1, 0}, {2, -1}, {3, -1}, {4, -1}, {5, -2}, {6, -2}}},
      {50, 60, 50, 60, {{50, 60}}},
  };
  for (const Case& c : cases) {
    std::set<std::pair<int, int>> want;
    // The table lists the whole line, including points above the plane; those can never be read
    // back, so they are dropped. The line to (6,-2) keeps just (0,0) and (1,0).
    for (auto [x, y] : c.want)
      if (x >= 0 && y >= 0) want.insert({x, y});
    // A separate screen for each direction keeps one from filling in dots the other missed.
    Screen forward = GraphicsScreen(), backward = GraphicsScreen();
    forward.Line(c.x0, c.y0, c.x1, c.y1);
    backward.Line(c.x1, c.y1, c.x0, c.y0);
    EXPECT_EQ(SetPixels(forward), want) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
    EXPECT_EQ(SetPixels(backward), want) << "drawn from the other end";
  }
  // A line rubs out with the background colour.
  Screen s = GraphicsScreen();
  s.Line(0, 0, 30, 9);
  uint64_t before = s.Version();
  // Rubbing out from the other end leaves nothing only if both directions choose the same pixels.
  // The version must rise here too, since erasing changes the picture.
  s.Line(30, 9, 0, 0, false);
  EXPECT_TRUE(SetPixels(s).empty());
  EXPECT_GT(s.Version(), before);
}

TEST(ScreenDrawing, LinesAreClippedAtThePlaneEdges) {
  Screen s = GraphicsScreen();
  s.Line(-100, 100, 1000, 100);
  EXPECT_EQ(SetPixels(s).size(), 640u);
  s.Cls();
  // The ends lie 4,000,000,000 apart, more than a 32-bit int holds, so the clipping needs wider
  // arithmetic.
  s.Line(-2000000000, -2000000000, 2000000000, 2000000000);  // through (0,0) .. (199,199)
  auto px = SetPixels(s);
  EXPECT_EQ(px.size(), 200u);
  EXPECT_TRUE(px.count({0, 0}) && px.count({199, 199}));
  s.Cls();
  // These three pass left of, right of and just below the plane; y = 200 is the first row outside
  // it.
  s.Line(-50, -10, -1, 300);
  s.Line(700, 0, 900, 199);
  s.Line(0, 200, 639, 250);
  EXPECT_TRUE(SetPixels(s).empty());
}

TEST(ScreenDrawing, BoxIsTheOutlineOfTheRectangle) {
  Screen s = GraphicsScreen();
  s.Box(20, 15, 10, 10);  // corners in any order
  auto px = SetPixels(s);
  // The top and bottom have 11 dots each, and the two sides add the 4 rows between them, so
  // corners count once.
  EXPECT_EQ(px.size(), 2u * 11 + 2u * 4);
  for (auto [x, y] : px) EXPECT_TRUE(x == 10 || x == 20 || y == 10 || y == 15) << x << "," << y;
  EXPECT_TRUE(px.count({10, 10}) && px.count({20, 15}) && px.count({10, 15}) && px.count({20, 10}));
  s.Cls();
  s.Box(630, 190, 700, 260);  // only the two sides on the plane
  px = SetPixels(s);
  // The top side keeps x = 630 to 639, and the left side adds y = 191 to 199.
  EXPECT_EQ(px.size(), 10u + 9u);
  EXPECT_TRUE(px.count({639, 190}) && px.count({630, 199}));
}

TEST(ScreenDrawing, CirclesAreSymmetricOutlinesOfTheirAspect) {
  struct Case {
    int radius;
    double aspect;
    int rx, ry;  // half width and half height in pixels
  };
  // With an aspect up to 1 the radius is the half width and the aspect shrinks the height; above 1
  // it is the half height and the width shrinks, so 12 at 2.0 gives 6 by 12.
  const Case cases[] = {{10, Screen::kRoundAspect, 10, 4},
                        {6, 1.0, 6, 6},
                        {12, 2.0, 6, 12},
                        {4, Screen::kRoundAspect, 4, 2},
                        {0, 1.0, 0, 0}};
  const int cx = 100, cy = 100;
  for (const Case& c : cases) {
    Screen s = GraphicsScreen();
    s.Circle(cx, cy, c.radius, c.aspect);
    auto px = SetPixels(s);
    ASSERT_FALSE(px.empty()) << c.radius;
    EXPECT_TRUE(px.count({cx + c.rx, cy}) && px.count({cx - c.rx, cy})) << c.radius;
    EXPECT_TRUE(px.count({cx, cy + c.ry}) && px.count({cx, cy - c.ry})) << c.radius;
    if (c.radius > 0) {
      EXPECT_FALSE(px.count({cx, cy})) << "an outline, not a disc";
    }
    for (auto [x, y] : px) {
      EXPECT_TRUE(px.count({2 * cx - x, y}) && px.count({x, 2 * cy - y})) << x << "," << y;
      EXPECT_LE(std::abs(x - cx), c.rx);
      EXPECT_LE(std::abs(y - cy), c.ry);
      // A radius of 0 would divide by zero below.
      if (c.rx > 0 && c.ry > 0) {
        // Every dot lies on the ellipse to within about a pixel.
        double dx = x - cx, dy = y - cy;
        double rho = std::sqrt(dx * dx / (c.rx * c.rx) + dy * dy / (c.ry * c.ry));
        // The tolerance is about one pixel on the vertical half axis: 0.26 when ry is 4.
        EXPECT_NEAR(rho, 1.0, 1.0 / c.ry + 0.01) << x << "," << y;
      }
    }
    // Every column across the circle has a dot: the outline has no gaps.
    for (int x = cx - c.rx; x <= cx + c.rx; ++x) {
      bool any = false;
      for (int y = cy - c.ry; y <= cy + c.ry; ++y) any = any || px.count({x, y});
      EXPECT_TRUE(any) << "column " << x;
    }
    s.Circle(cx, cy, c.radius, c.aspect, false);
    EXPECT_TRUE(SetPixels(s).empty()) << "drawn again in the background colour";
  }
}

TEST(ScreenDrawing, CirclesAreClippedAtThePlaneEdges) {
  Screen s = GraphicsScreen();
  s.Circle(0, 0, 20, 1.0);
  auto px = SetPixels(s);
  EXPECT_TRUE(px.count({20, 0}) && px.count({0, 20}));
  // Rounding to whole pixels may put a dot slightly outside radius 20, so one extra pixel is
  // allowed.
  for (auto [x, y] : px) EXPECT_LE(x * x + y * y, 21 * 21);
  s.Cls();
  s.Circle(639, 199, 30);
  // This circle reaches no further right than x = -70, and the next lies far below the plane. Had
  // either left a dot, its x would be below 600.
  s.Circle(-100, 50, 30);
  s.Circle(320, 5000, 30);
  px = SetPixels(s);
  EXPECT_TRUE(px.count({609, 199}));
  for (auto [x, y] : px) EXPECT_GE(x, 600);
}

}  // namespace
}  // namespace ncw
