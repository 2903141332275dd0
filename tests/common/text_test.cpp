/*
 * Checks the conversions between numbers and text: free form, limited width, picture, text back to
 * number, and a double cut to a long. The tests mostly walk tables of input and expected result
 * and print the input on failure, so a new case is one more row. Expected strings are compared
 * exactly, including the blank that holds the sign's place when a number is not negative.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace ncw {
namespace {

// A value with a fraction is rounded to seven significant digits, so 9999999.6 carries over to
// 10000000, while whole numbers such as 12345678 keep every digit.
TEST(NumText, FollowsTheNumberForm) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {0, " 0"},
      {7, " 7"},
      {-3, "-3"},
      {1187, " 1187"},
      {100 / 120.0, " .8333333"},
      {0.83, " .83"},
      {-0.25, "-.25"},
      {1.5, " 1.5"},
      {2.0 / 3.0, " .6666667"},
      {123456.78, " 123456.8"},
      {9999999.6, " 10000000"},
      {12345678, " 12345678"},
      {0.00012345, " .00012345"},
      {1e-9, " .000000001"},
      {999999999999999, " 999999999999999"},
      {-100000, "-100000"},
      {1e15, " 1000000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumText(c.v), c.text) << c.v;
  EXPECT_EQ(NumItem(15), " 15 ");
  // Beyond the doubles: the largest one, never a crash.
  EXPECT_EQ(NumText(INFINITY), NumText(std::numeric_limits<double>::max()));
  EXPECT_EQ(NumText(-INFINITY)[0], '-');
  EXPECT_EQ(NumText(NAN), " 0");
}

// The width counts the sign column. 12345678 needs nine characters, so width 8 gives " 1.2E+07";
// at width 3 the one-digit form of 1e300 is returned although it is longer.
TEST(NumTextWithin, APowerOfTenOnlyWhereTheNumberIsTooLong) {
  struct Case {
    double v;
    size_t width;
    const char* text;
  } cases[] = {
      {1187, 5, " 1187"},        {123456.78, 9, " 123456.8"}, {123456.78, 8, " 123457"},  // %G drops the point before a power of ten is needed
      {12345678, 8, " 1.2E+07"}, {-12345678, 8, "-1.2E+07"},  {1e20, 12, " 1E+20"},      {-1e29, 12, "-1E+29"},
      {1.5e21, 7, " 2E+21"},     {1.5e21, 8, " 1.5E+21"},     {1e300, 3, " 1E+300"},  // one digit when none fits
      {INFINITY, 7, " 2E+308"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumTextWithin(c.v, c.width), c.text) << c.v << " in " << c.width;
}

TEST(Using, FormatsAPicture) {
  EXPECT_EQ(Using("####.#", 4 / 120.0), "   0.0");
  EXPECT_EQ(Using("####.#", 1187 / 120.0), "   9.9");
  EXPECT_EQ(Using("####.#", 16500 / 120.0), " 137.5");
  // A value too wide for the six-column picture is written in full behind a percent sign, not cut.
  EXPECT_EQ(Using("####.#", 123456.0), "%123456.0");
}

// Blanks between digits are skipped, a second point ends the number, and an E without digits after
// it is ignored.
TEST(Val, TakesTheLeadingNumericPart) {
  struct Case {
    const char* text;
    double v;
  } cases[] = {{"150", 150},   {"1.5", 1.5}, {"  -12.5X", -12.5}, {"", 0},   {"ABC", 0},
               {"1.5.3", 1.5}, {"1 2", 12},  {"2E2", 200},        {"3E", 3}, {".5", 0.5}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(Val(c.text), c.v) << c.text;
}

// Short numbers are worked out from their digits: the result must be the
// correctly rounded double that strtod gives for the same text.
TEST(Val, ShortNumbersAreExactlyTheDecimalConversion) {
  // The fixed seed repeats the same texts on every run, so a failure can be reproduced.
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    std::string text = (random() % 2) ? "-" : "";
    // At most 8 + 6 = 14 digits, which as a whole number stay below 2^53 and so fit a double
    // exactly.
    const int before = static_cast<int>(random() % 9), after = static_cast<int>(random() % 7);
    for (int d = 0; d < before; ++d) text += static_cast<char>('0' + random() % 10);
    text += '.';
    for (int d = 0; d < after; ++d) text += static_cast<char>('0' + random() % 10);
    // A point without digits is no number to compare.
    if (before + after == 0) continue;
    ASSERT_EQ(Val(text), std::strtod(text.c_str(), nullptr)) << text;
  }
  for (const char* text : {"0.1", "123456789012345", "1234567890123456789", ".0000000000000000000000001", "-0"})
    EXPECT_EQ(Val(text), std::strtod(text, nullptr)) << text;
}

TEST(Val, TooLargeATextGivesTheLargestDouble) {
  const double most = std::numeric_limits<double>::max();
  EXPECT_EQ(Val("1E400"), most);
  EXPECT_EQ(Val(std::string(400, '9')), most);
  EXPECT_EQ(Val("-" + std::string(400, '9') + ".5"), -most);
  EXPECT_EQ(Val(std::string(100, '0') + "12.5"), 12.5);  // a long text with a short value
}

// Converting NaN or an out-of-range double to long is undefined in C++, hence the limits and the
// zero. The fraction is cut toward zero: -3.9 gives -3. 1e20 exceeds even a 64-bit long.
TEST(ClampToLong, WholePartWithinTheRangeOfLong) {
  struct Case {
    double v;
    long whole;
  } cases[] = {{3.9, 3},
               {-3.9, -3},
               {0, 0},
               {1e20, std::numeric_limits<long>::max()},
               {-1e20, std::numeric_limits<long>::min()},
               {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const auto& c : cases) EXPECT_EQ(ClampToLong(c.v), c.whole) << c.v;
}

}  // namespace
}  // namespace ncw
