// The editing screen driven through EnterEditor with scripted keys: new
// programs, entering and replacing blocks, the continuation of long entries,
// copying with Tab, the stored forms of typed characters, windows and going
// to a block, the loading limits and the capacity screen, and how little of
// the screen each key rewrites.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "common/text.h"
#include "editor/edit_buffer.h"
#include "editor_rig.h"
#include "support/case_names.h"

namespace ncw::test {
namespace {

using keys::kDown;
using keys::kUp;

// The continuation mark as a plain char, so that it can be joined to the std::string values that
// Cells is compared with.
const char kMark = static_cast<char>(kContinuationMark);

// Each test queues its keys and checks in rig.keys first. Nothing runs until Edit() plays the
// script, and each Check looks at the screen as the keys queued before it left it.
class EditScreenTest : public EditorRig {};

// Only 0007 is on the disk, so the typed 12 matches no program and the editor asks for a name. The
// number is padded to four digits in the header, ": 0012 (NAME)".
TEST_F(EditScreenTest, NewProgramTakesTheNameAndEntersTheFirstBlock) {
  Program("0007", "OTHER", {"G1"});
  rig.keys.Line("12");
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(8, 35, 11), "NEW PROGRAM");
    EXPECT_EQ(rig.At(10, 21, 41), "ENTER PROGRAM NAME (UP TO 32 CHARACTERS) ");
    EXPECT_EQ(Ch(12, 57), 27);
  });
  rig.keys.Line("NAME");
  rig.keys.Check([&] {
    EXPECT_EQ(Cells(1, 3, 3), " 0 ");
    EXPECT_EQ(rig.At(1, 9, 13), ": 0012 (NAME)");
    // The header is block 0 on row 1, so a program without blocks has its end slot at number 1 on
    // row 2.
    EXPECT_EQ(Cells(2, 3, 3), " 1 ");  // the end slot
    EXPECT_EQ(PointerRow(), 2);
    EXPECT_EQ(rig.At(20, 24, 3), " 0 ");
    EXPECT_EQ(Cells(19, 1, 79), std::string(79, static_cast<char>(196)));
    EXPECT_EQ(Cells(23, 1, 2), "-\x1a");
    EXPECT_EQ(Cells(23, 67, 6), std::string("\x1b- \x0e  "));
    EXPECT_EQ(rig.Row(25), "1Insert 2Delete 3 Mark  4 Para. 5 Scan  6 Sub.  7 Oops  8N-Nos. 9Output 10 Menu");
    // The key's digit in column 1 is in normal video, and its label from column 2 is in reverse.
    EXPECT_EQ(rig.AttrAt(25, 2), Palette({7, 1}).Reverse());
    EXPECT_EQ(rig.AttrAt(25, 1), Palette({7, 1}).Normal());
  });
  rig.keys.Type("G90");
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(23, 3, 3), "G90");
    EXPECT_EQ(rig.AttrAt(23, 3), Palette({7, 1}).Bright());
  });
  rig.keys.Press(keys::Enter());
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(20, 24, 3), " 1 ");
    EXPECT_EQ(rig.At(20, 30, 6), "BLOCKS");
    // A block counts its characters plus one: "G90" gives 3 + 1 = 4. The header adds nothing.
    EXPECT_EQ(rig.At(20, 38, 3), " 4 ");
    EXPECT_EQ(rig.At(20, 45, 10), "CHARACTERS");
    EXPECT_EQ(rig.At(20, 56, 6), "   0.0");
    EXPECT_EQ(rig.At(20, 63, 13), " FEET OF TAPE");
    EXPECT_EQ(rig.At(2, 3, 9), " 1    G90");
    EXPECT_EQ(Cells(3, 3, 3), " 2 ");
    EXPECT_EQ(PointerRow(), 3);  // the new end slot 2
    EXPECT_EQ(rig.At(23, 3, 3), "   ");
    EXPECT_EQ(rig.Row(22), "");  // the end slot shows no block
  });
  // ScriptEnded means that the keys ran out while the editor was still open. A program it refuses
  // to load ends in Returned instead, as LoadLimitTest shows.
  EXPECT_EQ(Edit(), Rig::End::ScriptEnded);
}

// The count is followed through four replacements: 19, 15, 8, 8, 10. Each takes off the old
// block's length plus one and adds the new one's.
TEST_F(EditScreenTest, ReplacingBlocksKeepsTheCharacterCount) {
  Program("0012", "FLANGE OP 10", {"N10 G90 X1", "N20 M30"});  // 11 + 8
  rig.keys.Line("12");
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(20, 38, 4), " 19 ");
    EXPECT_EQ(rig.At(22, 3, 10), "N10 G90 X1");
    EXPECT_EQ(Ch(21, 3), 4);
  });
  // 19 - 11 + 7 = 15. The four blanks expected after "G01 X1" show that the tail of the longer old
  // block is wiped from its row.
  rig.keys.Line("G01 X1");  // 10 characters replaced by 6
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(20, 38, 4), " 15 ");
    EXPECT_EQ(rig.At(2, 9, 10), "G01 X1    ");
    EXPECT_EQ(PointerRow(), 3);
  });
  // Emptying a block does not delete it: the block count stays 2, and block 2 goes from 8 to 1, so
  // the total is 15 - 8 + 1 = 8.
  rig.keys.Press(keys::Enter());  // an empty entry empties block 2
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(3, 3, 14), " 2     " + Spaces(7));
    EXPECT_EQ(rig.At(20, 24, 3), " 2 ");
    EXPECT_EQ(rig.At(20, 38, 3), " 8 ");
  });
  // An empty block counts one character, whatever replaces it.
  rig.keys.Press(Key::Ext(kUp));
  // The Enter before moved the pointer on to the end slot, so Up is needed to come back to block
  // 2. One empty block replaced by another leaves 8.
  rig.keys.Press(keys::Enter());
  rig.keys.Check([&] { EXPECT_EQ(rig.At(20, 38, 3), " 8 "); });
  rig.keys.Press(Key::Ext(kUp));
  rig.keys.Line("M2");
  // The empty block's 1 gives way to 2 + 1 for "M2": 8 - 1 + 3 = 10.
  rig.keys.Check([&] { EXPECT_EQ(rig.At(20, 38, 4), " 10 "); });
  EXPECT_EQ(Edit(), Rig::End::ScriptEnded);
}

// An entry holds 64 characters. The 65th stores those 64 with the mark in the current block, opens
// an empty block after it and becomes the first character of the next entry.
TEST_F(EditScreenTest, TheSixtyFifthCharacterContinuesInANewBlock) {
  Program("0012", "", {"A", "B"});
  rig.keys.Line("12");
  rig.keys.Type(std::string(64, 'X'));
  // Exactly 64 characters still fit, so the beep must come from the Y alone.
  rig.keys.Check([&] { EXPECT_EQ(rig.Beeps(), 0); });
  rig.keys.Type("Y");
  rig.keys.Check([&] {
    EXPECT_EQ(rig.Beeps(), 1);
    EXPECT_EQ(Cells(2, 9, 65), std::string(64, 'X') + kMark);
    EXPECT_EQ(Cells(3, 3, 7), " 2     ");  // the new empty block, current
    EXPECT_EQ(PointerRow(), 3);
    // The new block is inserted, not written over the next one: B moves from number 2 to 3.
    EXPECT_EQ(rig.At(4, 3, 7), " 3    B");
    EXPECT_EQ(rig.At(23, 3, 2), "Y ");
  });
  rig.keys.Press(keys::Enter());
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(3, 3, 7), " 2    Y");
    EXPECT_EQ(rig.At(20, 24, 3), " 3 ");
    // The mark counts as a character of its block, so block 1 gives 64 + 1 + 1 = 66.
    EXPECT_EQ(rig.At(20, 38, 4), " 70 ");  // 66 + 2 + 2
  });
  EXPECT_EQ(Edit(), Rig::End::ScriptEnded);
}

// Each Tab copies one character of the current block into the entry. On reaching the mark, it
// stores the entry without an Enter and goes on to the next block.
TEST_F(EditScreenTest, TabCopiesUpToAContinuationMarkAndEntersAtOnce) {
  Program("0012", "", {std::string("AB") + kMark, "CD"});
  rig.keys.Line("12");
  rig.keys.Type("\t\t");
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(23, 3, 2), "AB");
    // The ♦ on row 21 stands above the next character to copy: two copied from column 3 put it at
    // column 5.
    EXPECT_EQ(Ch(21, 5), 4);  // the ♦ moved on with the copy
    EXPECT_EQ(Ch(21, 3), ' ');
  });
  rig.keys.Type("\t");
  rig.keys.Check([&] {
    EXPECT_EQ(PointerRow(), 3);
    EXPECT_EQ(rig.At(23, 3, 3), "   ");
    EXPECT_EQ(rig.At(22, 3, 2), "CD");
    EXPECT_EQ(Ch(21, 3), 4);
    // (3 + 1) + (2 + 1) = 7, the same as before the copy, so block 1 has kept its mark. Without it
    // the count would be 6.
    EXPECT_EQ(rig.At(20, 38, 3), " 7 ");
  });
  EXPECT_EQ(Edit(), Rig::End::ScriptEnded);
}

// A Tab at a full entry does not lose the rest of the block: 64 characters and the mark stay in
// block 1, and the 6 not yet copied become block 2.
TEST_F(EditScreenTest, TabAtAFullEntrySplitsTheBlock) {
  std::string block;
  // Repeating digits make a shift by one column visible, which a row of equal characters would
  // hide.
  for (int i = 0; i < 70; ++i) block += static_cast<char>('0' + i % 10);
  Program("0012", "", {block});
  rig.keys.Line("12");
  rig.keys.Type(std::string(64, '\t'));
  rig.keys.Check([&] { EXPECT_EQ(Cells(23, 3, 64), block.substr(0, 64)); });
  rig.keys.Type("\t");
  rig.keys.Check([&] {
    EXPECT_EQ(rig.Beeps(), 1);
    EXPECT_EQ(Cells(2, 9, 65), block.substr(0, 64) + kMark);
    EXPECT_EQ(Cells(3, 9, 7), block.substr(64) + " ");
    EXPECT_EQ(PointerRow(), 3);
    EXPECT_EQ(rig.At(20, 24, 3), " 2 ");
    // (64 + 1 + 1) + (6 + 1) = 73, against 71 for the unsplit block.
    EXPECT_EQ(rig.At(20, 38, 4), " 73 ");
  });
  EXPECT_EQ(Edit(), Rig::End::ScriptEnded);
}

// Both blocks are longer than the 64 characters of an entry, so clearing only an entry's width
// would leave some of their characters on the screen.
TEST_F(EditScreenTest, ALongBlockLeavesNothingBehindWhenReplaced) {
  Program("0012", "", {std::string(90, 'Q'), std::string(70, 'R')});
  rig.keys.Line("12");
  rig.keys.Line("X");  // the row of a 90-character block is rewritten
  // 72 columns from column 9 reach column 80, the edge of the screen.
  rig.keys.Check([&] { EXPECT_EQ(Cells(2, 9, 72), "X" + Spaces(71)); });
  rig.keys.Press(Key::Ext(kDown));  // from the 70-character block to the end slot
  // Row 22 shows the current block from column 3, so 70 characters end at column 72. The 73
  // columns checked cover them all.
  rig.keys.Check([&] { EXPECT_EQ(Cells(22, 1, 73), Spaces(73)); });
  EXPECT_EQ(Edit(), Rig::End::ScriptEnded);
}

// One key, typed after an "A", with what it should leave in the block and whether the L-CASE
// notice should show.
struct TypedCase {
  Key key;
  int stored;  // the character in the block, -1 when the key is ignored
  bool lowerCase;
};

class TypedCharacterTest : public EditorRig, public ::testing::WithParamInterface<TypedCase> {};

// The "A" typed first makes an ignored key visible: the block then holds "A" alone, where an empty
// entry could have other causes.
TEST_P(TypedCharacterTest, IsStoredInItsStoredForm) {
  const TypedCase tc = GetParam();
  Program("0012", "", {"OLD"});
  rig.keys.Line("12");
  rig.keys.Type("A");
  rig.keys.Press(tc.key);
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(23, 74, 6), tc.lowerCase ? "L-CASE" : "      ");
    if (tc.lowerCase) {
      EXPECT_EQ(rig.AttrAt(23, 74), Palette({7, 1}).Blink());
    }
  });
  rig.keys.Press(keys::Enter());
  rig.keys.Check([&] {
    std::string expected = "A";
    if (tc.stored >= 0) expected += static_cast<char>(tc.stored);
    // Padding to three columns also checks that nothing of "OLD" is left.
    EXPECT_EQ(Cells(2, 9, 3), expected + std::string(3 - expected.size(), ' '));
  });
  EXPECT_EQ(Edit(), Rig::End::ScriptEnded);
}

// The changed codes are 200 higher than the character's own: the quote 34 becomes 234, Ctrl-A 1
// becomes 201, and Shift-Tab gives 209, Tab's 9 plus 200.
INSTANTIATE_TEST_SUITE_P(Keys, TypedCharacterTest,
                         ::testing::Values(TypedCase{Key::Char('"'), 234, false},
                                           TypedCase{Key::Char(1), 201, false},  // Ctrl-A
                                           TypedCase{Key::Ext(keys::kShiftTab), 209, false},
                                           TypedCase{Key::Char('a'), 'a', true},
                                           TypedCase{Key::Char('{'), '{', true},  // code 123
                                           TypedCase{Key::Char(130), -1, false},  // é: no stored form
                                           TypedCase{Key::Ext(keys::kInsert), -1, false}),
                         [](const auto& info) { return KeyName(info.param.key); });

// Backspace takes off one character, Esc the whole entry. The "X" stored afterwards shows that
// both changed the entry itself and not just its picture on the screen.
TEST_F(EditScreenTest, BackspaceAndEscClearTheEntry) {
  Program("0012", "", {"OLD"});
  rig.keys.Line("12");
  rig.keys.Type("G91");
  rig.keys.Press(Key::Char(keys::kBackspace));
  rig.keys.Check([&] { EXPECT_EQ(rig.At(23, 3, 3), "G9 "); });
  rig.keys.Press(keys::Esc());
  rig.keys.Check([&] { EXPECT_EQ(rig.At(23, 3, 3), "   "); });
  rig.keys.Type("X");
  rig.keys.Press(keys::Enter());
  rig.keys.Check([&] { EXPECT_EQ(rig.At(2, 9, 3), "X  "); });
  EXPECT_EQ(Edit(), Rig::End::ScriptEnded);
}

// A window shows 18 rows but the next starts 17 further on, so block 17 is both the last row of
// the first window and the first row of the second. The pointer's row is the block number less the
// window's start, plus 1.
TEST_F(EditScreenTest, WindowsStartEverySeventeenBlocks) {
  Program("0012", "", Numbered(40));
  rig.keys.Line("12");
  for (int i = 0; i < 16; ++i) rig.keys.Press(Key::Ext(kDown));
  rig.keys.Check([&] {
    EXPECT_EQ(Cells(1, 3, 3), " 0 ");
    EXPECT_EQ(PointerRow(), 18);  // block 17
  });
  // Block 18 is past the first window, so the window from 17 comes up with the pointer on row 18 -
  // 17 + 1 = 2.
  rig.keys.Press(Key::Ext(kDown));
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(1, 3, 9), " 17   B17");
    EXPECT_EQ(PointerRow(), 2);
    EXPECT_EQ(Cells(18, 3, 4), " 34 ");
  });
  rig.keys.Press(Key::Ext(keys::kEnd));
  rig.keys.Check([&] {
    EXPECT_EQ(Cells(1, 3, 4), " 34 ");
    // 40 blocks put the end slot at 41, in the window from 34: row 41 - 34 + 1 = 8.
    EXPECT_EQ(Cells(8, 3, 4), " 41 ");  // the end slot
    EXPECT_EQ(PointerRow(), 8);
    EXPECT_EQ(rig.Row(9), "");
  });
  rig.keys.Press(Key::Ext(keys::kHome));
  rig.keys.Check([&] {
    EXPECT_EQ(Cells(1, 3, 3), " 0 ");
    // Home goes to block 1, not to the header on row 1.
    EXPECT_EQ(PointerRow(), 2);
  });
  rig.keys.Press(Key::Ext(keys::kPgUp));  // ignored in the first window
  rig.keys.Press(Key::Ext(keys::kPgDn));
  rig.keys.Check([&] {
    EXPECT_EQ(Cells(1, 3, 4), " 17 ");
    EXPECT_EQ(PointerRow(), 2);  // block 18
  });
  rig.keys.Press(Key::Ext(kUp));
  rig.keys.Press(Key::Ext(kUp));  // from block 17 to 16: the window before
  rig.keys.Check([&] {
    EXPECT_EQ(Cells(1, 3, 3), " 0 ");
    EXPECT_EQ(PointerRow(), 17);
  });
  EXPECT_EQ(Edit(), Rig::End::ScriptEnded);
}

// Ctrl-PgDn can start a window at a block that is no multiple of 17. A number it refuses changes
// neither the window nor the entry.
TEST_F(EditScreenTest, CtrlPgDnShowsTheWindowFromTheTypedBlock) {
  Program("0012", "", Numbered(100));
  rig.keys.Line("12");
  rig.keys.Type("1");
  rig.keys.Press(Key::Ext(keys::kCtrlPgDn));  // 1 is not a block to go to
  rig.keys.Check([&] {
    EXPECT_EQ(Cells(1, 3, 3), " 0 ");
    EXPECT_EQ(rig.At(23, 3, 1), "1");
  });
  // The refused "1" is still in the entry, so this 0 makes it 10.
  rig.keys.Type("0");
  rig.keys.Press(Key::Ext(keys::kCtrlPgDn));
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(1, 3, 9), " 10   B10");
    EXPECT_EQ(PointerRow(), 1);
    EXPECT_EQ(rig.At(23, 3, 2), "  ");
  });
  rig.keys.Type("100");  // the last block is not a window start
  rig.keys.Press(Key::Ext(keys::kCtrlPgDn));
  rig.keys.Check([&] { EXPECT_EQ(Cells(1, 3, 4), " 10 "); });
  EXPECT_EQ(Edit(), Rig::End::ScriptEnded);
}

// Up from block 1 reaches the header, which is edited like a block and turns quotes into their
// stored form too.
TEST_F(EditScreenTest, TheHeaderCanBeEdited) {
  Program("0012", "FLANGE", {"G1"});
  rig.keys.Line("12");
  rig.keys.Press(Key::Ext(kUp));
  rig.keys.Check([&] {
    EXPECT_EQ(PointerRow(), 1);
    EXPECT_EQ(rig.At(22, 3, 15), ": 0012 (FLANGE)");
  });
  rig.keys.Line(": 0012 (A \"B\")");
  rig.keys.Check([&] {
    // The literal is split because a hex escape takes in every hex digit that follows: "\xeaB"
    // would be read as one escape.
    EXPECT_EQ(Cells(1, 9, 14), std::string(": 0012 (A \xea"
                                           "B\xea)"));
    EXPECT_EQ(rig.At(20, 38, 3), " 3 ");  // the header is not counted
    EXPECT_EQ(PointerRow(), 2);
  });
  EXPECT_EQ(Edit(), Rig::End::ScriptEnded);
}

// Copies of the whole screen are taken after each key and compared cell by cell. The 1500 blocks
// make a program of many windows, where a needless redraw would touch far more than the cells
// allowed here.
TEST_F(EditScreenTest, KeysRewriteOnlyWhatChanges) {
  Program("0012", "", Numbered(1500, "G1 X"));
  std::vector<Screen> at;
  // The inner lambda runs later, inside Edit(), when snap has long returned. That works because it
  // refers to the test's own vector, which outlives the call.
  auto snap = [&] { rig.keys.Check([&] { at.push_back(rig.p.screen); }); };
  rig.keys.Line("12");
  snap();
  rig.keys.Type("G");
  snap();
  // Down leaves the typed G in the entry, so the Enter after it stores "G" in block 2.
  rig.keys.Press(Key::Ext(kDown));
  snap();
  rig.keys.Press(keys::Enter());
  snap();
  ASSERT_EQ(Edit(), Rig::End::ScriptEnded);
  // Stops the test here if a snapshot is missing, as the lines below index all four.
  ASSERT_EQ(at.size(), 4u);

  // A typed character: its own cell only.
  EXPECT_EQ(Changed(at[0], at[1]), (std::set<std::pair<int, int>>{{23, 3}}));

  // Down inside the window: columns 1-2 and rows 20-22.
  auto down = Changed(at[1], at[2]);
  // Without this, a Down that changed nothing would pass the loop below.
  EXPECT_FALSE(down.empty());
  for (auto [r, c] : down) EXPECT_TRUE(c <= 2 || (r >= 20 && r <= 22)) << r << "," << c;
  EXPECT_TRUE(down.count({2, 1}) && down.count({3, 1}));

  // Enter on block 2: its row, columns 1-2 and the status rows.
  auto enter = Changed(at[2], at[3]);
  // Row 23 is allowed here and not for Down, because Enter also clears the entry.
  for (auto [r, c] : enter) EXPECT_TRUE(r == 3 || c <= 2 || (r >= 20 && r <= 23)) << r << "," << c;
  EXPECT_TRUE(enter.count({3, 10}) && enter.count({4, 1}));  // "G1 X2" became "G"
}

struct LoadCase {
  int blocks;
  int length;  // characters of each block
  bool tooLarge;
};

class LoadLimitTest : public EditorRig, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadLimitTest, RefusesProgramsTooLargeForTheBuffer) {
  const LoadCase lc = GetParam();
  Program("0012", "BIG",
          std::vector<std::string>(static_cast<size_t>(lc.blocks), std::string(static_cast<size_t>(lc.length), 'G')));
  rig.keys.Line("12");
  // Queued only for a program that opens: a refused one never shows its block count.
  if (!lc.tooLarge) rig.keys.Check([&] { EXPECT_EQ(rig.At(20, 24, 6), PadRight(NumItem(lc.blocks), 6)); });
  Rig::End end = Edit();
  if (lc.tooLarge) {
    EXPECT_EQ(end, Rig::End::Returned);
    // An assertion, because the next line reads the screen of the first tone, which must exist.
    ASSERT_EQ(rig.ErrorTones(), 1);
    EXPECT_EQ(rig.AtTone(0, 10, 32, 17), "PROGRAM TOO LARGE");
  } else {
    EXPECT_EQ(end, Rig::End::ScriptEnded);
    EXPECT_EQ(rig.ErrorTones(), 0);
  }
}

// The first pair tests the limit on blocks: 1549 blocks of 2 are only 1549 x 3 = 4647 characters.
// The second tests the characters: 1099 x 15 = 16485 loads, 1100 x 15 = 16500 does not.
INSTANTIATE_TEST_SUITE_P(Sizes, LoadLimitTest,
                         ::testing::Values(LoadCase{1548, 2, false}, LoadCase{1549, 2, true},
                                           LoadCase{1099, 14, false},  // 16485 characters
                                           LoadCase{1100, 14, true}),  // 16500
                         [](const auto& info) {
                           return std::to_string(info.param.blocks) + "BlocksOf" + std::to_string(info.param.length);
                         });

class NotAProgramTest : public EditorRig, public ::testing::WithParamInterface<std::pair<std::string, bool>> {};

// CONTENTS lists 0012 in each case, so the bytes of the program file alone decide. A file with a
// header and no blocks is still a program.
TEST_P(NotAProgramTest, EmptyFilesOpenNewProgram) {
  const auto& [bytes, isNew] = GetParam();
  rig.File("CONTENTS", "\"0012\",\"OLD NAME\",0\r\n");
  rig.File("PROG0012", bytes);
  rig.keys.Line("12");
  // isNew is copied by name because C++17 does not let a lambda capture a structured binding.
  rig.keys.Check([&, isNew = isNew] {
    EXPECT_EQ(rig.At(8, 35, 11) == "NEW PROGRAM", isNew);
    if (!isNew) {
      EXPECT_EQ(rig.At(1, 9, 17), ": 0012 (OLD NAME)");
    }
  });
  EXPECT_EQ(Edit(), Rig::End::ScriptEnded);
}

INSTANTIATE_TEST_SUITE_P(Files, NotAProgramTest,
                         ::testing::Values(std::make_pair(std::string(), true),
                                           std::make_pair(std::string("\r\n\r\n\r\n"), true),
                                           std::make_pair(std::string("\": 0012 (OLD NAME)\"\r\n"), false)),
                         [](const auto& info) { return TextName(info.param.first); });

struct CapacityCase {
  EditorLimits limits;
  int blocks;
  int length;
  std::string entry;
  bool refused;
};

class CapacityTest : public EditorRig, public ::testing::WithParamInterface<CapacityCase> {};

// The limit is tested against the count so far plus the entry's own length, without the one added
// for a stored block: 1099 x 15 + 15 = 16500 is taken, 16501 is refused.
TEST_P(CapacityTest, EntriesBeyondTheLimitsAreRefused) {
  const CapacityCase& cc = GetParam();
  config.limits = cc.limits;
  Program("0012", "",
          std::vector<std::string>(static_cast<size_t>(cc.blocks), std::string(static_cast<size_t>(cc.length), 'G')));
  rig.keys.Line("12");
  // On the end slot the entry is added as a new block. On any other it would replace one, and the
  // block count would not grow.
  rig.keys.Press(Key::Ext(keys::kEnd));
  rig.keys.Line(cc.entry);
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(20, 24, 6), PadRight(NumItem(cc.blocks + (cc.refused ? 0 : 1)), 6));
    // The entry is cleared when it is refused as well, and the editor goes on with its blocks
    // unchanged.
    EXPECT_EQ(rig.At(23, 3, 3), "   ");
  });
  EXPECT_EQ(Edit(), Rig::End::ScriptEnded);
  ASSERT_EQ(rig.ErrorTones(), cc.refused ? 1 : 0);
  if (cc.refused) {
    // The refusal is read as it stood at the tone, because the check above already finds the
    // editing screen back.
    EXPECT_EQ(rig.AtTone(0, 10, 20, 40), "YOU ARE TRYING TO EXCEED MEMORY CAPACITY");
    EXPECT_EQ(rig.AtTone(0, 12, 23, 34), cc.limits.capacityMessage);
  }
}

// Limits that three blocks come close to: 3 x 5 = 15, so an entry of 5 reaches 20 and one of 6
// exceeds it. The message is 34 characters, the width the test reads.
EditorLimits Small() {
  EditorLimits l;
  l.entryCharacters = 20;
  l.capacityMessage = "(1550 BLOCKS OR 16,500 CHARACTERS)";
  return l;
}

INSTANTIATE_TEST_SUITE_P(Limits, CapacityTest,
                         ::testing::Values(CapacityCase{{}, 1099, 14, std::string(15, 'X'), false},  // 16500
                                           CapacityCase{{}, 1099, 14, std::string(16, 'X'), true},
                                           CapacityCase{Small(), 3, 4, std::string(5, 'X'), false},
                                           CapacityCase{Small(), 3, 4, std::string(6, 'X'), true}),
                         [](const auto& info) {
                           const CapacityCase& c = info.param;
                           return std::to_string(c.blocks) + "BlocksOf" + std::to_string(c.length) + "_Entry" +
                                  std::to_string(c.entry.size());
                         });

TEST_F(EditScreenTest, TheLabelLineCarriesTheKeysWhenConfigured) {
  config.keyBar = KeyBarStyle::LabelLine;
  // Each label is six characters, blanks included, and the blanks must come through unchanged, as
  // " MENU " shows below.
  config.keyLabels = {"INSERT", "DELETE", " MARK ", " PARA.", " SCAN ",
                      " SUB. ", " OOPS ", " N-Nos", "OUTPUT", " MENU "};
  Program("0012", "", {"G1"});
  rig.keys.Line("12");
  rig.keys.Check([&] {
    EXPECT_TRUE(rig.p.screen.KeyLabelsShown());
    // KeyLabel counts from 1 like the function keys, so label 1 is the first in the list and 10
    // the last.
    EXPECT_EQ(rig.p.screen.KeyLabel(1), "INSERT");
    EXPECT_EQ(rig.p.screen.KeyLabel(10), " MENU ");
  });
  EXPECT_EQ(Edit(), Rig::End::ScriptEnded);
}

}  // namespace
}  // namespace ncw::test
