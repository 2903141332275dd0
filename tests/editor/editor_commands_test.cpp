// The editor commands on F1-F8 in scripted sessions: insert and delete with
// Oops, marks and paragraphs, scan (search, replace, blank insertion),
// subprograms, renumbering, the mode labels, and how little of the screen the
// commands without a redraw rewrite. After every session the character count
// must equal the sum of (length + 1) over the program's blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

#include "common/text.h"
#include "editor/edit_buffer.h"
#include "editor_rig.h"
#include "support/case_names.h"

namespace ncw::test {
namespace {

using keys::F;
using Blocks = std::vector<std::string>;

const char kMark = static_cast<char>(kContinuationMark);
const Key kDown = Key::Ext(keys::kDown);
const Key kUp = Key::Ext(keys::kUp);

// Each test first queues keys on the rig and then calls Session, which plays them. A Check runs at
// its place among the keys, so it sees the screen and `s` as the keys before it left them; the
// expectations after Session see the final state.
class CommandsTest : public EditorRig {
 protected:
  // PROG0012 with these blocks is loaded straight into the editor (no
  // browser); the session's state stays for the test to look at.
  Rig::End Session(const Blocks& blocks) {
    Program("0012", "", blocks);
    return rig.Run([this](Platform& p) {
      s.programNumber = "0012";
      if (LoadIntoEditor(p, s, config)) RunEditor(p, s, config);
    });
  }
  // From block 1 down to `block` (the cursor starts on block 1).
  void Down(int times) {
    for (int i = 0; i < times; ++i) rig.keys.Press(kDown);
  }
  // Straight to a block far down: the window starts there.
  void Jump(int block) {
    rig.keys.Type(std::to_string(block));
    rig.keys.Press(Key::Ext(keys::kCtrlPgDn));
  }
  // Without arguments the name reads the buffer; the overload from EditorRig stores a program
  // file. Declaring this one hides the inherited one, so the using declaration below has to bring
  // it back.
  Blocks Program() const { return s.buffer.Blocks(); }
  // The count is the sum of (length + 1) over the blocks, and every slot from
  // the end slot on is empty.
  void ExpectCountHolds() const {
    long sum = 0;
    for (const std::string& b : Program()) sum += static_cast<long>(b.size()) + 1;
    EXPECT_EQ(s.buffer.Characters(), sum);
    for (int i = s.buffer.End(); i < kEditSlots; ++i) ASSERT_TRUE(s.buffer[i].empty()) << i;
  }
  void CheckCount() {
    rig.keys.Check([this] { ExpectCountHolds(); });
  }
  // The label field is ten columns wide and shorter labels are padded, so a field of ten blanks
  // means that no mode is on.
  std::string ModeLabel() const { return rig.At(20, 3, 10); }

  using EditorRig::Program;
  EditSession s;
};

// --- Insert -------------------------------------------------------------------

struct InsertCase {
  const char* what;
  Blocks blocks;
  int block;  // where the cursor goes (from block 1)
  Blocks expected;
  int current;
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class InsertTest : public CommandsTest, public ::testing::WithParamInterface<InsertCase> {};

TEST_P(InsertTest, PutsTheEntryInAndKeepsItCurrent) {
  const InsertCase& ic = GetParam();
  Down(ic.block - 1);
  rig.keys.Type("X");
  rig.keys.Press(F(1));
  EXPECT_EQ(Session(ic.blocks), Rig::End::ScriptEnded);
  EXPECT_EQ(Program(), ic.expected);
  EXPECT_EQ(s.window.current, ic.current);
  // The header is on row 1 while the window starts at slot 0, so block n is on row n + 1.
  EXPECT_EQ(PointerRow(), ic.current + 1);
  EXPECT_TRUE(rig.Row(25).starts_with("1Insert"));  // the key bar is back
  ExpectCountHolds();
}

// With A and B the end slot is 3, so the entry becomes block 3. An empty block is filled only when
// it is the last one; in the middle of the program it moves down a slot, so A, empty, C turns into
// A, X, empty, C.
INSTANTIATE_TEST_SUITE_P(
    Places, InsertTest,
    ::testing::Values(InsertCase{"EndSlotAppends", {"A", "B"}, 3, {"A", "B", "X"}, 3},
                      InsertCase{"EmptyLastBlockIsFilled", {"A", ""}, 2, {"A", "X"}, 2},
                      InsertCase{"NonEmptyBlockGetsItAfter", {"A", "B", "C"}, 2, {"A", "B", "X", "C"}, 3},
                      InsertCase{"EmptyBlockStaysAfterIt", {"A", "", "C"}, 2, {"A", "X", "", "C"}, 2}),
    [](const auto& info) { return std::string(info.param.what); });

// On an empty block further down the entry would take that block's slot. Slot 0 belongs to the
// header, so even an empty one keeps its place and X becomes block 1.
TEST_F(CommandsTest, InsertOnAnEmptiedHeaderGoesAfterIt) {
  rig.keys.Press(kUp);
  rig.keys.Press(keys::Enter());  // the header emptied; the cursor on block 1
  rig.keys.Press(kUp);
  rig.keys.Type("X");
  rig.keys.Press(F(1));
  EXPECT_EQ(Session({"A"}), Rig::End::ScriptEnded);
  EXPECT_EQ(s.buffer[0], "");
  EXPECT_EQ(Program(), (Blocks{"X", "A"}));
  ExpectCountHolds();
}

// --- Delete and Oops ------------------------------------------------------------

struct DeleteCase {
  const char* what;
  // Both the program at the start and the one expected after Oops.
  Blocks blocks;
  int block;
  Blocks afterDelete;
};

class DeleteTest : public CommandsTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteTest, OopsPutsBackWhatTheDeleteTook) {
  const DeleteCase& dc = GetParam();
  Down(dc.block - 1);
  rig.keys.Type("IGNORED");
  rig.keys.Press(F(2));
  rig.keys.Check([&] {
    EXPECT_EQ(Program(), dc.afterDelete);
    // The cursor keeps its slot, which now holds the block that followed the deleted one, or is
    // the end slot if there was none.
    EXPECT_EQ(s.window.current, dc.block);
    EXPECT_EQ(rig.At(23, 3, 7), Spaces(7));  // the entry is discarded
    ExpectCountHolds();
  });
  rig.keys.Press(F(7));
  EXPECT_EQ(Session(dc.blocks), Rig::End::ScriptEnded);
  EXPECT_EQ(Program(), dc.blocks);
  EXPECT_EQ(s.window.current, dc.block);
  EXPECT_EQ(s.undo.step, UndoStep::None);
  ExpectCountHolds();
}

// In the second case the delete changes two blocks: B2 goes, and B1 loses its mark since nothing
// continues it. Oops has to restore both, because the program is compared with the original
// blocks, mark included.
INSTANTIATE_TEST_SUITE_P(
    Blocks, DeleteTest,
    ::testing::Values(
        DeleteCase{"PlainBlock", {"A", "B", "C"}, 2, {"A", "C"}},
        // The piece before the deleted last piece of a continued block loses its mark.
        DeleteCase{"LastPieceOfAContinuedBlock", {"A", std::string("B1") + kMark, "B2", "C"}, 3, {"A", "B1", "C"}},
        DeleteCase{"AfterAnEmptyBlock", {"A", "", "B"}, 3, {"A", ""}}, DeleteCase{"FirstBlock", {"A", "B"}, 1, {"B"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(CommandsTest, DeleteOnTheEndSlotChangesNothing) {
  // Two blocks put the end slot at 3. No undo step may be recorded for the delete there, as
  // nothing was taken.
  Down(2);
  rig.keys.Press(F(2));
  EXPECT_EQ(Session({"A", "B"}), Rig::End::ScriptEnded);
  EXPECT_EQ(Program(), (Blocks{"A", "B"}));
  EXPECT_EQ(s.undo.step, UndoStep::None);
  EXPECT_TRUE(rig.Row(25).starts_with("1Insert"));
}

TEST_F(CommandsTest, OopsRestoresAReplacedBlockOnce) {
  Down(1);
  rig.keys.Line("NEW TEXT");
  rig.keys.Press(F(7));
  rig.keys.Check([&] {
    // Eight columns cover the whole of NEW TEXT, so the blanks after B show that the longer text
    // was wiped from the row.
    EXPECT_EQ(rig.At(3, 9, 8), "B       ");
    EXPECT_EQ(PointerRow(), 4);  // advanced as after Enter
  });
  rig.keys.Press(F(7));  // an undo cannot be undone
  EXPECT_EQ(Session({"A", "B", "C"}), Rig::End::ScriptEnded);
  EXPECT_EQ(Program(), (Blocks{"A", "B", "C"}));
  ExpectCountHolds();
}

// --- Marks and paragraphs ------------------------------------------------------------

TEST_F(CommandsTest, MarksShowTheirNumbersAndBars) {
  Down(4);
  rig.keys.Press(F(3));
  rig.keys.Check([&] {
    // The literal is split because a hex escape takes in as many hex digits as follow: \xfe5 would
    // be read as one escape.
    EXPECT_EQ(Cells(21, 74, 2),
              "\xfe"
              "5");
    EXPECT_EQ(Ch(6, 2), 219);
  });
  Down(4);
  rig.keys.Press(F(3));
  Down(3);
  rig.keys.Press(F(3));  // a third block while both are set: nothing
  rig.keys.Check([&] {
    EXPECT_EQ(s.marks.mark1, 5);
    EXPECT_EQ(s.marks.mark2, 9);
    EXPECT_EQ(Cells(22, 74, 2),
              "\xfe"
              "9");
    EXPECT_EQ(Ch(10, 2), 219);
    EXPECT_EQ(Ch(13, 2), ' ');
  });
  // Home brings the cursor back to block 1 so that Down(4) reaches the marked block 5. The X in
  // the entry line shows that F3 clears it.
  rig.keys.Type("X");
  rig.keys.Press(Key::Ext(keys::kHome));
  Down(4);
  rig.keys.Press(F(3));  // mark 1 off again
  EXPECT_EQ(Session(Numbered(20)), Rig::End::ScriptEnded);
  EXPECT_EQ(s.marks.mark1, 0);
  EXPECT_EQ(s.marks.mark2, 9);
  EXPECT_EQ(Cells(21, 74, 5), Spaces(5));
  EXPECT_EQ(Ch(6, 2), ' ');
  EXPECT_EQ(rig.At(23, 3, 1), " ");  // the entry is cleared
}

struct CopyCase {
  int cursor;
  int firstCopy;
  // The marks after the copy. They stay on the original blocks, so copies put in front of the
  // paragraph push them down by 5.
  int mark1, mark2;
};

class ParagraphCopyTest : public CommandsTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(ParagraphCopyTest, CopiesTheMarkedBlocksAfterTheCursor) {
  const CopyCase& cc = GetParam();
  Down(4);
  rig.keys.Press(F(3));
  Down(4);
  rig.keys.Press(F(3));
  rig.keys.Press(Key::Ext(keys::kHome));
  Down(cc.cursor - 1);
  rig.keys.Press(F(4));
  rig.keys.Check([&] {
    EXPECT_EQ(ModeLabel(), "PARAGRAPH ");
    EXPECT_EQ(rig.AttrAt(20, 3), Palette({7, 1}).BrightBlink());
  });
  rig.keys.Press(F(1));
  EXPECT_EQ(Session(Numbered(30)), Rig::End::ScriptEnded);
  const Blocks p = Program();
  ASSERT_EQ(p.size(), 35u);
  // Block n is p[n - 1]. With the cursor on 20 the copies B5 to B9 are p[20] to p[24], between B20
  // at p[19] and B21 at p[25].
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p[static_cast<size_t>(cc.firstCopy - 1 + i)], "B" + std::to_string(5 + i));
  EXPECT_EQ(p[static_cast<size_t>(cc.firstCopy - 2)], "B" + std::to_string(cc.cursor));
  EXPECT_EQ(p[static_cast<size_t>(cc.firstCopy + 4)], "B" + std::to_string(cc.cursor + 1));
  EXPECT_EQ(s.window.current, cc.firstCopy + 4);
  EXPECT_EQ(s.marks.mark1, cc.mark1);
  EXPECT_EQ(s.marks.mark2, cc.mark2);
  EXPECT_FALSE(s.marks.Is(EditMode::Paragraph));
  EXPECT_EQ(ModeLabel(), Spaces(10));
  ExpectCountHolds();
}

INSTANTIATE_TEST_SUITE_P(Cursor, ParagraphCopyTest, ::testing::Values(CopyCase{20, 21, 5, 9}, CopyCase{3, 4, 10, 14}),
                         [](const auto& info) { return "AtBlock" + std::to_string(info.param.cursor); });

TEST_F(CommandsTest, ParagraphDeleteAndOops) {
  Down(4);
  rig.keys.Press(F(3));
  Down(4);
  rig.keys.Press(F(3));
  rig.keys.Press(F(4));
  rig.keys.Press(F(2));
  rig.keys.Check([&] {
    EXPECT_EQ(Program(), (Blocks{"B1", "B2", "B3", "B4", "B10", "B11", "B12"}));
    EXPECT_EQ(s.marks.mark1, 0);
    EXPECT_EQ(s.marks.mark2, 0);
    EXPECT_EQ(Cells(21, 74, 5), Spaces(5));
    EXPECT_EQ(ModeLabel(), Spaces(10));
    ExpectCountHolds();
  });
  rig.keys.Press(F(7));
  EXPECT_EQ(Session(Numbered(12)), Rig::End::ScriptEnded);
  EXPECT_EQ(Program(), Numbered(12));
  EXPECT_EQ(s.window.current, 9);
  ExpectCountHolds();
}

// The copy must not replace the undo record of the delete. After the copy the program is B1, B4,
// B5, B5; Oops then puts B2 and B3 back at block 2.
TEST_F(CommandsTest, OopsAfterAParagraphCopyStillRestoresTheDeletedParagraph) {
  Down(1);
  rig.keys.Press(F(3));
  Down(1);
  rig.keys.Press(F(3));
  rig.keys.Press(F(4));
  rig.keys.Press(F(2));  // B2, B3 deleted; the cursor on block 3 (B5)
  rig.keys.Press(F(3));  // a new paragraph: B5
  rig.keys.Press(F(4));
  rig.keys.Press(F(1));  // copied after it
  rig.keys.Press(F(7));
  EXPECT_EQ(Session(Numbered(5)), Rig::End::ScriptEnded);
  EXPECT_EQ(Program(), (Blocks{"B1", "B2", "B3", "B4", "B5", "B5"}));
  ExpectCountHolds();
}

TEST_F(CommandsTest, ParagraphWithoutMarksIsRefused) {
  rig.keys.Type("G1");
  rig.keys.Press(F(4));
  rig.keys.Press(F(1));
  EXPECT_EQ(Session({"A", "B"}), Rig::End::ScriptEnded);
  ASSERT_EQ(rig.ErrorTones(), 1);
  // AtTone looks at the screen as it was when the tone sounded, not at the end of the session. The
  // blanks fill the field to 61 columns (22 + 39), so no part of the typed G1 may show through.
  EXPECT_EQ(rig.AtTone(0, 23, 3, 61), "  PARAGRAPH NOT MARKED" + Spaces(39));
  EXPECT_EQ(Program(), (Blocks{"A", "B"}));
  EXPECT_EQ(rig.At(23, 3, 2), "  ");
  EXPECT_TRUE(rig.Row(25).starts_with("1Insert"));
}

class ParagraphLengthTest : public CommandsTest, public ::testing::WithParamInterface<std::pair<int, bool>> {};

TEST_P(ParagraphLengthTest, LongerThanTheLimitIsRefused) {
  const auto [lastMark, refused] = GetParam();
  // The first mark is on block 1, so the number of the last marked block is also the paragraph's
  // length.
  rig.keys.Press(F(3));
  Jump(lastMark);
  rig.keys.Press(F(3));
  rig.keys.Press(F(4));
  rig.keys.Press(F(1));
  EXPECT_EQ(Session(Numbered(600)), Rig::End::ScriptEnded);
  ASSERT_EQ(rig.ErrorTones(), refused ? 1 : 0);
  if (refused) {
    EXPECT_EQ(rig.AtTone(0, 10, 18, 44), "A PARAGRAPH CANNOT BE LONGER THAN 500 BLOCKS");
    EXPECT_EQ(s.buffer.End(), 601);
    EXPECT_TRUE(s.marks.Is(EditMode::Paragraph));
  } else {
    // 600 blocks and 500 copies give an end slot of 1101, well below the limit of 1500, so the
    // paragraph length alone decides here.
    EXPECT_EQ(s.buffer.End(), 601 + lastMark);
  }
  ExpectCountHolds();
}

INSTANTIATE_TEST_SUITE_P(Lengths, ParagraphLengthTest,
                         ::testing::Values(std::make_pair(500, false), std::make_pair(501, true)),
                         [](const auto& info) { return std::to_string(info.param.first) + "Blocks"; });

// --- Scan -----------------------------------------------------------------

TEST_F(CommandsTest, SearchShowsTheHitAndReportsAMiss) {
  rig.keys.Type("X5");
  rig.keys.Press(F(5));
  rig.keys.Check([&] {
    EXPECT_EQ(s.window.current, 3);
    EXPECT_EQ(PointerRow(), 4);
    // Text starts in column 3, so the X, fifth in G01 X5, is in column 7.
    EXPECT_EQ(Ch(21, 7), 25);  // the ↓ over the X of "G01 X5" on row 22
    EXPECT_EQ(rig.At(22, 7, 2), "X5");
  });
  rig.keys.Type("Q");
  rig.keys.Press(F(5));
  rig.keys.Check([&] {
    ASSERT_EQ(rig.ErrorTones(), 1);
    EXPECT_EQ(rig.AtTone(0, 23, 3, 18), "DATA WAS NOT FOUND");
    EXPECT_EQ(s.window.current, 3);
  });
  rig.keys.Type("B35");  // outside the window: a full redraw shows the ↓
  rig.keys.Press(F(5));
  // Block i holds ABi from 5 on, so B35 is found in block 35, in the window that starts at 34. The
  // B is the second character, which puts the arrow in column 4.
  Blocks blocks = {"G90", "X1", "G01 X5", "Y2"};
  for (int i = 5; i <= 40; ++i) blocks.push_back("AB" + std::to_string(i));
  EXPECT_EQ(Session(blocks), Rig::End::ScriptEnded);
  EXPECT_EQ(s.window.current, 35);
  EXPECT_EQ(Cells(1, 3, 4), " 34 ");
  EXPECT_EQ(Ch(21, 4), 25);
}

struct ReplaceCase {
  const char* what;
  Blocks blocks;
  // Old text, a comma, new text; with nothing after the comma the old text is removed.
  std::string entry;
  Blocks expected;
};

class ReplaceTest : public CommandsTest, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceTest, ChangesWhatFitsOutsideComments) {
  const ReplaceCase& rc = GetParam();
  rig.keys.Press(kUp);  // from the header: the scan starts at block 1
  rig.keys.Type(rc.entry);
  rig.keys.Press(F(5));
  EXPECT_EQ(Session(rc.blocks), Rig::End::ScriptEnded);
  EXPECT_EQ(Program(), rc.expected);
  EXPECT_TRUE(s.modified);
  ExpectCountHolds();
}

// Behind G1 it makes 63 characters, so the longer G01 just fits into 64.
const std::string k61(61, 'A');

// Text in round, square or curly brackets counts as comment and keeps its X. In the last case each
// A becomes AA once, which gives AAAA; scanning the inserted text too would find another A after
// each step.
INSTANTIATE_TEST_SUITE_P(
    Entries, ReplaceTest,
    ::testing::Values(
        ReplaceCase{"NotInsideComments", {"X1 (X-AXIS) X2", "{X}X [X]X"}, "X,Y", {"Y1 (X-AXIS) Y2", "{X}Y [X]Y"}},
        ReplaceCase{"Shrinking", {"G01 G01"}, "G01,G1", {"G1 G1"}}, ReplaceCase{"RemovingAll", {"X1X2"}, "X,", {"12"}},
        // 63 + 1 = 64 characters is allowed, 65 is not.
        ReplaceCase{"NoBlockLongerThan64", {"G1" + k61, "G1" + k61 + "A"}, "G1,G01", {"G01" + k61, "G1" + k61 + "A"}},
        ReplaceCase{"NewTextIsNotScannedAgain", {"AA"}, "A,AA", {"AAAA"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(CommandsTest, ReplaceStopsGrowingAtTheCeiling) {
  // 245 × 65 + 5 + 20 × 3 = 15990 characters: ten replacements reach 16000.
  Blocks blocks(245, std::string(64, 'A'));
  blocks.push_back("AAAA");
  // The 266 blocks are far below the block limit, so only the character count can stop the
  // replacing.
  for (int i = 0; i < 20; ++i) blocks.push_back("G1");
  rig.keys.Type("G1,G01");
  rig.keys.Press(F(5));
  EXPECT_EQ(Session(blocks), Rig::End::ScriptEnded);
  EXPECT_EQ(s.buffer.Characters(), 16000);
  const Blocks p = Program();
  EXPECT_EQ(std::count(p.begin(), p.end(), "G01"), 10);
  // The G1 blocks start at p[246]; the tenth of them, p[255], uses up the last free character, and
  // p[256] is the first that no longer fits.
  EXPECT_EQ(p[255], "G01");
  EXPECT_EQ(p[256], "G1");
  ExpectCountHolds();
}

struct BlankCase {
  std::string block;
  std::string expected;
};

class BlankInsertionTest : public CommandsTest, public ::testing::WithParamInterface<BlankCase> {};

TEST_P(BlankInsertionTest, SeparatesTheWords) {
  // A comma with no text on either side selects the insertion of blanks.
  rig.keys.Type(",");
  rig.keys.Press(F(5));
  EXPECT_EQ(Session({GetParam().block}), Rig::End::ScriptEnded);
  EXPECT_EQ(Program(), Blocks{GetParam().expected});
  ExpectCountHolds();
}

// A blank goes in front of a word or comment that follows directly on another; one that is there
// already is not doubled, and the inside of (T1X) is left alone. In the last case 63 characters
// have room for one blank, so Y1Z1 stays joined.
INSTANTIATE_TEST_SUITE_P(
    Blocks, BlankInsertionTest,
    ::testing::Values(BlankCase{"N10G01X1.5Y2", "N10 G01 X1.5 Y2"}, BlankCase{"N10 G01 X-1.5", "N10 G01 X-1.5"},
                      BlankCase{"G1(T1X)X2Y3", "G1 (T1X) X2 Y3"},
                      BlankCase{"X1Y1Z1" + std::string(57, '1'), "X1 Y1Z1" + std::string(57, '1')}),  // 64 at most
    [](const auto& info) { return TextName(info.param.block); });

// --- Subprograms ---------------------------------------------------------------

TEST_F(CommandsTest, SubprogramGoesInAfterTheCursorAndClearsTheUndoRecord) {
  Program("0007", "SUB", {"S1", "(S2)"});
  // The Enter also moves the cursor to block 2, so the subprogram goes in after B.
  rig.keys.Line("Z");  // block 1 replaced: something Oops could undo
  rig.keys.Press(F(6));
  rig.keys.Check([&] { EXPECT_EQ(ModeLabel(), "SUB PROG. "); });
  rig.keys.Line("7");
  rig.keys.Check([&] {
    EXPECT_EQ(Program(), (Blocks{"Z", "B", "S1", "(S2)", "C"}));
    EXPECT_EQ(s.window.current, 4);
    EXPECT_EQ(ModeLabel(), Spaces(10));
  });
  rig.keys.Press(F(7));
  EXPECT_EQ(Session({"A", "B", "C"}), Rig::End::ScriptEnded);
  EXPECT_EQ(Program(), (Blocks{"Z", "B", "S1", "(S2)", "C"}));
  ExpectCountHolds();
}

struct SubprogramCase {
  const char* what;
  std::string entry;
  int fileBlocks;  // PROG0007's blocks; -1: no file
  std::string message;
};

class SubprogramRefusalTest : public CommandsTest, public ::testing::WithParamInterface<SubprogramCase> {};

TEST_P(SubprogramRefusalTest, LeavesTheProgramAndTheMode) {
  const SubprogramCase& sc = GetParam();
  if (sc.fileBlocks >= 0) Program("0007", "SUB", Numbered(sc.fileBlocks, "S"));
  rig.keys.Press(F(6));
  rig.keys.Type(sc.entry);
  rig.keys.Press(F(1));
  EXPECT_EQ(Session({"A"}), Rig::End::ScriptEnded);
  ASSERT_EQ(rig.ErrorTones(), 1);
  EXPECT_EQ(rig.AtTone(0, 23, 3, static_cast<int>(sc.message.size())), sc.message);
  EXPECT_EQ(Program(), Blocks{"A"});
  // Unlike a completed insertion, a refusal leaves the mode on.
  EXPECT_TRUE(s.marks.Is(EditMode::Subprogram));
  EXPECT_EQ(ModeLabel(), "SUB PROG. ");
}

// The file exists in all four cases. The first two entries are refused for their form, as 00007
// has more than four digits; the third names a program that is not there. 850 blocks are already
// too many, 849 still go in.
INSTANTIATE_TEST_SUITE_P(Entries, SubprogramRefusalTest,
                         ::testing::Values(SubprogramCase{"Empty", "", 2, "CAN'T FIND SUBPROGRAM"},
                                           SubprogramCase{"FiveCharacters", "00007", 2, "CAN'T FIND SUBPROGRAM"},
                                           SubprogramCase{"Missing", "8", 2, "CAN'T FIND SUBPROGRAM"},
                                           SubprogramCase{"Exactly850", "7", 850,
                                                          "SUBROGRAM IS LONGER THAN 850 BLOCKS"}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(CommandsTest, SubprogramOf849BlocksGoesIn) {
  Program("0007", "SUB", Numbered(849, "S"));
  rig.keys.Press(F(6));
  rig.keys.Line("7");
  EXPECT_EQ(Session({"A"}), Rig::End::ScriptEnded);
  EXPECT_EQ(rig.ErrorTones(), 0);
  EXPECT_EQ(s.buffer.End(), 851);
  EXPECT_EQ(s.window.current, 850);
  ExpectCountHolds();
}

// --- The block limit of the commands that add blocks ----------------------------------

enum class Adding { Insert, OneBlockParagraph, TwoBlockParagraph, TwoBlockSubprogram };

struct BlockLimitCase {
  const char* what;
  Adding command;
  int blocks;  // the program's blocks; the end slot is one more
  bool refused;
};

void PrintTo(const BlockLimitCase& c, std::ostream* os) { *os << c.what; }

class BlockLimitTest : public CommandsTest, public ::testing::WithParamInterface<BlockLimitCase> {};

// The program may grow to an end slot of 1500 and no further.
TEST_P(BlockLimitTest, TheCommandMayReachTheLimitButNotPassIt) {
  const BlockLimitCase& bc = GetParam();
  int added = 0;
  switch (bc.command) {
    case Adding::Insert:
      rig.keys.Type("X");
      rig.keys.Press(F(1));
      added = 1;
      break;
    case Adding::OneBlockParagraph:
    case Adding::TwoBlockParagraph:
      rig.keys.Press(F(3));
      added = 1;
      if (bc.command == Adding::TwoBlockParagraph) {
        Down(1);
        rig.keys.Press(F(3));
        added = 2;
      }
      rig.keys.Press(F(4));
      rig.keys.Press(F(1));
      break;
    case Adding::TwoBlockSubprogram:
      Program("0007", "SUB", {"S1", "S2"});
      rig.keys.Press(F(6));
      rig.keys.Line("7");
      added = 2;
      break;
  }
  EXPECT_EQ(Session(Numbered(bc.blocks)), Rig::End::ScriptEnded);
  if (bc.refused) {
    ASSERT_EQ(rig.ErrorTones(), 1);
    EXPECT_EQ(rig.AtTone(0, 10, 20, 40), "YOU ARE TRYING TO EXCEED MEMORY CAPACITY");
    EXPECT_EQ(rig.AtTone(0, 12, 23, 34), "(1500 BLOCKS OR 16,000 CHARACTERS)");
    EXPECT_EQ(Program(), Numbered(bc.blocks));
  } else {
    EXPECT_EQ(rig.ErrorTones(), 0);
    // The accepted cases all stop exactly at the limit: 1498 + 1 or 1497 + 2 blocks make 1499, and
    // the end slot comes after them.
    EXPECT_EQ(s.buffer.End(), 1500);
    EXPECT_EQ(static_cast<int>(Program().size()), bc.blocks + added);
  }
  ExpectCountHolds();
}

// Each command comes as a pair that differs by one block of program. Even 1499 of these short
// blocks take 7887 characters, so the character limit of 16,000 plays no part.
INSTANTIATE_TEST_SUITE_P(
    Commands, BlockLimitTest,
    ::testing::Values(BlockLimitCase{"InsertReaches", Adding::Insert, 1498, false},
                      BlockLimitCase{"InsertPasses", Adding::Insert, 1499, true},
                      BlockLimitCase{"ParagraphReaches", Adding::OneBlockParagraph, 1498, false},
                      BlockLimitCase{"ParagraphPasses", Adding::OneBlockParagraph, 1499, true},
                      BlockLimitCase{"LongerParagraphReaches", Adding::TwoBlockParagraph, 1497, false},
                      BlockLimitCase{"LongerParagraphPasses", Adding::TwoBlockParagraph, 1498, true},
                      BlockLimitCase{"SubprogramReaches", Adding::TwoBlockSubprogram, 1497, false},
                      BlockLimitCase{"SubprogramPasses", Adding::TwoBlockSubprogram, 1498, true}),
    [](const auto& info) { return std::string(info.param.what); });

// --- Renumbering ------------------------------------------------------------------

struct RenumberCase {
  const char* what;
  Blocks blocks;
  // Increment, then first number, then last block, with the later parts optional.
  std::string entry;
  Key key;
  Blocks expected;
};

class RenumberTest : public CommandsTest, public ::testing::WithParamInterface<RenumberCase> {};

TEST_P(RenumberTest, NumbersFromTheCursor) {
  const RenumberCase& rc = GetParam();
  rig.keys.Press(F(8));
  rig.keys.Check([&] { EXPECT_EQ(ModeLabel(), "N-NUMBERS "); });
  rig.keys.Type(rc.entry);
  rig.keys.Press(rc.key);
  EXPECT_EQ(Session(rc.blocks), Rig::End::ScriptEnded);
  EXPECT_EQ(Program(), rc.expected);
  EXPECT_FALSE(s.marks.Is(EditMode::Numbering));
  EXPECT_EQ(ModeLabel(), Spaces(10));
  ExpectCountHolds();
}

Blocks Gs(int n) { return Blocks(static_cast<size_t>(n), "G1"); }
// The first `numbered` of n blocks carry N-numbers: (3, 3, 5, 100) gives N100G1, N105G1, N110G1.
Blocks NumberedGs(int n, int numbered, int step, int first) {
  Blocks out = Gs(n);
  for (int i = 0; i < numbered; ++i) out[static_cast<size_t>(i)] = "N" + std::to_string(first + i * step) + "G1";
  return out;
}

// An old N-number goes together with the blank after it, and a leading /1 stays in front of the
// new one. Comment blocks take no number, and neither does the block after a continuation mark,
// though it loses its old N7. The N of ND2 has no digits after it and is kept. Without a first
// number the count starts at the increment, so 50, cut to 20, gives N20 and N40.
INSTANTIATE_TEST_SUITE_P(
    Entries, RenumberTest,
    ::testing::Values(RenumberCase{"Words",
                                   {"/1 G01 X5", "(TOOL 1)", "N5 G00", "X1 ND2", ""},
                                   "10",
                                   keys::Enter(),
                                   {"/1 N10G01 X5", "(TOOL 1)", "N20G00", "N30X1 ND2", "N40"}},
                      RenumberCase{"CommentsAndContinuations",
                                   {"G1 (N5)", std::string("G1 X") + kMark, "N7 Y2", "{NOTE}"},
                                   "10",
                                   F(1),
                                   {"N10G1 (N5)", std::string("N20G1 X") + kMark, "Y2", "{NOTE}"}},
                      RenumberCase{"FirstNumber", Gs(3), "5,100", keys::Enter(), NumberedGs(3, 3, 5, 100)},
                      RenumberCase{"LastBlock", Gs(55), "10,10,50", keys::Enter(), NumberedGs(55, 50, 10, 10)},
                      RenumberCase{"IncrementAtMost20", Gs(2), "50", keys::Enter(), NumberedGs(2, 2, 20, 20)},
                      RenumberCase{"F2OnlyRemoves", {"N10 G1", "N20G2", "G3"}, "10", F(2), {"G1", "G2", "G3"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(CommandsTest, RenumberingPastTheLastNumberIsRefused) {
  rig.keys.Press(F(8));
  rig.keys.Line("20,32760");  // N32760, N32780
  EXPECT_EQ(Session({"N1 G1", "G2"}), Rig::End::ScriptEnded);
  ASSERT_EQ(rig.ErrorTones(), 1);
  EXPECT_EQ(rig.AtTone(0, 10, 20, 40), "YOU ARE TRYING TO EXCEED MEMORY CAPACITY");
  // The refusal covers the whole run: block 1 keeps even its old N1.
  EXPECT_EQ(Program(), (Blocks{"N1 G1", "G2"}));
  // Here the mode ends with the refusal, unlike in the subprogram case.
  EXPECT_FALSE(s.marks.Is(EditMode::Numbering));
}

// --- Modes and screen output ---------------------------------------------------------

TEST_F(CommandsTest, ModesExcludeEachOtherAndKeepTheEntry) {
  rig.keys.Type("AB");
  rig.keys.Press(F(4));
  rig.keys.Press(F(6));
  rig.keys.Check([&] {
    EXPECT_EQ(ModeLabel(), "SUB PROG. ");
    EXPECT_FALSE(s.marks.Is(EditMode::Paragraph));
  });
  rig.keys.Press(F(8));
  rig.keys.Check([&] {
    EXPECT_EQ(ModeLabel(), "N-NUMBERS ");
    EXPECT_EQ(rig.AttrAt(20, 3), Palette({7, 1}).BrightBlink());
    EXPECT_FALSE(s.marks.Is(EditMode::Subprogram));
  });
  // The key of the mode that is on turns it off.
  rig.keys.Press(F(8));
  EXPECT_EQ(Session({"A"}), Rig::End::ScriptEnded);
  EXPECT_EQ(ModeLabel(), Spaces(10));
  EXPECT_EQ(s.marks.mode, EditMode::None);
  EXPECT_EQ(rig.At(23, 3, 2), "AB");
}

TEST_F(CommandsTest, CommandsWithoutARedrawRewriteOnlyWhatChanges) {
  std::vector<Screen> at;
  // Each snap queues a copy of the whole screen at that point of the script; a reference would
  // show just the final screen.
  auto snap = [&] { rig.keys.Check([&] { at.push_back(rig.p.screen); }); };
  Down(2);
  snap();
  rig.keys.Press(F(4));  // mode on
  snap();
  rig.keys.Press(F(4));
  rig.keys.Press(F(3));  // mark block 3
  snap();
  rig.keys.Type("X9");
  rig.keys.Press(F(5));  // found in block 9, inside the window
  snap();
  ASSERT_EQ(Session(Numbered(40, "X")), Rig::End::ScriptEnded);
  ASSERT_EQ(at.size(), 4u);
  const auto label = Changed(at[0], at[1]);  // "PARAGRAPH" at row 20
  EXPECT_GE(label.size(), 9u);
  for (auto [r, c] : label) EXPECT_TRUE(r == 20 && c >= 3 && c <= 12) << r << "," << c;
  // Allowed are the pointer and bar columns, the label being wiped and row 21 with mark 1's
  // number.
  for (auto [r, c] : Changed(at[1], at[2])) EXPECT_TRUE(c <= 2 || (r == 20 && c <= 12) || r == 21) << r << "," << c;
  // Block 9 is in the window already, so the block texts stay untouched; just the pointer columns
  // and rows 21 to 23 may change.
  for (auto [r, c] : Changed(at[2], at[3])) EXPECT_TRUE(c <= 2 || (r >= 21 && r <= 23)) << r << "," << c;
  // The arrow over the hit is on row 21 too, so clearing that whole row would also take the mark's
  // number.
  EXPECT_EQ(Ch(21, 74), 254);  // mark 1's number outlives the search
}

}  // namespace
}  // namespace ncw::test
