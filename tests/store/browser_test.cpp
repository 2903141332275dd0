// The program directory browser on the headless screen: pages, totals,
// entry and lookup, the no-directory state and the print-mode checks.
#include "store/browser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "support/case_names.h"
#include "support/frame_recorder.h"
#include "support/rig.h"

namespace ncw {
namespace {

using test::Rig;

// The line character takes several bytes in UTF-8, so the string is built by appending it 79
// times; std::string(79, c) could only repeat a single byte.
const std::string kRule = [] {
  std::string s;
  for (int i = 0; i < 79; ++i) s += "─";
  return s;
}();

using test::FrameRecorder;

// Goes through the store's own record formatter, so these tests don't pin the layout of CONTENTS,
// only what the browser makes of it. Records keep the order given.
std::string Contents(const std::vector<DirRecord>& records) {
  std::string out;
  for (const auto& r : records) out += FormatDirRecord(r);
  return out;
}

// Numbers run from 0001 up, so a record's position can be told from its number: with 16 records
// and 15 to a page, 0016 must open page 2.
std::vector<DirRecord> Numbered(int n) {
  std::vector<DirRecord> out;
  for (int i = 1; i <= n; ++i) out.push_back({PadNumber(std::to_string(i)), "PART " + std::to_string(i), 10L * i});
  return out;
}

// A test first puts files on the disk and queues its keys and checks, then calls Browse, which
// plays the queue. A Check therefore runs in the middle of browsing, at its place between the
// keys, and sees the screen as the keys before it left it.
class BrowserTest : public ::testing::Test {
 protected:
  BrowserTest() { rig.p.display = &frames; }

  // The result is assigned only if BrowseDirectory returns. When the run ends with ScriptEnded
  // instead, it still holds its initial value and says nothing about the browser.
  Rig::End Browse(BrowserMode mode) {
    BrowserOptions o;
    o.mode = mode;
    o.palette = palette;
    o.pathText = "C:\\NC";
    return rig.Run([&](Platform& p) { result = BrowseDirectory(p, store, o); });
  }
  // Relies on Row leaving off trailing blanks, so that a row of spaces reads as an empty string.
  bool Blank(int row) const { return rig.Row(row).empty(); }

  Rig rig;
  FrameRecorder frames;
  // Must stay below rig: members are initialized in the order they are declared, and this one
  // takes a pointer that rig owns.
  ProgramStore store{rig.dos.get(), ""};
  Palette palette{2, 1};
  BrowseResult result;
};

// Out of number order on purpose, and with one nameless record, so the page test sees that rows
// follow the file's order. The counts add up to 1187 + 900 + 1369 = 3456, the total expected on
// row 19.
const std::vector<DirRecord> kThree = {{"0012", "FLANGE OP 10", 1187}, {"0007", "", 900}, {"0100", "BRACKET", 1369}};

TEST_F(BrowserTest, PageShowsColumnsTotalsPageLineAndPrompt) {
  rig.File("CONTENTS", Contents(kThree));
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(1, 1, 5), "C:\\NC");
    EXPECT_EQ(rig.At(2, 14, 6), "PROG.#");
    EXPECT_EQ(rig.At(2, 37, 4), "NAME");
    EXPECT_EQ(rig.At(2, 56, 10), "CHARACTERS");
    EXPECT_EQ(rig.At(3, 14, 21), " 0012    FLANGE OP 10");
    // The number stands in columns 15 to 18 and the name starts at 23, so its 36 columns end at
    // 58. The count begins at 59 with a blank in front of its first digit, and 900 below lines up
    // on the left, not on the right.
    EXPECT_EQ(rig.At(3, 59, 6), " 1187 ");  // the count after the 36-wide name field
    EXPECT_EQ(rig.At(4, 15, 8), "0007    ");
    EXPECT_EQ(rig.At(4, 59, 4), " 900");
    EXPECT_EQ(rig.At(5, 15, 15), "0100    BRACKET");
    for (int r = 6; r <= 17; ++r) EXPECT_TRUE(Blank(r)) << r;
    EXPECT_EQ(rig.Row(18), kRule);
    EXPECT_EQ(rig.Row(19), Spaces(11) + " 3  PROGRAMS -- DISK SPACE USED :  3456  CHARACTERS");
    EXPECT_EQ(rig.Row(21), Spaces(17) + "USE [PgUp] AND [PgDn] KEYS -- ESC = MENU");
    EXPECT_EQ(rig.Row(23), "PAGE 1 OF 1        ENTER NUMBER OR NAME");
    // Columns 20 and 39 are the first and last of the 20-character prompt, so this pair and the
    // normal attribute at column 1 pin where the bright text starts and stops.
    EXPECT_EQ(rig.AttrAt(23, 20), palette.Bright());
    EXPECT_EQ(rig.AttrAt(23, 39), palette.Bright());
    EXPECT_EQ(rig.AttrAt(3, 15), palette.Normal());
    EXPECT_EQ(rig.AttrAt(23, 1), palette.Normal());
    EXPECT_TRUE(rig.p.screen.CursorVisible());
    EXPECT_EQ(rig.p.screen.CursorStart(), 6);
    EXPECT_EQ(rig.p.screen.CursorEnd(), 7);
    EXPECT_EQ(rig.p.screen.CursorRow(), 23);
    EXPECT_EQ(rig.p.screen.CursorCol(), 44);
  });
  rig.keys.Type("flange");
  rig.keys.Check([&] {
    // Typed in lower case, shown in capitals. Reading from column 43 takes in a blank on either
    // side, which shows the entry starts at 44; six letters then put the cursor at 50.
    EXPECT_EQ(rig.At(23, 43, 8), " FLANGE ");
    EXPECT_EQ(rig.AttrAt(23, 44), palette.Bright());
    EXPECT_EQ(rig.p.screen.CursorCol(), 50);
  });
  rig.keys.Press(keys::Esc());
  EXPECT_EQ(Browse(BrowserMode::Print), Rig::End::Returned);
  EXPECT_FALSE(result.chosen);
  EXPECT_FALSE(rig.p.screen.CursorVisible());
  // The loading screen comes first, with the path.
  ASSERT_FALSE(frames.frames.empty());
  EXPECT_EQ(frames.frames[0].Text(10, 29, 21), "LOADING CONTENTS FILE");
  EXPECT_EQ(frames.frames[0].Text(1, 1, 5), "C:\\NC");
}

// An empty CONTENTS is not a missing one: the normal page appears, with no rows and zero totals,
// instead of the not-found message.
TEST_F(BrowserTest, EmptyContentsIsPageOneOfZero) {
  rig.File("CONTENTS", "");
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(23, 1, 12), "PAGE 1 OF 0 ");
    EXPECT_EQ(rig.Row(19), Spaces(11) + " 0  PROGRAMS -- DISK SPACE USED :  0  CHARACTERS");
    for (int r = 3; r <= 17; ++r) EXPECT_TRUE(Blank(r)) << r;
  });
  // No key follows the check, so the run stops because the script is used up and not because the
  // browser left.
  EXPECT_EQ(Browse(BrowserMode::Edit), Rig::End::ScriptEnded);
}

// Rows 3 to 17 hold 15 records, so 16 is the smallest count that needs a second page, and that
// page has a single row.
TEST_F(BrowserTest, SixteenRecordsMakeTwoPagesThatWrapBothWays) {
  rig.File("CONTENTS", Contents(Numbered(16)));
  auto onPage = [&](int page) {
    // The page number is captured by value because the check runs later, inside Browse, when
    // onPage's parameter no longer exists.
    rig.keys.Check([this, page] {
      EXPECT_EQ(rig.At(23, 1, 12), "PAGE " + std::to_string(page) + " OF 2 ");
      EXPECT_EQ(rig.At(3, 15, 4), page == 1 ? "0001" : "0016");
      EXPECT_EQ(rig.At(17, 15, 4), page == 1 ? "0015" : "    ");
      if (page == 2) {
        for (int r = 4; r <= 17; ++r) EXPECT_TRUE(Blank(r)) << r;
      }
      // The total covers the whole directory, so it reads 16 on either page.
      EXPECT_EQ(rig.At(19, 12, 4), " 16 ");
    });
  };
  onPage(1);
  rig.keys.Press(Key::Ext(keys::kPgDn));
  onPage(2);
  rig.keys.Press(Key::Ext(keys::kPgDn));  // past the last page: back to 1
  onPage(1);
  rig.keys.Press(Key::Ext(keys::kPgUp));  // before the first: the last
  onPage(2);
  rig.keys.Press(Key::Ext(keys::kHome));
  onPage(1);
  rig.keys.Press(Key::Ext(keys::kEnd));
  onPage(2);
  rig.keys.Press(keys::F(1));  // other extended keys change nothing
  onPage(2);
  rig.keys.Type("12");
  rig.keys.Press(Key::Ext(keys::kPgUp));  // a new page starts with an empty entry
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(23, 44, 2), "  ");
    EXPECT_EQ(rig.p.screen.CursorCol(), 44);
  });
  // If the 12 typed before the page change had been kept, this would come out as 0123.
  rig.keys.Line("3");
  EXPECT_EQ(Browse(BrowserMode::Punch), Rig::End::Returned);
  EXPECT_EQ(result.number, "0003");
}

// One entry typed against a set of records, with the number and name that must come back.
struct LookupCase {
  const char* label;
  std::vector<DirRecord> records;
  std::string typed;
  std::string number;
  std::string name;
};

class Lookup : public BrowserTest, public ::testing::WithParamInterface<LookupCase> {};

// The padded entry is tried as a number against the whole directory before names are looked at,
// and with no match its first four characters become the number. No program files are set up: Edit
// mode returns a file name without needing the file to exist.
TEST_P(Lookup, ResolvesNumberThenNameThenTypedNumber) {
  const LookupCase& c = GetParam();
  rig.File("CONTENTS", Contents(c.records));
  rig.keys.Line(c.typed);
  ASSERT_EQ(Browse(BrowserMode::Edit), Rig::End::Returned);
  EXPECT_TRUE(result.chosen);
  EXPECT_EQ(result.number, c.number);
  EXPECT_EQ(result.name, c.name);
  EXPECT_EQ(result.fileName, "PROG" + c.number);
  EXPECT_FALSE(rig.p.screen.CursorVisible());
}

// Two names begin with FLANGE, to show that the earlier record wins, and one holds a double blank,
// to show where a returned name is cut.
const std::vector<DirRecord> kFlanges = {{"0012", "BRACKET", 5},
                                         {"0030", "FLANGE OP 20", 6},
                                         {"0040", "FLANGE OP 10", 7},
                                         {"0050", "HOLES  AND SLOTS", 8}};

// ABC is padded to 0ABC. In NumberBeforeName the second record has that number and wins, although
// the first record's name begins with it. In NameAfterNumber no record has that number, so the
// first one, named 0ABC FIRST, is taken ahead of the later one named exactly ABC.
INSTANTIATE_TEST_SUITE_P(
    Entries, Lookup,
    ::testing::Values(
        LookupCase{"ShortNumberPadded", kFlanges, "12", "0012", "BRACKET"},
        LookupCase{"LowerCaseNameFirstMatch", kFlanges, "flange", "0030", "FLANGE OP 20"},
        LookupCase{"NameUpToTwoBlanks", kFlanges, "holes", "0050", "HOLES"},
        LookupCase{"NumberBeforeName", {{"0001", "0ABC FIRST", 1}, {"0ABC", "SECOND", 2}}, "abc", "0ABC", "SECOND"},
        LookupCase{"NameAfterNumber", {{"0001", "0ABC FIRST", 1}, {"0002", "ABC", 2}}, "ABC", "0001", "0ABC FIRST"},
        LookupCase{"NoMatchTypedNumber", kFlanges, "ABC", "0ABC", ""},
        LookupCase{"NoMatchFirstFourCharacters", kFlanges, "FLANGE OP 30", "FLAN", ""},
        LookupCase{"EmptyEntryIsZero", kFlanges, "", "0000", ""}),
    [](const auto& info) { return std::string(info.param.label); });

// The limit is the longest entry the mode accepts. It must be at least 4, because the test
// subtracts 4 from it as an unsigned value.
struct LimitCase {
  BrowserMode mode;
  size_t limit;
  std::string prompt;
};

class EntryLimit : public BrowserTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(EntryLimit, OneCharacterTooManyBeepsAndIsNotTaken) {
  const LimitCase& c = GetParam();
  rig.File("CONTENTS", Contents(kThree));
  // Fills the entry exactly: 28 X's after 0100 at a limit of 32, none at 4. Both give 0100, the
  // long one because it matches no record and falls back to its first four characters.
  std::string typed = "0100" + std::string(c.limit - 4, 'X');
  rig.keys.Type(typed);
  rig.keys.Check([&] { EXPECT_EQ(rig.Beeps(), 0); });
  rig.keys.Type("Z");
  rig.keys.Check([&] {
    EXPECT_EQ(rig.Beeps(), 1);
    EXPECT_EQ(rig.At(23, 20, 20), c.prompt);
    // Reads one column more than the limit, so a Z that had been taken would show up in place of
    // the blank.
    EXPECT_EQ(rig.At(23, 44, static_cast<int>(c.limit) + 1), typed + " ");
    EXPECT_EQ(rig.p.screen.CursorCol(), 44 + static_cast<int>(c.limit));
  });
  rig.keys.Press(Key::Char(keys::kEnter));
  ASSERT_EQ(Browse(c.mode), Rig::End::Returned);
  EXPECT_EQ(result.number, "0100");
}

// The tables below are named by their modes.
std::string ModeName(BrowserMode mode) {
  switch (mode) {
    case BrowserMode::Edit: return "Edit";
    case BrowserMode::Print: return "Print";
    case BrowserMode::Punch: return "Punch";
    case BrowserMode::Load: return "Load";
    case BrowserMode::Check: return "Check";
    case BrowserMode::Erase: return "Erase";
    case BrowserMode::NumberChoice: return "NumberChoice";
  }
  // Reached only by a value outside the cases above. The number keeps the name distinct and made
  // of letters and digits, as GoogleTest requires of parameter names.
  return "Mode" + std::to_string(static_cast<int>(mode));
}

// Both prompts are 20 characters long, which lets the test read them with one fixed width.
INSTANTIATE_TEST_SUITE_P(Modes, EntryLimit,
                         ::testing::Values(LimitCase{BrowserMode::Edit, 32, "ENTER NUMBER OR NAME"},
                                           LimitCase{BrowserMode::Load, 4, "ENTER 4-DIGIT NUMBER"}),
                         [](const auto& info) { return ModeName(info.param.mode); });

// The first backspace must leave the prompt alone and make no beep. After 129 loses its 9, the 5
// is added to what is left, giving 125 and so 0125.
TEST_F(BrowserTest, BackspaceBlanksTheLastCharacter) {
  rig.File("CONTENTS", Contents(kThree));
  rig.keys.Press(Key::Char(keys::kBackspace));  // nothing to remove: ignored
  rig.keys.Type("129");
  rig.keys.Press(Key::Char(keys::kBackspace));
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(23, 44, 3), "12 ");
    EXPECT_EQ(rig.p.screen.CursorCol(), 46);
    EXPECT_EQ(rig.At(23, 20, 20), "ENTER NUMBER OR NAME");
  });
  rig.keys.Line("5");
  ASSERT_EQ(Browse(BrowserMode::Check), Rig::End::Returned);
  EXPECT_EQ(result.number, "0125");
  EXPECT_EQ(rig.Beeps(), 0);
}

struct HintCase {
  BrowserMode mode;
  std::string hint;
};

class EscHint : public BrowserTest, public ::testing::WithParamInterface<HintCase> {};

// Escape is pressed with 12 already typed, so a half-finished entry must not come back as a
// choice.
TEST_P(EscHint, NamesWhereEscapeLeadsAndEscapeLeaves) {
  rig.File("CONTENTS", Contents(kThree));
  rig.keys.Check([&] { EXPECT_EQ(rig.Row(21), Spaces(17) + "USE [PgUp] AND [PgDn] KEYS -- " + GetParam().hint); });
  rig.keys.Type("12");
  rig.keys.Press(keys::Esc());
  ASSERT_EQ(Browse(GetParam().mode), Rig::End::Returned);
  EXPECT_FALSE(result.chosen);
}

INSTANTIATE_TEST_SUITE_P(Modes, EscHint,
                         ::testing::Values(HintCase{BrowserMode::Erase, "ESC = MENU"},
                                           HintCase{BrowserMode::NumberChoice, "ESC = PROGRAM"}),
                         [](const auto& info) { return ModeName(info.param.mode); });

// The modes that go on without a directory. CONTENTS is deliberately never created here.
class NoDirectoryEntry : public BrowserTest, public ::testing::WithParamInterface<BrowserMode> {};

TEST_P(NoDirectoryEntry, StillTakesANumber) {
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(10, 28, 25), "`CONTENTS' FILE NOT FOUND");
    EXPECT_EQ(rig.At(21, 34, 10), "ESC = MENU");
    EXPECT_TRUE(Blank(2));
    EXPECT_EQ(rig.p.screen.CursorCol(), 44);
  });
  rig.keys.Press(Key::Ext(keys::kPgDn));  // page keys do nothing here
  rig.keys.Press(Key::Ext(keys::kEnd));
  rig.keys.Type("7");
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(10, 28, 25), "`CONTENTS' FILE NOT FOUND");
    EXPECT_TRUE(Blank(19));
    EXPECT_EQ(rig.At(23, 44, 1), "7");
  });
  rig.keys.Press(Key::Char(keys::kEnter));
  ASSERT_EQ(Browse(GetParam()), Rig::End::Returned);
  EXPECT_TRUE(result.chosen);
  EXPECT_EQ(result.number, "0007");
  EXPECT_EQ(result.fileName, "PROG0007");
  EXPECT_EQ(rig.ErrorTones(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, NoDirectoryEntry, ::testing::Values(BrowserMode::Edit, BrowserMode::Load),
                         [](const auto& info) { return ModeName(info.param); });

// The modes that give up without a directory. With NoDirectoryEntry's two they make up the seven
// modes ModeName knows, so a new mode belongs in one of the two lists.
class NoDirectoryRefused : public BrowserTest, public ::testing::WithParamInterface<BrowserMode> {};

TEST_P(NoDirectoryRefused, GivesTheErrorPauseAndReturns) {
  rig.keys.Line("12");  // never read
  ASSERT_EQ(Browse(GetParam()), Rig::End::Returned);
  EXPECT_FALSE(result.chosen);
  EXPECT_EQ(rig.At(10, 28, 25), "`CONTENTS' FILE NOT FOUND");
  EXPECT_EQ(rig.ErrorTones(), 1);
  // The keys 1, 2 and Enter are all still waiting, which shows the browser returned without
  // reading any.
  EXPECT_EQ(rig.keys.Remaining(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Modes, NoDirectoryRefused,
                         ::testing::Values(BrowserMode::Print, BrowserMode::Punch, BrowserMode::Check,
                                           BrowserMode::Erase, BrowserMode::NumberChoice),
                         [](const auto& info) { return ModeName(info.param); });

// Each failed try reads CONTENTS again. The totals must start from zero each time: added onto the
// old ones, they would show 6 programs and 6912 characters after the first retry.
TEST_F(BrowserTest, PrintWithoutFileSaysTryAgainAndReloadsWithTheSameTotals) {
  rig.File("CONTENTS", Contents(kThree));
  rig.File("PROG0100", "\": 0100 (BRACKET)\"\r\n\"G00\"\r\n");
  rig.File("PROG0012", "\": 0012\"\r\n");
  std::string totals = " 3  PROGRAMS -- DISK SPACE USED :  3456  CHARACTERS";
  rig.keys.Line("7");  // a record, but no file
  rig.keys.Check([&] {
    EXPECT_EQ(rig.ErrorTones(), 1);
    EXPECT_EQ(rig.At(19, 12, static_cast<int>(totals.size())), totals);
    EXPECT_EQ(rig.At(23, 1, 4), "PAGE");
    EXPECT_EQ(rig.At(23, 44, 1), " ");
  });
  rig.keys.Line("????");  // would match any program file as a wildcard
  rig.keys.Check([&] {
    EXPECT_EQ(rig.ErrorTones(), 2);
    EXPECT_EQ(rig.At(19, 12, static_cast<int>(totals.size())), totals);
  });
  rig.keys.Line("bracket");
  ASSERT_EQ(Browse(BrowserMode::Print), Rig::End::Returned);
  EXPECT_TRUE(frames.Showed(21, 33, "TRY THAT AGAIN"));
  // The message stands on a cleared screen.
  for (const auto& f : frames.frames)
    if (f.Text(21, 33, 14) == "TRY THAT AGAIN") {
      // Column 12 of row 19 is where the totals begin, so blanks there mean the old page was wiped
      // before the message went up.
      EXPECT_EQ(f.Text(19, 12, 4), "    ");
    }
  EXPECT_TRUE(result.chosen);
  EXPECT_EQ(result.number, "0100");
  EXPECT_EQ(result.name, "BRACKET");
  EXPECT_EQ(result.count, 1369);
  EXPECT_EQ(result.fileName, "PROG0100");
}

// Print gives back the record's whole name, double blank included, unlike the Edit lookup above,
// which cuts HOLES  AND SLOTS to HOLES.
TEST_F(BrowserTest, PrintTakesNameAndCountFromTheRecord) {
  rig.File("CONTENTS", Contents({{"0050", "TWO  PARTS", 812}}));
  rig.File("PROG0050", "\": 0050 (TWO  PARTS)\"\r\n");
  rig.keys.Line("50");
  ASSERT_EQ(Browse(BrowserMode::Print), Rig::End::Returned);
  EXPECT_TRUE(result.chosen);
  EXPECT_EQ(result.name, "TWO  PARTS");
  EXPECT_EQ(result.count, 812);
  EXPECT_EQ(rig.ErrorTones(), 0);
}

// Builds its own options because Browse has no way to pass askPaperPause.
TEST_F(BrowserTest, PrintAsksAboutPaperOnceTheFileIsFoundAndBeforeReadingContentsAgain) {
  rig.File("CONTENTS", Contents(kThree));
  rig.File("PROG0100", "\": 0100 (BRACKET)\"\r\n\"G00\"\r\n");
  int asked = 0;
  BrowserOptions o;
  o.askPaperPause = [&](Platform&) {
    ++asked;
    // Another disk with its own record of 0100 goes in while the question stands.
    rig.File("CONTENTS", Contents({{"0100", "BRACKET REV B", 1400}}));
    return true;
  };
  rig.keys.Line("7");  // a record, but no file: not asked
  rig.keys.Check([&] { EXPECT_EQ(asked, 0); });
  rig.keys.Line("100");
  // The first reading of CONTENTS had BRACKET with 1369 characters. Getting REV B with 1400 proves
  // that the name and count come from the reading made after the question, and pauseForPaper
  // carries the answer given to it.
  ASSERT_EQ(rig.Run([&](Platform& p) { result = BrowseDirectory(p, store, o); }), Rig::End::Returned);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(result.chosen);
  EXPECT_TRUE(result.pauseForPaper);
  EXPECT_EQ(result.name, "BRACKET REV B");
  EXPECT_EQ(result.count, 1400);
}

// With no record for 44 the typed number is used, and PROG0044 is found, so there is no request to
// try again. The failure comes afterwards, when CONTENTS has no name or count to give for 0044.
TEST_F(BrowserTest, PrintOfAFileWithoutRecordIsADiskDriveError) {
  rig.File("CONTENTS", Contents(kThree));
  rig.File("PROG0044", "\": 0044\"\r\n\"G01\"\r\n");
  rig.keys.Line("44");
  ASSERT_EQ(Browse(BrowserMode::Print), Rig::End::Returned);
  EXPECT_FALSE(result.chosen);
  EXPECT_EQ(rig.At(10, 16, 48), "DISK DRIVE ERROR. IS THE CORRECT DISK INSTALLED?");
  EXPECT_TRUE(Blank(19));
  EXPECT_EQ(rig.ErrorTones(), 1);
  EXPECT_FALSE(rig.p.screen.CursorVisible());
}

// The entry is already four characters long, so it comes back unpadded as the number. The browser
// still reports a choice, so chosen alone does not promise a usable file name; an empty fileName
// is the sign that there is none.
TEST_F(BrowserTest, AnEntryThatCannotNameAFileGivesNoFileName) {
  rig.File("CONTENTS", Contents(kThree));
  rig.keys.Line("..\\A");
  ASSERT_EQ(Browse(BrowserMode::Edit), Rig::End::Returned);
  EXPECT_TRUE(result.chosen);
  EXPECT_EQ(result.number, "..\\A");
  EXPECT_EQ(result.fileName, "");
}

}  // namespace
}  // namespace ncw
