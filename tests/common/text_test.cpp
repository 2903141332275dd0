#include "common/text.h"

#include <gtest/gtest.h>

namespace ncw {
namespace {

TEST(NumText, FollowsTheNumberForm) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {0, " 0"},           {7, " 7"},           {-3, "-3"},           {1187, " 1187"},
      {100 / 120.0, " .8333333"}, {0.83, " .83"}, {-0.25, "-.25"},     {1.5, " 1.5"},
      {2.0 / 3.0, " .6666667"},   {123456.78, " 123456.8"},            {9999999.6, " 10000000"},
      {12345678, " 12345678"},    {0.00012345, " .00012345"},          {1e-9, " .000000001"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumText(c.v), c.text) << c.v;
  EXPECT_EQ(NumItem(15), " 15 ");
}

TEST(Using, FormatsAPicture) {
  EXPECT_EQ(Using("####.#", 4 / 120.0), "   0.0");
  EXPECT_EQ(Using("####.#", 1187 / 120.0), "   9.9");
  EXPECT_EQ(Using("####.#", 16500 / 120.0), " 137.5");
  EXPECT_EQ(Using("####.#", 123456.0), "%123456.0");
}

TEST(Val, TakesTheLeadingNumericPart) {
  struct Case {
    const char* text;
    double v;
  } cases[] = {{"150", 150}, {"1.5", 1.5}, {"  -12.5X", -12.5}, {"", 0}, {"ABC", 0},
               {"1.5.3", 1.5}, {"1 2", 12}, {"2E2", 200}, {"3E", 3}, {".5", 0.5}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(Val(c.text), c.v) << c.text;
}

}  // namespace
}  // namespace ncw
