#include "platform/screen.h"

#include <gtest/gtest.h>

#include "platform/display.h"
#include "support/rig.h"

namespace ncw {
namespace {

TEST(Screen, TextWrapsAndPrintedLinesScrollAboveTheKeyLine) {
  Screen s;
  s.PutText(1, 78, "ABCD");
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
  s.Color(7 + 24, 1);  // bright blinking grey on blue
  s.PutText(3, 5, "\x10\xdb\xc4");
  EXPECT_EQ(s.At(3, 5).attr, 0x80 | 0x10 | 0x0F);
  EXPECT_EQ(s.Utf8Row(3), "    ►█─");
  EXPECT_EQ(UnicodeToCp437(U'é'), 130);
  EXPECT_EQ(Cp437ToUnicode(250), U'·');
}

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
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
}

}  // namespace
}  // namespace ncw
