// The rules of a line that both senders keep: suppressed sections, the
// flow-control bytes from the far end, continued blocks.
#include "tapeio/line.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace ncw {
namespace {

std::string Text(std::initializer_list<int> chars) {
  std::string s;
  for (int c : chars) s += static_cast<char>(c);
  return s;
}

// The characters of a text that the switch leaves out, as a mask.
std::string LeftOutMask(std::string_view text, PunchControls controls) {
  // One state runs through the whole text, since a section opened by one character has to last
  // until a later one closes it.
  SendState state;
  std::string mask;
  for (char c : text) mask += LeftOut(state, static_cast<uint8_t>(c), controls) ? '-' : 'x';
  return mask;
}

// 220 opens a section and 218 closes it; 20 and 18 do the same only under StoredAndReal. The
// bounding characters are left out too, so five characters give x---x.
TEST(LeftOut, RealControlCharactersBoundASectionOnlyWhenAsked) {
  const std::string stored = "A" + Text({220}) + "B" + Text({218}) + "C";
  const std::string real = "A" + Text({20}) + "B" + Text({18}) + "C";
  EXPECT_EQ(LeftOutMask(stored, PunchControls::Stored), "x---x");
  EXPECT_EQ(LeftOutMask(stored, PunchControls::StoredAndReal), "x---x");
  EXPECT_EQ(LeftOutMask(real, PunchControls::Stored), "xxxxx");
  EXPECT_EQ(LeftOutMask(real, PunchControls::StoredAndReal), "x---x");
  // The two forms mix: a real 20 is closed by a stored 218.
  EXPECT_EQ(LeftOutMask(Text({20}) + "B" + Text({218}) + "C", PunchControls::StoredAndReal), "---x");
}

// The second byte of each pair is the first with bit 7 set: 19 + 128 = 147, 17 + 128 = 145. 18 and
// 146 lie between them and must signal nothing.
TEST(FlowSignal, Dc3StopsAndDc1GoesOnWithOrWithoutBit7) {
  struct Case {
    int byte;
    FlowSignal signal;
  };
  for (const Case c : {Case{19, FlowSignal::Xoff},
                       {147, FlowSignal::Xoff},
                       {17, FlowSignal::Xon},
                       {145, FlowSignal::Xon},
                       {18, FlowSignal::None},
                       {146, FlowSignal::None},
                       {'A', FlowSignal::None},
                       {0, FlowSignal::None},
                       {255, FlowSignal::None}}) {
    EXPECT_EQ(FlowSignalOf(static_cast<uint8_t>(c.byte)), c.signal) << c.byte;
  }
}

// One call removes at most one mark, so a block ending in two keeps the first; a mark inside the
// block stays.
TEST(CutContinuation, OnlyAContinuationMarkAtTheEndIsCut) {
  struct Case {
    std::string block;
    std::string sent;
    bool goesOn;
  };
  for (const Case& c : {Case{"N10 X1\x16", "N10 X1", true},
                        {"\x16", "", true},
                        {"N10 X1", "N10 X1", false},
                        {"", "", false},
                        {"N10\x16X1", "N10\x16X1", false},
                        {"N10\x16\x16", "N10\x16", true}}) {
    // CutContinuation shortens its argument in place, so it gets a copy, and both the result and
    // the remaining text are checked.
    std::string block = c.block;
    EXPECT_EQ(CutContinuation(block), c.goesOn) << c.block;
    EXPECT_EQ(block, c.sent) << c.block;
  }
}

}  // namespace
}  // namespace ncw
