// Sessions of the machine data program on the headless screen.
#include "apps/rigtable/rigtable.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "support/frame_recorder.h"
#include "support/rig.h"

namespace ncw {
namespace {

using End = test::Rig::End;

using test::FrameRecorder;

// The questions asked, in order, when the given items are skipped.
std::vector<int> AskedExcept(const std::set<int>& skipped) {
  // Items count from 1, and the result keeps their order because the replies are queued in the
  // order the program asks.
  std::vector<int> asked;
  for (int item = 1; item <= kMachineItems; ++item)
    if (!skipped.count(item)) asked.push_back(item);
  return asked;
}

// A lathe is not asked items 4, 8, 22 and 23. Items 12 and 13 drop out as well unless item 11
// gives more than one tool.
const std::set<int> kLatheOneTool = {4, 8, 12, 13, 22, 23};
const std::set<int> kLatheTools = {4, 8, 22, 23};
// A mill with several tools is asked item 12 but not 2, 13 and 47, which are lathe questions.
const std::set<int> kMillTools = {2, 13, 47};

// The expected file: line n holds item n, so an item without a value still needs its empty line or
// the later ones would move up. A 0x1A byte, the DOS end-of-file mark, closes it.
std::string FileOf(const std::map<int, std::string>& items) {
  std::string text;
  for (int n = 1; n <= kMachineItems; ++n) {
    auto it = items.find(n);
    text += (it == items.end() ? "" : it->second) + "\r\n";
  }
  return text + "\x1a";
}

// A mill with two tools, every item answered.
std::map<int, std::string> FullMill() {
  std::map<int, std::string> m;
  // Each value names its item, 104 for item 4, so a value stored on the wrong line shows up. Items
  // 2, 13 and 47 are emptied below because a mill is not asked them.
  for (int n = 1; n <= kMachineItems; ++n) m[n] = std::to_string(100 + n);
  m[1] = "1";
  m[2] = "";
  m[11] = "2";
  m[13] = "";
  m[47] = "";
  return m;
}

class RigtableTest : public ::testing::Test {
 protected:
  test::Rig rig;
  // Starts at -1 so that a 0 can only come from RunRigtable returning.
  int rc = -1;

  End Run() {
    return rig.Run([this](Platform& p) { rc = RunRigtable(p); });
  }
  // Start screen choice 1 and the machine name, typed as a person does with
  // Caps Lock on (lower-case keys give capitals).
  void Open(const std::string& name) {
    // The choice is a single key without Enter, while the name is a line that Enter ends. Both are
    // only queued here and are used up once Run starts.
    rig.keys.Type("1");
    rig.keys.Line(name);
  }
  // The replies to the asked questions in order; Enter where none is given.
  // `checks` run when the question of their item waits for its reply.
  void Answer(const std::vector<int>& asked, const std::map<int, std::string>& replies = {},
              const std::map<int, std::function<void()>>& checks = {}) {
    for (int item : asked) {
      // The check goes into the queue ahead of the reply, so it sees the question while it is
      // still on the screen.
      if (auto c = checks.find(item); c != checks.end()) rig.keys.Check(c->second);
      auto r = replies.find(item);
      rig.keys.Line(r == replies.end() ? "" : r->second);
    }
  }
  // The text stands at the row and column.
  void ExpectAt(int row, int col, const std::string& text) {
    // Reads as many cells as the text is long: what follows goes unnoticed, and blanks at the end
    // of the text are themselves checked.
    EXPECT_EQ(rig.At(row, col, static_cast<int>(text.size())), text) << "at row " << row << ", column " << col;
  }
  // Queues a check and presses no key, so it can stand between any two keys that should find the
  // menu.
  void ExpectMenu() {
    rig.keys.Check([this] {
      ExpectAt(5, 30, "DATA ENTRY COMPLETED");
      ExpectAt(12, 23, "W");
      ExpectAt(12, 28, "WRITE (STORE) DATA FILE ON DISK");
      ExpectAt(18, 22, "ESC");
      ExpectAt(18, 28, "CLEAR & RESTART `RIGTABLE.EXE'");
    });
  }
};

// Letters become capitals; digits, point, slash and percent stay; blanks, commas, quotes and signs
// go. "-12.5" therefore loses its minus, and "-" becomes empty.
TEST(RigtableReply, CleaningKeepsOnlyFileCharacters) {
  struct Case {
    const char* reply;
    const char* stored;
  } cases[] = {{"g04, g28", "G04G28"}, {"-12.5", "12.5"},  {" ", ""},      {"-", ""},
               {"bcjqvy", "BCJQVY"},   {"\"1/2\"", "1/2"}, {"50%", "50%"}, {"+1 5", "15"}};
  for (const auto& c : cases) EXPECT_EQ(CleanReply(c.reply), c.stored) << c.reply;
}

// The files are listed in sorted order, not in the order made, and each name takes 13 columns: 8
// characters and 5 blanks. PROG0001 has no MDF name and is there to be left out.
TEST_F(RigtableTest, StartScreenListsMachineFilesAndExits) {
  rig.File("MDF-CD34", "x");
  rig.File("MDF AB12", "x");
  rig.File("PROG0001", "x");
  rig.keys.Check([this] {
    ExpectAt(1, 21, "MACHINE DATA FILE PROGRAM `RIGTABLE.EXE'");
    ExpectAt(3, 17, "THE FOLLOWING MACHINE FILES ARE ON THIS DISK:");
    ExpectAt(5, 1, "MDF AB12     MDF-CD34     ");
    EXPECT_EQ(rig.Row(6), "");
    ExpectAt(10, 23, "1");
    ExpectAt(10, 30, "ENTER OR EDIT MACHINE FILE");
    ExpectAt(16, 30, "EXIT & RETURN TO DOS");
    EXPECT_TRUE(rig.p.keyboardFlags & Platform::kCapsLockBit);
    EXPECT_FALSE(rig.p.screen.KeyLabelsShown());
  });
  rig.keys.Type("x4");  // other keys are ignored
  EXPECT_EQ(Run(), End::Returned);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(rig.launcher.attempts.empty());
}

TEST_F(RigtableTest, StartScreenWithoutMachineFiles) {
  rig.keys.Check([this] { ExpectAt(3, 28, "NO MACHINE FILES ON DISK"); });
  // ScriptEnded means the keys ran out while the program still wanted one, here on the start
  // screen.
  EXPECT_EQ(Run(), End::ScriptEnded);
}

TEST_F(RigtableTest, NewLatheSkipsMillAndToolChangeQuestions) {
  rig.launcher.available = {"kelm"};
  Open("ab12");  // Caps Lock is on: the letters arrive as capitals
  // Item 1 as "2" makes it a lathe and item 11 as "1" gives it one tool, which together leave the
  // questions of kLatheOneTool. Items not listed get a bare Enter and are stored as empty lines.
  std::map<int, std::string> replies = {{1, "2"},
                                        {2, "1"},
                                        {3, "300"},
                                        {5, "200"},
                                        {6, "2"},
                                        {7, "150"},
                                        {9, "150"},
                                        {10, "16"},
                                        {11, "1"},
                                        {14, "bcjqvy"},
                                        {20, "10"},
                                        {21, "-12.5"},
                                        {26, "G04, G28"} /* arrives as "g04, g28" */,
                                        {28, "36"},
                                        {45, "0003040530"},
                                        {47, "2"}};
  std::map<int, std::function<void()>> checks = {
      {1,
       [this] {
         ExpectAt(1, 32, "MACHINE FILE : AB12");
         ExpectAt(3, 24, "PRESS [ENTER] AFTER EACH SELECTION");
         ExpectAt(5, 23, "PRESS  % + [ENTER] TO RETURN TO KELM");
         ExpectAt(8, 30, "SELECT MACHINE TYPE:");
         ExpectAt(16, 20, "4");
         ExpectAt(16, 28, "REAR TOOL POST (X- = LARGER DIAMETER)");
         EXPECT_EQ(rig.Row(20), "");  // a new machine has no old data
         ExpectAt(22, 20, "? ");
       }},
      {2, [this] { ExpectAt(12, 30, "X AXIS RADIUS PROGRAMMING "); }},
      {5, [this] { ExpectAt(10, 23, "ENTER Z AXIS RAPID SPEED (INCHES/MIN.)"); }},
      {9, [this] { ExpectAt(10, 18, "ENTER ACCEL/DECEL TIME FOR Z AXIS (in milliseconds)."); }},
      {14, [this] { ExpectAt(10, 18, "ENTER ALL ILLEGAL ADDRESSES AS A STRING OF LETTERS"); }},
      {24, [this] { ExpectAt(10, 12, "ENTER DISTANCE FROM MACHINE HOME (set-up point) TO  +Z LIMIT"); }},
      {47, [this] { ExpectAt(12, 17, "2    POWER - UP STATE IS FEED/REVOLUTION (G99/G95)"); }},
  };
  Answer(AskedExcept(kLatheOneTool), replies, checks);
  ExpectMenu();
  rig.keys.Type("w");
  // Storing comes back to the menu, so leaving for the main program takes a second key.
  ExpectMenu();
  rig.keys.Type("d");
  EXPECT_EQ(Run(), End::Replaced);
  EXPECT_EQ(rig.replacedBy, "kelm");
  // The replies double as the expected file except for the three that cleaning changes. Item 45
  // keeps its leading zeros, since values are stored as text.
  std::map<int, std::string> stored = replies;
  stored[14] = "BCJQVY";
  stored[21] = "12.5";
  stored[26] = "G04G28";
  EXPECT_EQ(rig.Read("MDF-AB12"), FileOf(stored));
}

TEST_F(RigtableTest, OldDataIsKeptClearedOrEmptied) {
  rig.launcher.available = {"kelm"};
  std::map<int, std::string> mill = FullMill();
  rig.File("MDF-AB12", FileOf(mill));
  Open("ab12");
  std::map<int, std::function<void()>> checks = {
      {1,
       [this] {
         ExpectAt(20, 20, "OLD DATA: 1");
         ExpectAt(24, 25, "PRESS [ENTER] TO RETAIN OLD DATA");
       }},
      {4, [this] { ExpectAt(20, 20, "OLD DATA: 104"); }},
      {12, [this] { ExpectAt(10, 20, "ENTER AVERAGE TOOL CHANGE TIME (in seconds)"); }},
  };
  // "/" clears, a reply of dropped characters empties, Enter keeps.
  Answer(AskedExcept(kMillTools), {{3, "/"}, {4, " "}, {5, "-"}, {6, "1"}}, checks);
  // Items 3 to 5 are emptied in three ways and item 6 is replaced; the rest got Enter and must
  // come out as they were in the file.
  ExpectMenu();
  rig.keys.Type("W");
  rig.keys.Type("D");
  EXPECT_EQ(Run(), End::Replaced);
  mill[3] = "";
  mill[4] = "";
  mill[5] = "";
  mill[6] = "1";
  EXPECT_EQ(rig.Read("MDF-AB12"), FileOf(mill));
}

TEST_F(RigtableTest, PercentLeavesForKelmWithoutStoring) {
  rig.launcher.available = {"kelm"};
  std::string old = FileOf(FullMill());
  rig.File("MDF-AB12", old);
  Open("ab12");
  rig.keys.Line("2");
  // The second question is left with a percent sign, and the blank after it does no harm. Item 1
  // had already been changed to "2", yet the file must stay as it was.
  rig.keys.Line("% ");
  EXPECT_EQ(Run(), End::Replaced);
  // kelm starts at the first attempt, so kelmp is not tried.
  EXPECT_EQ(rig.launcher.attempts, std::vector<std::string>{"kelm"});
  EXPECT_EQ(rig.Read("MDF-AB12"), old);
}

TEST_F(RigtableTest, ReviewWithAChangedMachineTypeAsksTheLatheQuestions) {
  rig.launcher.available = {"kelm"};
  std::map<int, std::string> mill = FullMill();
  rig.File("MDF-AB12", FileOf(mill));
  Open("ab12");
  Answer(AskedExcept(kMillTools));
  ExpectMenu();
  // Review starts again at item 1 with the replies of the first pass as old data, although nothing
  // has been written yet.
  rig.keys.Type("r");
  // Item 1 becomes a lathe: items 2, 13 and 47 are asked now, 4, 8, 22 and 23 not.
  std::map<int, std::function<void()>> checks = {
      {1, [this] { ExpectAt(20, 20, "OLD DATA: 1"); }},
      {2, [this] { ExpectAt(10, 30, "X AXIS DIAMETER PROGRAMMING"); }},
      {5, [this] { ExpectAt(10, 23, "ENTER Z AXIS RAPID SPEED (INCHES/MIN.)"); }},
      {13, [this] { ExpectAt(14, 25, "LAST 2 DIGITS OF T-CODE SPECIFIES OFFSET"); }},
      {24, [this] { ExpectAt(10, 12, "ENTER DISTANCE FROM MACHINE HOME (set-up point) TO  +Z LIMIT"); }},
  };
  // Item 11 keeps its "2" by Enter, so the lathe has several tools and items 12 and 13 are both
  // asked.
  Answer(AskedExcept(kLatheTools), {{1, "2"}, {2, "1"}, {13, "3"}, {47, "1"}}, checks);
  ExpectMenu();
  rig.keys.Type("w");
  rig.keys.Type("d");
  EXPECT_EQ(Run(), End::Replaced);
  mill[1] = "2";
  mill[2] = "1";
  mill[13] = "3";
  mill[47] = "1";
  EXPECT_EQ(rig.Read("MDF-AB12"), FileOf(mill));  // items 4, 8, 22 and 23 keep their values
}

// From item 28 on the group is the item less 26: item 28 asks for group 2 and item 41 for group
// 15. Items 26 and 27 have texts of their own.
TEST_F(RigtableTest, GroupQuestionsCountFromTwoToFifteenOnEveryPass) {
  std::map<int, std::function<void()>> checks = {
      {26, [this] { ExpectAt(10, 10, "ENTER ALL G-CODES OF GROUP # 0"); }},
      {27,
       [this] {
         ExpectAt(10, 15, "ENTER ALL G-CODES OF GROUP # 1 AS A STRING OF NUMBERS");
         ExpectAt(12, 25, "EXAMPLE:   00010203 [ENTER]");
       }},
      {28, [this] { ExpectAt(10, 15, "ENTER ALL G-CODES OF GROUP # 2  AS A STRING OF NUMBERS"); }},
      {41, [this] { ExpectAt(10, 15, "ENTER ALL G-CODES OF GROUP # 15  AS A STRING OF NUMBERS"); }},
  };
  Open("ab12");
  // Item 1 gets a bare Enter on a new machine, and a machine without a type is asked the same
  // questions as a lathe with one tool.
  Answer(AskedExcept(kLatheOneTool), {}, checks);
  ExpectMenu();
  rig.keys.Type("R");
  // The second pass runs the same checks; a group count carried over from the first would show a
  // higher number at item 28.
  Answer(AskedExcept(kLatheOneTool), {}, checks);
  ExpectMenu();
  EXPECT_EQ(Run(), End::ScriptEnded);
  EXPECT_TRUE(rig.keys.Empty());
}

// A file named with a blank is found under the same four characters. Storing writes the name with
// a hyphen and removes the old file, so the machine is not listed twice.
TEST_F(RigtableTest, LegacyMachineIsStoredUnderTheCurrentName) {
  rig.File("MDF AB12", FileOf({{1, "2"}, {3, "300"}}));
  Open("ab12");
  Answer(AskedExcept(kLatheOneTool), {{3, "350"}}, {{3, [this] { ExpectAt(20, 20, "OLD DATA: 300"); }}});
  rig.keys.Type("W");
  rig.keys.Type("X");
  EXPECT_EQ(Run(), End::Returned);
  EXPECT_FALSE(rig.Has("MDF AB12"));
  EXPECT_EQ(rig.Read("MDF-AB12"), FileOf({{1, "2"}, {3, "350"}}));
}

TEST_F(RigtableTest, FailedWriteShowsTheDiskMessageAndKeepsTheData) {
  FrameRecorder frames;
  // The error message is gone once the menu is back, so it is looked for among the recorded frames
  // and not on the current screen.
  rig.p.display = &frames;
  std::string old = FileOf({{1, "2"}});
  rig.File("MDF-AB12", old);
  rig.dos->InjectWriteFault(61, 100);
  Open("ab12");
  Answer(AskedExcept(kLatheOneTool), {{3, "300"}});
  rig.keys.Type("W");
  // After the failed write the menu returns with the replies still in memory, which lets the
  // second W store item 3 without asking again.
  ExpectMenu();
  rig.keys.Check([&] {
    EXPECT_TRUE(frames.Showed(10, 17, "DISK DRIVE ERROR. IS CORRECT DISK INSTALLED ?"));
    EXPECT_EQ(rig.ErrorTones(), 1);
    EXPECT_EQ(rig.Read("MDF-AB12"), old);
  });
  rig.keys.Type("W");
  ExpectMenu();
  EXPECT_EQ(Run(), End::ScriptEnded);
  // Still one tone in all: the second write raised no error.
  EXPECT_EQ(rig.ErrorTones(), 1);
  EXPECT_EQ(rig.Read("MDF-AB12"), FileOf({{1, "2"}, {3, "300"}}));
}

TEST_F(RigtableTest, EscapeDropsTheDataAndRestarts) {
  Open("ab12");
  Answer(AskedExcept(kLatheOneTool), {{3, "300"}});
  rig.keys.Press(Key::Char(27));
  rig.keys.Check([this] { ExpectAt(1, 21, "MACHINE DATA FILE PROGRAM `RIGTABLE.EXE'"); });
  // The same name is opened again because a reply that had survived would then appear as old data
  // in row 20.
  Open("ab12");
  rig.keys.Check([this] {
    ExpectAt(1, 32, "MACHINE FILE : AB12");
    EXPECT_EQ(rig.Row(20), "");  // nothing was stored or kept
  });
  EXPECT_EQ(Run(), End::ScriptEnded);
  EXPECT_FALSE(rig.Has("MDF-AB12"));
}

TEST_F(RigtableTest, MachineNameMustBeFourPlainCharacters) {
  rig.keys.Type("1");
  rig.keys.Check([this] {
    ExpectAt(10, 15, "ENTER A FOUR CHARACTER NAME (letters or numbers) WHICH");
    ExpectAt(14, 15, "IF FILE AREADY EXISTS IT WILL BE RECALLED FOR EDITING");
    ExpectAt(20, 37, "? ");
  });
  rig.keys.Line("ABC");
  // A refused name is wiped and asked for again in place: the prompt's 2 columns and 38 blanks
  // make up the 40 compared.
  rig.keys.Check([this] { EXPECT_EQ(rig.At(20, 37, 40), "? " + std::string(38, ' ')); });
  rig.keys.Line("a?12");  // a wildcard would open any machine's file
  rig.keys.Line("ab123");
  rig.keys.Check([this] { ExpectAt(20, 37, "?         "); });
  rig.keys.Line("ab12");
  rig.keys.Check([this] { ExpectAt(1, 32, "MACHINE FILE : AB12"); });
  EXPECT_EQ(Run(), End::ScriptEnded);
}

TEST_F(RigtableTest, EraseOfAMissingNameSaysNotFound) {
  FrameRecorder frames;
  rig.p.display = &frames;
  rig.keys.Type("2");
  rig.keys.Check([this] {
    ExpectAt(10, 25, "ENTER 4-DIGIT NAME OF FILE  ");
    EXPECT_EQ(rig.At(12, 23, 35), std::string(35, ' '));  // the menu rows are cleared
  });
  rig.keys.Line("xx");
  // A name of two characters is refused before any confirmation. The 28 columns of the prompt and
  // 26 blanks make the 54 compared.
  rig.keys.Check([this] { EXPECT_EQ(rig.At(10, 25, 54), "ENTER 4-DIGIT NAME OF FILE  " + std::string(26, ' ')); });
  rig.keys.Line("xxxx");
  // The confirmation comes up although no such file exists; that it is missing is told only after
  // the Y.
  rig.keys.Check([this] {
    ExpectAt(12, 28, "READY TO ERASE  `MDF-XXXX'");
    ExpectAt(14, 30, "ARE YOU SURE ?  (Y/N)");
  });
  rig.keys.Type("y");
  rig.keys.Check([&] {
    EXPECT_TRUE(frames.Showed(10, 28, "FILE  MDF-XXXX  NOT FOUND"));
    EXPECT_EQ(rig.ErrorTones(), 1);
    ExpectAt(1, 21, "MACHINE DATA FILE PROGRAM `RIGTABLE.EXE'");
  });
  EXPECT_EQ(Run(), End::ScriptEnded);
  // The message stays up for at least two seconds of the rig's clock before the start screen
  // returns.
  EXPECT_GE(rig.clock.Millis(), 2000);  // the pause passed
}

TEST_F(RigtableTest, EraseRemovesBothFormsOnlyWhenConfirmed) {
  rig.File("MDF-AB12", "x");
  rig.File("MDF AB12", "x");
  rig.File("MDF-CD34", "x");
  rig.keys.Type("2");
  rig.keys.Line("ab12");
  rig.keys.Type("n");
  rig.keys.Check([this] {
    EXPECT_TRUE(rig.Has("MDF-AB12"));
    // The form with the blank sorts ahead of the one with the hyphen, so it stands first while
    // both exist.
    ExpectAt(5, 1, "MDF AB12");
  });
  rig.keys.Type("2");
  rig.keys.Line("ab12");
  rig.keys.Type("Y");
  // MDF-CD34 moves up to the first place only when both forms of AB12 are gone.
  rig.keys.Check([this] { ExpectAt(5, 1, "MDF-CD34     "); });
  EXPECT_EQ(Run(), End::ScriptEnded);
  EXPECT_FALSE(rig.Has("MDF-AB12"));
  EXPECT_FALSE(rig.Has("MDF AB12"));
  EXPECT_TRUE(rig.Has("MDF-CD34"));
  EXPECT_EQ(rig.ErrorTones(), 0);
}

TEST_F(RigtableTest, MainProgramFallsBackToKelmp) {
  rig.launcher.available = {"kelmp"};
  rig.keys.Type("3");
  EXPECT_EQ(Run(), End::Replaced);
  EXPECT_EQ(rig.replacedBy, "kelmp");
  // The order matters: kelm is tried first, and kelmp only after it fails to start.
  EXPECT_EQ(rig.launcher.attempts, (std::vector<std::string>{"kelm", "kelmp"}));
}

TEST_F(RigtableTest, MainProgramMissingAsksForTheDiskUntilItStarts) {
  rig.keys.Type("3");
  rig.keys.Check([this] {
    ExpectAt(10, 24, "INSERT DISK WITH `KELM.EXE' FILE");
    ExpectAt(12, 28, "PRESS ANY KEY WHEN READY");
    EXPECT_EQ(rig.ErrorTones(), 1);
    EXPECT_EQ(rig.launcher.attempts, (std::vector<std::string>{"kelm", "kelmp"}));
    // The disk is put in while the prompt waits. The key then starts a new round at kelm, which
    // makes three attempts in all: kelm, kelmp, kelm.
    rig.launcher.available = {"kelm"};
  });
  rig.keys.Type(" ");
  EXPECT_EQ(Run(), End::Replaced);
  EXPECT_EQ(rig.replacedBy, "kelm");
  EXPECT_EQ(rig.launcher.attempts.size(), 3u);
}

}  // namespace
}  // namespace ncw
