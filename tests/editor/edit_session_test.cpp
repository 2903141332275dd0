// The parts of the edit state on their own: the buffer keeps its end slot
// empty and its character count right through every change, the window's
// last shown block follows the end and the window, the marks follow the
// blocks, and the undo record of an Oops leaves nothing to undo.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "editor/edit_session.h"

namespace ncw::test {
namespace {

using Blocks = std::vector<std::string>;

// Every slot from the end slot on is empty, and the count is the sum of
// (length + 1) over the blocks.
void ExpectBufferHolds(const EditBuffer& b) {
  // The header in slot 0 is left out of the sum: for G1 X1, G2 and M30 it is 6 + 3 + 4 = 13.
  long sum = 0;
  for (const std::string& block : b.Blocks()) sum += static_cast<long>(block.size()) + 1;
  EXPECT_EQ(b.Characters(), sum);
  for (int i = b.End(); i < kEditSlots; ++i) ASSERT_TRUE(b[i].empty()) << i;
}

// Each Put asks End() anew, so the blocks land in slots 1, 2, 3 and so on behind the header in
// slot 0; three blocks leave the end slot at 4.
EditBuffer Holding(const Blocks& blocks) {
  EditBuffer b;
  b.Put(0, ": 0001 (HEADER)");
  for (const std::string& block : blocks) b.Put(b.End(), block);
  return b;
}

struct BufferCase {
  const char* what;
  std::function<void(EditBuffer&)> change;
  Blocks expected;
};

// GoogleTest finds this by argument lookup and prints the case's name in a failure in place of the
// raw bytes of the struct.
void PrintTo(const BufferCase& c, std::ostream* os) { *os << c.what; }

class BufferTest : public ::testing::TestWithParam<BufferCase> {};

TEST_P(BufferTest, KeepsTheEndSlotEmptyAndTheCount) {
  EditBuffer b = Holding({"G1 X1", "G2", "M30"});
  GetParam().change(b);
  EXPECT_EQ(b.Blocks(), GetParam().expected);
  EXPECT_EQ(b[0], ": 0001 (HEADER)");
  ExpectBufferHolds(b);
}

// The end slot is 4 at the start, so Put(4) appends while Put(5) would leave a gap and is refused.
// Open(2, 2) moves G2 to slot 4 and M30 to 5, which brings the count from 13 to 15, since an empty
// block still costs 1. Remove(3, 5) reaches past the end and takes just M30.
INSTANTIATE_TEST_SUITE_P(
    Changes, BufferTest,
    ::testing::Values(
        BufferCase{"PutOnTheEndSlotAppends", [](EditBuffer& b) { b.Put(b.End(), "N9"); }, {"G1 X1", "G2", "M30", "N9"}},
        BufferCase{"PutReplaces", [](EditBuffer& b) { b.Put(2, "G02 X5"); }, {"G1 X1", "G02 X5", "M30"}},
        BufferCase{"PutPastTheEndIsRefused",
                   [](EditBuffer& b) { EXPECT_FALSE(b.Put(b.End() + 1, "X")); },
                   {"G1 X1", "G2", "M30"}},
        BufferCase{"EditChangesInPlace",
                   [](EditBuffer& b) { b.Edit(1, [](std::string& t) { t += " Y2"; }); },
                   {"G1 X1 Y2", "G2", "M30"}},
        BufferCase{"EditLeavesTheEndSlot",
                   [](EditBuffer& b) { b.Edit(b.End(), [](std::string& t) { t = "X"; }); },
                   {"G1 X1", "G2", "M30"}},
        BufferCase{"OpenMakesEmptyBlocks",
                   [](EditBuffer& b) { EXPECT_TRUE(b.Open(2, 2)); },
                   {"G1 X1", "", "", "G2", "M30"}},
        BufferCase{"OpenOfNoSlotsKeepsTheBlocks",
                   [](EditBuffer& b) { EXPECT_TRUE(b.Open(1, 0)); },
                   {"G1 X1", "G2", "M30"}},
        BufferCase{"RemoveClosesUp",
                   [](EditBuffer& b) {
                     EXPECT_EQ(b.Remove(1, 2), (Blocks{"G1 X1", "G2"}));
                   },
                   {"M30"}},
        BufferCase{"RemoveStopsAtTheEndSlot",
                   [](EditBuffer& b) { EXPECT_EQ(b.Remove(3, 5), Blocks{"M30"}); },
                   {"G1 X1", "G2"}},
        BufferCase{"DropFromCutsTheBlocksAfter", [](EditBuffer& b) { b.DropFrom(2); }, {"G1 X1"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(EditBufferTest, TheEndSlotNeverLeavesTheBuffer) {
  // The loop stops with one slot free, the last one, which is the end slot. Filling it or opening
  // a slot would leave no empty slot behind the blocks, so both calls must fail.
  EditBuffer b;
  while (b.End() < kEditSlots - 1) ASSERT_TRUE(b.Put(b.End(), "X"));
  EXPECT_FALSE(b.Put(b.End(), "Y"));
  EXPECT_FALSE(b.Open(1, 1));
  EXPECT_EQ(b.End(), kEditSlots - 1);
  EXPECT_EQ(b[1], "X");
  ExpectBufferHolds(b);
}

struct ShownCase {
  int top;
  int end;
  int lastShown;
};

class LastShownTest : public ::testing::TestWithParam<ShownCase> {};

// A window shows 18 slots, top to top + 17, on rows 1 to 18; with top 34 and end 300, slot 51 is
// on row 18. RowOf gives 0 for a slot beyond the last shown one.
TEST_P(LastShownTest, IsTheEndOrTheBottomWhicheverComesFirst) {
  const ShownCase& sc = GetParam();
  EditWindow w;
  w.top = sc.top;
  EXPECT_EQ(w.Bottom(), sc.top + kWindowStep);
  EXPECT_EQ(w.LastShown(sc.end), sc.lastShown);
  EXPECT_EQ(w.RowOf(sc.lastShown, sc.end), sc.lastShown - sc.top + 1);
  EXPECT_EQ(w.RowOf(sc.lastShown + 1, sc.end), 0);
}

INSTANTIATE_TEST_SUITE_P(Windows, LastShownTest,
                         ::testing::Values(ShownCase{0, 1, 1}, ShownCase{0, 17, 17}, ShownCase{0, 40, 17},
                                           ShownCase{17, 20, 20}, ShownCase{34, 300, 51}));

TEST(EditWindowTest, PlaceKeepsTheCursorOnTheProgramAndInTheWindow) {
  EditWindow w;
  w.current = 60;
  w.Place(40);  // past the end: onto the end slot, in the window of 34
  EXPECT_EQ(w.current, 40);
  EXPECT_EQ(w.top, 34);
  w.current = 35;
  w.Place(40);  // shown already: the window stays
  EXPECT_EQ(w.top, 34);
  w.current = 20;
  w.Place(40);
  EXPECT_EQ(w.top, 17);
}

TEST(MarksTest, FollowTheBlocks) {
  MarksAndModes m;
  m.mark1 = 9;
  // The marks may stand in either order; Paragraph sorts them into 4 to 9.
  m.mark2 = 4;
  EXPECT_EQ(m.Paragraph()->first, 4);
  EXPECT_EQ(m.Paragraph()->last, 9);
  m.ShiftAfter(5, 3);  // three slots opened after block 5
  EXPECT_EQ(m.mark1, 12);
  EXPECT_EQ(m.mark2, 4);
  // Mark 1 at 12 is past 10 and goes to 0, which means not set; the one mark left makes a
  // paragraph of a single block.
  m.DropPast(10);
  EXPECT_EQ(m.mark1, 0);
  EXPECT_EQ(m.Paragraph()->first, 4);
  EXPECT_EQ(m.Paragraph()->last, 4);
  m.mark2 = 0;
  EXPECT_FALSE(m.Paragraph());
}

TEST(UndoRecordTest, AReplaceStoredByOopsLeavesNothingToUndo) {
  UndoRecord u;
  u.Replacing(3, "G1");
  EXPECT_EQ(u.step, UndoStep::BlockReplaced);
  EXPECT_EQ(u.Take().text, "G1");
  EXPECT_EQ(u.step, UndoStep::None);
  // While an Oops is being applied, the text it stores passes through Replacing as well. The
  // record then ends at None and not at BlockReplaced, so a second Oops has nothing to take.
  u.step = UndoStep::Applying;
  u.Replacing(3, "G2");
  EXPECT_EQ(u.step, UndoStep::None);
}

}  // namespace
}  // namespace ncw::test
