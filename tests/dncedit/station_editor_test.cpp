// The shared editor run with the editor side's parameters: storing in both
// formats, the entry that cannot go on in a further line, the output menu,
// the key labels on the platform's label line, the fixed colours, the
// limits and leaving with the caution question.
#include <gtest/gtest.h>

#include "dncedit/editor_menu.h"
#include "station_rig.h"
#include "support/versions.h"

namespace ncw::test {
namespace {

int Len(const std::string& s) { return static_cast<int>(s.size()); }

// A test here first queues its keys and checks on rig.keys, then calls Edit(), which plays them. A
// check runs once the keys queued before it are worked through, so it sees the screen of that
// moment. Locals that a check captures by reference have to live until Edit() returns, and the
// script has to end with keys that leave the editor.
class StationEditorTest : public StationRig {
 protected:
  Rig::End Edit() {
    return rig.Run([this](Platform& p) {
      EditorConfig config = StationEditorConfig(p, settings);
      EnterEditor(p, config);
    });
  }
  // F9 opens the output menu and 1 picks STORE ON DISK. The question about replacing an existing
  // file is left to the caller: a test follows with Y or N when the number is already on disk and
  // with nothing when it is new.
  void Store() {
    rig.keys.Press(keys::F(9));
    rig.keys.Type("1");
  }
};

class StoringFormatTest : public StationEditorTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StoringFormatTest, StoresByTheQuotedFormatOption) {
  settings.quotedFormat = GetParam();
  Program("0012", "FLANGE", {"N10 G90", "N20 M30"});
  rig.keys.Line("12");
  rig.keys.Line("N10 G91");
  Store();
  rig.keys.Type("Y");
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(8, 35, Len("STORE ON DISK")), "STORE ON DISK");
    EXPECT_TRUE(frames.Showed(10, 29, "STORING PROGRAM # 0012"));
  });
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Edit(), Rig::End::Returned);
  // Quoted lines carry the header and end in CR LF; the plain form drops the header and ends each
  // block with a lone CR.
  EXPECT_EQ(rig.Read("PROG0012"),
            GetParam() ? "\": 0012 (FLANGE)\"\r\n\"N10 G91\"\r\n\"N20 M30\"\r\n" : "N10 G91\rN20 M30\r");
  // What is kept is the file as it was before the store, N10 G90 included, with its old directory
  // record.
  ExpectKept(rig.dos.get(), "0012", "station", ChangeKind::Edited, DirRecord{"0012", "FLANGE", 16},
             FormatProgram(": 0012 (FLANGE)", {"N10 G90", "N20 M30"}));
  // Two blocks of 7 characters plus one for each block end give 16; the header is not counted, so
  // both formats record the same number.
  EXPECT_EQ(rig.Read("CONTENTS"), "\"0012\",\"FLANGE\",16\r\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, StoringFormatTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Quoted" : "Plain"; });

// Loading: a file without a quoted first line has no header and no name; a
// first empty line is block 1.
struct LoadCase {
  const char* what;
  std::string file;
  std::string header, block1, block2;  // rows 1-3 from column 9
};

class StationLoadTest : public StationEditorTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(StationLoadTest, LoadsTheFileAsItStands) {
  const LoadCase& lc = GetParam();
  // Written raw, because Program() would add a header. The CONTENTS record names the program
  // HOLES, yet the header row is expected without a name, so the name is not borrowed from there.
  rig.File("PROG0003", lc.file);
  rig.File("CONTENTS", FormatDirRecord({"0003", "HOLES", 12}));
  rig.keys.Line("3");
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(1, 9, 7), lc.header);
    EXPECT_EQ(rig.At(2, 9, 5), lc.block1);
    EXPECT_EQ(rig.At(3, 9, 5), lc.block2);
  });
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Edit(), Rig::End::Returned);
}

INSTANTIATE_TEST_SUITE_P(Files, StationLoadTest,
                         ::testing::Values(LoadCase{"PlainHasNoName", "G1 X1\rG2 X2\r", ": 0003 ", "G1 X1", "G2 X2"},
                                           LoadCase{"LeadingEmptyLine", "\r\n\"G1 X1\"\r\n", ": 0003 ", "     ",
                                                    "G1 X1"}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(StationEditorTest, AFullEntryRefusesTheNextCharacter) {
  Program("0001", "LONG", {"G1"});
  rig.keys.Line("1");
  rig.keys.Type(std::string(64, 'X'));
  rig.keys.Type("YZ");  // each refused with a beep
  rig.keys.Check([&] {
    EXPECT_EQ(rig.Beeps(), 2);
    EXPECT_EQ(rig.At(23, 3, 64), std::string(64, 'X'));
  });
  rig.keys.Press(Key::Char(keys::kEnter));
  Store();
  rig.keys.Type("Y");
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Edit(), Rig::End::Returned);
  EXPECT_EQ(rig.Read("PROG0001"), "\": 0001 (LONG)\"\r\n\"" + std::string(64, 'X') + "\"\r\n");
}

// The block has 70 characters, so 66 Tabs do not run out of text to copy: 64 fill the entry and
// the last 2 beep. Enter then replaces the whole block with the entry, which drops the remaining 6
// characters.
TEST_F(StationEditorTest, TabCopyStopsAtAFullEntry) {
  Program("0001", "LONG", {std::string(70, 'A')});
  rig.keys.Line("1");
  for (int i = 0; i < 66; ++i) rig.keys.Press(Key::Char(keys::kTab));
  rig.keys.Check([&] { EXPECT_EQ(rig.Beeps(), 2); });
  rig.keys.Press(Key::Char(keys::kEnter));
  Store();
  rig.keys.Type("Y");
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Edit(), Rig::End::Returned);
  EXPECT_EQ(rig.Read("PROG0001"), "\": 0001 (LONG)\"\r\n\"" + std::string(64, 'A') + "\"\r\n");
}

TEST_F(StationEditorTest, OutputMenuHasFourEntries) {
  settings.drivePrefix = "";
  Program("0001", "P", {"G1"});
  rig.keys.Line("1");
  rig.keys.Press(keys::F(9));
  rig.keys.Check([&] {
    const std::pair<int, std::string> lines[] = {{8, "1         STORE ON DISK"},
                                                 {10, "2         PRINT HARD COPY"},
                                                 {12, "3         OUTPUT VIA RS-232 PORT"},
                                                 {14, "4         DISPLAY FILES & SET DRIVE"},
                                                 {17, "F10        RETURN TO MAIN MENU"},
                                                 {19, "ESC        RETURN TO PROGRAM"}};
    for (const auto& [row, text] : lines) {
      const int col = text[0] == 'F' || text[0] == 'E' ? 24 : 25;
      EXPECT_EQ(rig.At(row, col, Len(text)), text);
    }
    EXPECT_EQ(rig.Row(16), "");
  });
  rig.keys.Type("56");  // no such entries here
  rig.keys.Check([&] { EXPECT_EQ(rig.At(8, 35, 13), "STORE ON DISK"); });
  rig.keys.Press(keys::Esc());
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Edit(), Rig::End::Returned);
}

// After a punch from the output menu the output menu comes back; ESC before
// the punch began goes back to editing.
TEST_F(StationEditorTest, AfterAPunchTheOutputMenuComesBack) {
  Program("0001", "P", {"G1"});
  bool punched = true;
  // The return value decides where the editor goes next: true shows the output menu again, false
  // returns to the editing screen.
  settings.outputFromEditor = [&](Platform&, StationSettings&, EditSession&) { return punched; };
  rig.keys.Line("1");
  rig.keys.Press(keys::F(9));
  rig.keys.Type("3");
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(8, 35, 13), "STORE ON DISK");
    // Set between the two punches, after the first has returned true. The second 3 needs no F9
    // because the menu is still up.
    punched = false;
  });
  rig.keys.Type("3");
  rig.keys.Check([&] { EXPECT_EQ(rig.At(2, 9, 2), "G1") << "the editing screen"; });
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Edit(), Rig::End::Returned);
}

TEST_F(StationEditorTest, KeyLabelsOnTheLabelLineWhileEditing) {
  Program("0001", "P", {"G1"});
  rig.keys.Line("1");
  rig.keys.Check([&] {
    const char* labels[] = {"INSERT", "DELETE", " MARK ", " PARA.", " SCAN ",
                            " SUB. ", " OOPS ", " N-Nos", "OUTPUT", " MENU "};
    // Keys count from 1 and the array from 0. The blanks that pad labels to six characters are
    // part of the comparison.
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(rig.p.screen.KeyLabel(k), labels[k - 1]);
    EXPECT_TRUE(rig.p.screen.KeyLabelsShown());
  });
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Edit(), Rig::End::Returned);
  EXPECT_FALSE(rig.p.screen.KeyLabelsShown());
}

TEST_F(StationEditorTest, FixedColoursOfTheModeLabelsAndLowerCase) {
  Program("0001", "P", {"G1"});
  rig.keys.Line("1");
  rig.keys.Press(keys::F(4));
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(20, 3, 9), "PARAGRAPH");
    EXPECT_EQ(rig.AttrAt(20, 3), MakeAttr(31, 0));
  });
  rig.keys.Type("g");  // Caps Lock is not set when the editor is run alone
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(23, 74, 6), "L-CASE");
    EXPECT_EQ(rig.AttrAt(23, 74), MakeAttr(23, 0));
  });
  rig.keys.Press(keys::Esc());
  rig.keys.Press(keys::F(10));
  rig.keys.Type("Y");
  EXPECT_EQ(Edit(), Rig::End::Returned);
}

TEST_F(StationEditorTest, ParagraphOfMoreThanAHundredBlocksIsRefused) {
  Program("0001", "P", Numbered(120));
  rig.keys.Line("1");
  rig.keys.Press(keys::F(3));  // mark 1 at block 1
  rig.keys.Press(Key::Ext(keys::kEnd));
  rig.keys.Press(keys::F(3));  // mark 2 at the end
  rig.keys.Press(keys::F(4));
  rig.keys.Press(Key::Char(keys::kEnter));
  rig.keys.Check([&] { EXPECT_TRUE(frames.Showed(10, 18, "A PARAGRAPH CANNOT BE LONGER THAN 100 BLOCKS")); });
  rig.keys.Press(keys::Esc());
  rig.keys.Press(keys::F(10));
  rig.keys.Type("Y");
  EXPECT_EQ(Edit(), Rig::End::Returned);
}

TEST_F(StationEditorTest, CautionWhenLeavingAModifiedProgram) {
  Program("0001", "P", {"G1"});
  rig.keys.Line("1");
  rig.keys.Line("G2");
  rig.keys.Press(keys::F(10));
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(10, 36, 9), "CAUTION !");
    EXPECT_EQ(rig.At(12, 20, Len("EDITED PROGRAM IN RAM MEMORY WILL BE LOST.")),
              "EDITED PROGRAM IN RAM MEMORY WILL BE LOST.");
    EXPECT_EQ(rig.At(14, 17, Len("DO YOU STILL WANT TO RETURN TO THE MENU?   (Y/N)")),
              "DO YOU STILL WANT TO RETURN TO THE MENU?   (Y/N)");
  });
  // N must lead back to editing with the change still in memory, hence G2 on the screen; Y then
  // leaves and the file keeps G1, since nothing was stored.
  rig.keys.Type("N");
  rig.keys.Check([&] { EXPECT_EQ(rig.At(2, 9, 2), "G2"); });
  rig.keys.Press(keys::F(10));
  rig.keys.Type("Y");
  EXPECT_EQ(Edit(), Rig::End::Returned);
  EXPECT_EQ(rig.Read("PROG0001"), FormatProgram(HeaderBlock("0001", "P"), {"G1"}));
}

// The scan: after a replacement at p the scan goes on at p + length(new) -
// length(old) + 1; blank insertion looks at each block from position 2.
struct ScanCase {
  const char* what;
  std::vector<std::string> blocks;
  std::string entry;
  std::vector<std::string> expected;
};

class StationScanTest : public StationEditorTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(StationScanTest, ScansFromTheFirstBlock) {
  const ScanCase& sc = GetParam();
  Program("0001", "S", sc.blocks);
  rig.keys.Line("1");
  rig.keys.Press(Key::Ext(keys::kUp));  // from the header: the scan starts at block 1
  rig.keys.Type(sc.entry);
  rig.keys.Press(keys::F(5));
  Store();
  rig.keys.Type("Y");
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Edit(), Rig::End::Returned);
  EXPECT_EQ(rig.Read("PROG0001"), FormatProgram(HeaderBlock("0001", "S"), sc.expected));
  EXPECT_EQ(rig.Read("CONTENTS"), FormatDirRecord({"0001", "S", CharacterCount(sc.expected)}));
}

// In ABB the match at 1 gives XAB; the scan goes on at 1 + 2 - 2 + 1 = 2, finds AB made of new and
// old text, and ends with XXA. Going on behind the new text, at 3, would leave XAB. In N10G01X1
// blanks go before G at 4 and X at 7, while N at 1 gets none.
INSTANTIATE_TEST_SUITE_P(
    Entries, StationScanTest,
    ::testing::Values(ScanCase{"ReplaceLooksAgainInsideTheNewText", {"ABB"}, "AB,XA", {"XXA"}},
                      ScanCase{"BlankInsertionFromPositionTwo", {"(1X)", "N10G01X1"}, ",", {"(1 X)", "N10 G01 X1"}}),
    [](const auto& info) { return std::string(info.param.what); });

// The limit lies between 99 and 100 blocks: program 7 with 100 is refused, program 8 with 99 is
// inserted and makes 100 together with block A.
TEST_F(StationEditorTest, SubprogramOfAHundredBlocksIsRefused) {
  Program("0001", "P", {"A"});
  Program("0007", "SUB", Numbered(100, "S"));
  Program("0008", "SUB", Numbered(99, "S"));
  rig.keys.Line("1");
  rig.keys.Press(keys::F(6));
  rig.keys.Line("7");
  rig.keys.Check([&] {
    ASSERT_EQ(rig.ErrorTones(), 1);
    EXPECT_EQ(rig.AtTone(0, 23, 3, 35), "SUBROGRAM IS LONGER THAN 100 BLOCKS");
  });
  rig.keys.Press(keys::Esc());
  rig.keys.Press(keys::F(6));
  rig.keys.Line("8");
  Store();
  rig.keys.Type("Y");
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Edit(), Rig::End::Returned);
  EXPECT_EQ(ParseProgram(rig.Read("PROG0001")).blocks.size(), 100u);
}

// Inserting one block makes 1521, or 4563 characters with one per block end, which stays below the
// capacity of 1550 blocks and 16,500 characters.
TEST_F(StationEditorTest, InsertingPastFifteenHundredBlocks) {
  Program("0001", "P", std::vector<std::string>(1520, "G1"));
  rig.keys.Line("1");
  rig.keys.Press(keys::F(1));
  rig.keys.Line("G2");
  Store();
  rig.keys.Type("Y");
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Edit(), Rig::End::Returned);
  EXPECT_EQ(rig.ErrorTones(), 0);
  EXPECT_EQ(ParseProgram(rig.Read("PROG0001")).blocks.size(), 1521u);
}

TEST_F(StationEditorTest, AHeaderNumberOfZeroLetsTheBrowserChoose) {
  Program("0001", "P", {"G1"});
  rig.keys.Line("1");
  rig.keys.Press(Key::Ext(keys::kUp));
  // Up went from block 1 to the header, so this entry replaces the header and not a block. With
  // number 0, storing opens the browser to ask for a number.
  rig.keys.Line(": 0 (P)");
  Store();
  rig.keys.Check([&] { EXPECT_NE(rig.Row(21).find("ESC=PROGRAM"), std::string::npos); });
  rig.keys.Line("9");
  // The chosen number becomes the whole header and the name P is gone. Control is back in the
  // editor with nothing stored yet, so Store() is needed again; PROG0009 does not exist, so no Y
  // follows.
  rig.keys.Check([&] { EXPECT_EQ(rig.At(1, 9, 6), ": 0009"); });
  Store();
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Edit(), Rig::End::Returned);
  EXPECT_FALSE(rig.Has("PROG0000"));
  EXPECT_EQ(rig.Read("PROG0009"), FormatProgram(": 0009", {"G1"}));
}

TEST_F(StationEditorTest, ARefusedReplacementPausesThreeAndAHalfSeconds) {
  Program("0001", "P", {"G1"});
  rig.keys.Line("1");
  Store();
  // Taken while the replacement question is up and read again by the next check, after N, so the
  // difference is the time the refusal held the editor.
  int64_t shown = 0;
  rig.keys.Check([&] { shown = rig.clock.Millis(); });
  rig.keys.Type("N");
  rig.keys.Check([&] {
    EXPECT_EQ(rig.clock.Millis() - shown, 3500);
    EXPECT_TRUE(frames.Showed(12, 20, "CHANGE PROGRAM NUMBER OR USE ANOTHER DISK"));
  });
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Edit(), Rig::End::Returned);
}

// Renumbering: only leading N words go, every block gets a number and a
// blank, a block-skip level stays in front.
struct RenumberCase {
  const char* what;
  std::vector<std::string> blocks;
  // Step, then optionally a comma and the first number: 5,100 gives N100, N105, N110. Without the
  // second part the step is also the first number, so 10 gives N10, N20.
  std::string entry;
  // Finishes the entry: Enter and F1 number the blocks, F2 takes the leading N words off and puts
  // nothing in.
  Key key;
  std::vector<std::string> expected;
};

class StationRenumberTest : public StationEditorTest, public ::testing::WithParamInterface<RenumberCase> {};

TEST_P(StationRenumberTest, NumbersFromTheCursor) {
  const RenumberCase& rc = GetParam();
  Program("0001", "R", rc.blocks);
  rig.keys.Line("1");
  rig.keys.Press(keys::F(8));
  rig.keys.Type(rc.entry);
  rig.keys.Press(rc.key);
  Store();
  rig.keys.Type("Y");
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Edit(), Rig::End::Returned);
  EXPECT_EQ(rig.Read("PROG0001"), FormatProgram(HeaderBlock("0001", "R"), rc.expected));
  // The running count followed every character taken off or put in.
  EXPECT_EQ(rig.Read("CONTENTS"), FormatDirRecord({"0001", "R", CharacterCount(rc.expected)}));
}

// In the second case N5N6 X1 loses both leading words and becomes N115 X1, while N7 behind G1 and
// N5 inside the comment stay. An empty block or a bare N ends up as the number and its blank; with
// F2 a bare N leaves an empty block.
INSTANTIATE_TEST_SUITE_P(
    Entries, StationRenumberTest,
    ::testing::Values(
        RenumberCase{"Example", {"/1 N5 G01 X5", "G00", ""}, "10", keys::Enter(), {"/1 N10 G01 X5", "N20 G00", "N30 "}},
        RenumberCase{"BareWordsAndComments",
                     {"N", "/", "(TOOL N5)", "N5N6 X1", "G1 N7"},
                     "5,100",
                     keys::F(1),
                     {"N100 ", "/N105 ", "N110 (TOOL N5)", "N115 X1", "N120 G1 N7"}},
        RenumberCase{
            "F2OnlyRemoves", {"/1 N5 G1", "N", "N7 X1", "G2 N8"}, "10", keys::F(2), {"/1 G1", "", "X1", "G2 N8"}}),
    [](const auto& info) { return std::string(info.param.what); });

// The refusal covers the whole program: G1, first in line for N32760, stays unnumbered as well, so
// no half renumbered program can be stored.
TEST_F(StationEditorTest, RenumberingPastTheCapacityChangesNothing) {
  Program("0001", "R", {"G1", "G2"});
  rig.keys.Line("1");
  rig.keys.Press(keys::F(8));
  rig.keys.Line("20,32760");  // N32760, N32780
  Store();
  rig.keys.Type("Y");
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Edit(), Rig::End::Returned);
  EXPECT_EQ(rig.Read("PROG0001"), FormatProgram(HeaderBlock("0001", "R"), {"G1", "G2"}));
  ASSERT_EQ(rig.ErrorTones(), 1);
  EXPECT_EQ(rig.AtTone(0, 12, 23, 34), "(1550 BLOCKS OR 16,500 CHARACTERS)");
}

}  // namespace
}  // namespace ncw::test
