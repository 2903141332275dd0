// The editor side's menu: its screen, the drive display and question, the
// erase-or-append menu, printing from disk, and the round trip into the
// editor and back.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/ui.h"
#include "dncedit/editor_menu.h"
#include "doubles/held_files.h"
#include "platform/shared_disk.h"
#include "station_rig.h"
#include "support/versions.h"

namespace ncw::test {
namespace {

using MenuTest = StationRig;

// Gives the width as the int that Rig::At is called with, so a check reads just as many columns as
// its literal has. Trailing blanks count: Len("B: ") is 3.
int Len(const std::string& s) { return static_cast<int>(s.size()); }

// The title and the F10 line stand for the whole menu here. The six entries between them are
// compared once, in the first test.
void ExpectMenu(const Rig& rig) {
  EXPECT_EQ(rig.At(5, 33, Len("TORVAL  EDITOR")), "TORVAL  EDITOR");
  EXPECT_EQ(rig.At(17, 23, Len("F10   RETURN TO DNC SCANNING MODE")), "F10   RETURN TO DNC SCANNING MODE");
}

// The script is queued first and runs only inside Menu(). Each Check therefore sees the screen as
// it stands after the keys queued before it, and the order of the queue is the order of the test.
TEST_F(MenuTest, ShowsItsEntriesSetsCapsLockAndEmptiesTheKeyLabels) {
  // One label is filled beforehand, so finding all ten empty later shows that the menu cleared
  // them and not that they began empty.
  rig.p.screen.SetKeyLabel(3, "SOME");
  settings.drivePrefix = "B:";
  rig.AddDrive('B');
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(1, 1, Len("B: ")), "B: ");
    ExpectMenu(rig);
    const std::string entries[] = {"1    GENERATE OR EDIT PROGRAMS", "2    PRINT HARD COPY ON PRINTER",
                                   "3    PUNCH PROGRAM VIA RS-232",  "4    LOAD PROGRAM VIA RS-232",
                                   "5    ERASE OR APPEND PROGRAMS",  "6    DISPLAY FILES & SET DRIVE"};
    // Entry i stands on row 9 + i, so "1" is on row 9 and "6" on row 14.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(rig.At(9 + i, 24, static_cast<int>(entries[i].size())), entries[i]);
    EXPECT_TRUE(rig.p.keyboardFlags & Platform::kCapsLockBit);
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(rig.p.screen.KeyLabel(k), "");
    EXPECT_FALSE(rig.p.screen.CursorVisible());
  });
  // Other keys, and entries 3 and 4 without their functions, change nothing.
  rig.keys.Type("7x34");
  // ESC does not leave the main menu either; the script needs F10 for Menu() to return.
  rig.keys.Press(keys::Esc());
  rig.keys.Check([&] { ExpectMenu(rig); });
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Menu(), Rig::End::Returned);
}

TEST_F(MenuTest, PunchAndLoadEntriesCallTheirFunctions) {
  std::string called;
  settings.punch = [&](Platform&, StationSettings&) { called += "punch "; };
  settings.load = [&](Platform&, StationSettings&) { called += "load"; };
  rig.keys.Type("34");
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Menu(), Rig::End::Returned);
  // One string records both calls, so a function that is left out, called twice or called in the
  // wrong order changes it.
  EXPECT_EQ(called, "punch load");
}

TEST_F(MenuTest, DriveDisplayOfAnEmptyDriveKeepsTheDefault) {
  rig.keys.Type("6");
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(1, 35, Len("DISK EMPTY")), "DISK EMPTY");
    EXPECT_EQ(rig.At(3, 29, Len("DRIVE IS NOW: DEFAULT")), "DRIVE IS NOW: DEFAULT");
    EXPECT_EQ(rig.At(5, 29, Len("CHANGE DRIVE ?  (Y/N)")), "CHANGE DRIVE ?  (Y/N)");
  });
  // The x is neither answer and the n declines. The prefix must still be empty at the end, which
  // is what the screen calls DEFAULT.
  rig.keys.Type("xn");
  rig.keys.Check([&] { ExpectMenu(rig); });
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Menu(), Rig::End::Returned);
  EXPECT_EQ(settings.drivePrefix, "");
}

TEST_F(MenuTest, DriveLetterTakesOnlyACapitalAToF) {
  Program("0001", "SHAFT", {"G1"});
  rig.keys.Type("6");
  rig.keys.Check([&] {
    EXPECT_NE(rig.Dump().find("PROG0001"), std::string::npos);
    EXPECT_NE(rig.Dump().find("CONTENTS"), std::string::npos);
  });
  rig.keys.Type("Y");
  // Without Caps Lock a lower-case letter comes through, and is refused.
  rig.keys.Check([&] {
    EXPECT_NE(rig.Dump().find("ENTER DRIVE LETTER (A thru F)"), std::string::npos);
    rig.p.keyboardFlags &= static_cast<uint8_t>(~Platform::kCapsLockBit);
  });
  // Three refusals in a row: a lower-case letter, a capital past F and a digit. The question must
  // still be up after them.
  rig.keys.Type("bG1");
  rig.keys.Check([&] { EXPECT_NE(rig.Dump().find("ENTER DRIVE LETTER (A thru F)"), std::string::npos); });
  // One accepted letter is enough. No Enter follows, and the menu returns with the new drive on
  // row 1.
  rig.keys.Type("B");
  rig.keys.Check([&] {
    ExpectMenu(rig);
    EXPECT_EQ(rig.At(1, 1, Len("B:")), "B:");
  });
  rig.keys.Type("6");
  rig.keys.Check([&] { EXPECT_NE(rig.Dump().find("DRIVE IS NOW: B:"), std::string::npos); });
  rig.keys.Type("N");
  rig.keys.Press(keys::F(10));
  // The drive is added after the script is queued but before Menu() runs it, so B: is there by the
  // time the letter is typed.
  rig.AddDrive('B');
  EXPECT_EQ(Menu(), Rig::End::Returned);
  EXPECT_EQ(settings.drivePrefix, "B:");
}

// Both drives hold a program 0001 with different names and blocks. Reading the wrong drive would
// show "ON C" in the browser or X9 in the editor.
TEST_F(MenuTest, EditorWorksOnTheChosenDrive) {
  const auto b = rig.AddDrive('B');
  WriteHostFile(b / "PROG0001", FormatProgram(HeaderBlock("0001", "ON B"), {"N1 G0 X1"}));
  // The record's last field counts the characters of the blocks plus one for each block: "N1 G0
  // X1" is 8, so 9.
  WriteHostFile(b / "CONTENTS", FormatDirRecord({"0001", "ON B", 9}));
  Program("0001", "ON C", {"N1 G0 X9"});
  settings.drivePrefix = "B:";
  rig.keys.Type("1");
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(1, 1, Len("B:")), "B:");
    EXPECT_NE(rig.Dump().find("ON B"), std::string::npos);
    EXPECT_EQ(rig.Dump().find("ON C"), std::string::npos);
  });
  rig.keys.Line("1");
  rig.keys.Check([&] { EXPECT_EQ(rig.At(2, 9, Len("N1 G0 X1")), "N1 G0 X1"); });
  rig.keys.Press(keys::F(10));  // nothing changed: straight back
  rig.keys.Check([&] { ExpectMenu(rig); });
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Menu(), Rig::End::Returned);
}

TEST_F(MenuTest, BrowserShowsTheDriveAndHeadingsOnRowOne) {
  WriteHostFile(rig.AddDrive('B') / "CONTENTS", FormatDirRecord({"0001", "ON B", 3}));
  settings.drivePrefix = "B:";
  rig.keys.Type("1");
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(1, 1, 2), "B:");
    EXPECT_EQ(rig.At(1, 14, 6), "PROG.#");
    EXPECT_EQ(rig.At(1, 37, 4), "NAME");
    EXPECT_EQ(rig.At(1, 56, 10), "CHARACTERS");
    // Showed looks back over the screens already drawn, where At reads only the present one. A
    // loading notice that had come and gone would still be caught.
    EXPECT_FALSE(frames.Showed(10, 29, "LOADING CONTENTS FILE"));
  });
  rig.keys.Press(keys::Esc());
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Menu(), Rig::End::Returned);
}

TEST_F(MenuTest, BrowserHoldsAtMost201Programs) {
  // Only the directory is written, with no program files behind it. Of its 250 records the browser
  // counts 201.
  for (int i = 1; i <= 250; ++i) contents += FormatDirRecord({PadNumber(std::to_string(i)), "P", 3});
  rig.File("CONTENTS", contents);
  rig.keys.Type("2");
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(19, 12, 14), " 201  PROGRAMS");
    EXPECT_EQ(rig.At(21, 18, Len("USE [PgUp] AND [PgDn] KEYS --  ESC = MENU")),
              "USE [PgUp] AND [PgDn] KEYS --  ESC = MENU");
  });
  rig.keys.Press(keys::Esc());
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Menu(), Rig::End::Returned);
}

// Replacing the header line with one that has no number makes storing ask for a number through the
// browser. Its foot line then ends in ESC=PROGRAM, where the browser opened from the menu says ESC
// = MENU.
TEST_F(MenuTest, NumberChoiceFromTheEditorLeadsBackToTheProgram) {
  Program("0001", "P", {"G1"});
  rig.keys.Type("1");
  rig.keys.Line("1");
  rig.keys.Press(Key::Ext(keys::kUp));
  rig.keys.Line("(NO NUMBER)");
  rig.keys.Press(keys::F(9));
  rig.keys.Type("1");
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(21, 18, Len("USE [PgUp] AND [PgDn] KEYS --  ESC=PROGRAM")),
              "USE [PgUp] AND [PgDn] KEYS --  ESC=PROGRAM");
  });
  rig.keys.Press(keys::Esc());
  rig.keys.Press(keys::F(10));
  // The changed header was not stored, so F10 asks before leaving the editor. Y gives the change
  // up, and the second F10 leaves the menu.
  rig.keys.Type("Y");
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Menu(), Rig::End::Returned);
}

// The menu, the browser, the editor and F10 back, a thousand times: the
// menu's key wait stands at the same stack depth every time.
class RoundTripTest : public StationRig {
 protected:
  RoundTripTest() : StationRig(false) {}
};

TEST_F(RoundTripTest, ThousandTripsLeaveTheStackFlat) {
  Program("0001", "SHAFT", {"G1", "G2"});
  std::vector<uintptr_t> depths;
  for (int i = 0; i < 1000; ++i) {
    rig.keys.Check([&] {
      // The address of a local variable serves as the measure of stack depth. If the editor called
      // the menu instead of returning to it, each trip would add frames and this address would
      // move.
      int here = 0;
      depths.push_back(reinterpret_cast<uintptr_t>(&here));
    });
    rig.keys.Type("1");
    rig.keys.Line("1");
    rig.keys.Line("G3");  // modified
    rig.keys.Press(keys::F(10));
    rig.keys.Type("Y");  // the caution question
  }
  rig.keys.Check([&] { ExpectMenu(rig); });
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Menu(), Rig::End::Returned);
  ASSERT_EQ(depths.size(), 1000u);
  for (uintptr_t d : depths) EXPECT_EQ(d, depths.front());
  // G3 was typed on every trip and given up with Y each time, so the file still has its two
  // blocks.
  EXPECT_EQ(rig.Read("PROG0001"), FormatProgram(HeaderBlock("0001", "SHAFT"), {"G1", "G2"}));
}

// Erase one, erase all, append two.
class EraseAppendTest : public StationRig {
 protected:
  // Program also adds a record to `contents`, so tests can compare the directory on disk with it.
  // The sizes in the records are 6, 3 and 9: two characters and one more for each block.
  void ThreePrograms() {
    Program("0001", "FIRST", {"A1", "A2"});
    Program("0002", "SECOND", {"B1"});
    Program("0005", "FIFTH", {"C1", "C2", "C3"});
  }
  void ExpectEraseMenu() {
    EXPECT_EQ(rig.At(8, 20, Len("1       ERASE A SPECIFIED PART PROGRAM")), "1       ERASE A SPECIFIED PART PROGRAM");
    EXPECT_EQ(rig.At(10, 20, Len("2       ERASE ALL PART PROGRAMS ON DISK")),
              "2       ERASE ALL PART PROGRAMS ON DISK");
    EXPECT_EQ(rig.At(12, 20, Len("3       APPEND (ADD) TWO PART PROGRAMS")), "3       APPEND (ADD) TWO PART PROGRAMS");
    EXPECT_EQ(rig.At(14, 19, Len("ESC      ABORT & RETURN TO MAIN MENU")), "ESC      ABORT & RETURN TO MAIN MENU");
  }
};

TEST_F(EraseAppendTest, MenuTakesOnlyItsKeys) {
  rig.keys.Type("5");
  rig.keys.Check([&] { ExpectEraseMenu(); });
  // Neither digit is an entry here. ESC goes up to the main menu, which still needs its own F10.
  rig.keys.Type("49");
  rig.keys.Press(keys::Esc());
  rig.keys.Check([&] { ExpectMenu(rig); });
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Menu(), Rig::End::Returned);
}

TEST_F(EraseAppendTest, EraseOneAsksAndANoGoesBackToTheMenu) {
  ThreePrograms();
  // The 5 opens this menu from the main one and the 1 chooses erasing one program. The number may
  // be typed short: 2 is shown as 0002.
  rig.keys.Type("51");
  rig.keys.Line("2");
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(10, 28, Len("READY TO ERASE PROGRAM # 0002")), "READY TO ERASE PROGRAM # 0002");
    EXPECT_EQ(rig.At(12, 28, Len("ARE YOU SURE ABOUT THIS?  (Y/N)")), "ARE YOU SURE ABOUT THIS?  (Y/N)");
  });
  rig.keys.Type("N");
  rig.keys.Check([&] { ExpectEraseMenu(); });
  rig.keys.Type("1");
  rig.keys.Line("2");
  rig.keys.Type("y");
  rig.keys.Check([&] { ExpectMenu(rig); });
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Menu(), Rig::End::Returned);
  EXPECT_FALSE(rig.Has("PROG0002"));
  EXPECT_TRUE(rig.Has("PROG0001"));
  EXPECT_EQ(rig.Read("CONTENTS"), "\"0001\",\"FIRST\",6\r\n\"0005\",\"FIFTH\",9\r\n");
  // An erased program is kept as a version with its old directory record and its full text,
  // although the file and the record are gone from the drive.
  ExpectKept(rig.dos.get(), "0002", "station", ChangeKind::Erased, DirRecord{"0002", "SECOND", 3},
             FormatProgram(": 0002 (SECOND)", {"B1"}));
}

TEST_F(EraseAppendTest, EraseAllEmptiesTheDrive) {
  ThreePrograms();
  rig.keys.Type("52");
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(10, 24, Len("READY TO ERASE ALL PART PROGRAMS")), "READY TO ERASE ALL PART PROGRAMS");
    EXPECT_EQ(rig.At(13, 24, Len("ARE YOU SURE ABOUT THIS?  (Y/N)")), "ARE YOU SURE ABOUT THIS?  (Y/N)");
  });
  rig.keys.Type("x");  // not Y: back, nothing erased
  rig.keys.Check([&] {
    ExpectEraseMenu();
    EXPECT_TRUE(rig.Has("PROG0005"));
  });
  // After the refusal the erase menu is up, not the main menu, so the choice is 2 and not 52.
  rig.keys.Type("2Y");
  rig.keys.Check([&] { ExpectMenu(rig); });
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Menu(), Rig::End::Returned);
  for (const char* f : {"PROG0001", "PROG0002", "PROG0005"}) EXPECT_FALSE(rig.Has(f)) << f;
  EXPECT_EQ(rig.Read("CONTENTS"), "");
  ExpectKept(rig.dos.get(), "0001", "station", ChangeKind::Erased, DirRecord{"0001", "FIRST", 6},
             FormatProgram(": 0001 (FIRST)", {"A1", "A2"}));
  ExpectKept(rig.dos.get(), "0005", "station", ChangeKind::Erased, DirRecord{"0005", "FIFTH", 9},
             FormatProgram(": 0005 (FIFTH)", {"C1", "C2", "C3"}));
}

// Another station holds the data directory's lock: the station says the disk
// is busy, and ESC gives the erase up with nothing erased.
TEST_F(EraseAppendTest, AnEraseWaitingForAnotherStationsLockSaysSoAndEscGivesUp) {
  ThreePrograms();
  rig.File(std::string(SharedDisk::kLockFileName), "");
  HeldFiles other;
  // Without the lock held, the erase would simply go through, so the test stops here if it cannot
  // be taken.
  ASSERT_TRUE(other.Hold(rig.c / std::string(SharedDisk::kLockFileName)));
  rig.keys.Type("51");
  rig.keys.Line("2");
  rig.keys.Type("y");
  // ESC comes half a second after the notice is due. Any earlier than the notice, and the erase
  // would end before the text was drawn.
  rig.keys.Timed(static_cast<int>(kDiskBusyNoticeMs) + 500, keys::Esc());
  rig.keys.Check([&] { EXPECT_EQ(rig.At(10, 33, 14), "I/O ERROR # 75"); });
  // No key is queued to answer the error message, so the script runs out while it is still shown.
  EXPECT_EQ(Menu(), Rig::End::ScriptEnded);
  EXPECT_TRUE(frames.Showed(kDiskBusyRow, CentreColumn(kDiskBusyText.size()), std::string(kDiskBusyText)));
  EXPECT_TRUE(rig.Has("PROG0002"));
  EXPECT_NE(rig.Read("CONTENTS").find("\"0002\""), std::string::npos);
}

// Two records share one file, which is already gone when the second record's turn comes. That must
// not count as a failure: the result is 0 and the directory ends up empty.
TEST_F(EraseAppendTest, EraseAllEmptiesADirectoryThatListsANumberTwice) {
  Program("0001", "FIRST", {"A1"});
  Program("0001", "AGAIN", {"A1"});
  ProgramStore store{rig.dos.get(), ""};
  EXPECT_EQ(EraseAllPrograms(store), 0);
  EXPECT_FALSE(rig.Has("PROG0001"));
  EXPECT_EQ(rig.Read("CONTENTS"), "");
}

// The parameter is the station's quotedFormat, so the append is run once for each storing format.
class AppendFormatTest : public EraseAppendTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AppendFormatTest, AppendAddsTheSecondToTheFirstAndErasesIt) {
  settings.quotedFormat = GetParam();
  ThreePrograms();
  rig.keys.Type("53");
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(8, 20, Len("TO APPEND TWO PROGRAMS, YOU MUST ENTER TWO")),
              "TO APPEND TWO PROGRAMS, YOU MUST ENTER TWO");
    EXPECT_EQ(rig.At(9, 20, Len("DIFFERENT PROGRAM NUMBERS FROM THIS DISK.")),
              "DIFFERENT PROGRAM NUMBERS FROM THIS DISK.");
    EXPECT_EQ(rig.At(10, 20, Len("THE SECOND PROGRAM WILL BE ADDED TO THE END")),
              "THE SECOND PROGRAM WILL BE ADDED TO THE END");
    EXPECT_EQ(rig.At(11, 20, Len("OF THE FIRST, THEN PROGRAM # 2 IS ERASED.")),
              "OF THE FIRST, THEN PROGRAM # 2 IS ERASED.");
    EXPECT_EQ(rig.At(13, 27, Len("READY TO CONTINUE?  (Y/N)")), "READY TO CONTINUE?  (Y/N)");
  });
  rig.keys.Type("Y");
  // The first number typed receives the blocks, whatever the numeric order: 0005 keeps its place
  // and name, and 0001 is erased.
  rig.keys.Line("5");
  rig.keys.Line("1");
  rig.keys.Check([&] {
    EXPECT_TRUE(frames.Showed(10, 28, "UPDATING `CONTENTS' FILE"));
    // The append screen comes back for another pair, so N is needed to reach the main menu.
    EXPECT_EQ(rig.At(13, 27, Len("READY TO CONTINUE?  (Y/N)")), "READY TO CONTINUE?  (Y/N)");
  });
  rig.keys.Type("N");
  rig.keys.Check([&] { ExpectMenu(rig); });
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Menu(), Rig::End::Returned);
  const std::vector<std::string> blocks = {"C1", "C2", "C3", "A1", "A2"};
  // The programs start out quoted in both runs, as the kept versions show. The result is written
  // in the format that is set, and the plain one has no header line.
  EXPECT_EQ(rig.Read("PROG0005"), GetParam() ? FormatProgram(": 0005 (FIFTH)", blocks) : "C1\rC2\rC3\rA1\rA2\r");
  EXPECT_FALSE(rig.Has("PROG0001"));
  // The new size is the sum of the two, 9 + 6 = 15.
  EXPECT_EQ(rig.Read("CONTENTS"), "\"0002\",\"SECOND\",3\r\n\"0005\",\"FIFTH\",15\r\n");
  // Both programs are kept as they were before the append.
  ExpectKept(rig.dos.get(), "0005", "station", ChangeKind::Appended, DirRecord{"0005", "FIFTH", 9},
             FormatProgram(": 0005 (FIFTH)", {"C1", "C2", "C3"}));
  ExpectKept(rig.dos.get(), "0001", "station", ChangeKind::Appended, DirRecord{"0001", "FIRST", 6},
             FormatProgram(": 0001 (FIRST)", {"A1", "A2"}));
}

INSTANTIATE_TEST_SUITE_P(Formats, AppendFormatTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Quoted" : "Plain"; });

TEST_F(EraseAppendTest, AppendToItselfIsRefused) {
  ThreePrograms();
  rig.keys.Type("53Y");
  rig.keys.Line("5");
  rig.keys.Line("5");
  rig.keys.Check([&] { EXPECT_EQ(rig.At(13, 27, Len("READY TO CONTINUE?  (Y/N)")), "READY TO CONTINUE?  (Y/N)"); });
  rig.keys.Type("N");
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Menu(), Rig::End::Returned);
  // The refusal is no longer on the screen when Menu() returns, so it is read from the screen as
  // it was at the first error tone.
  EXPECT_EQ(rig.AtTone(0, 10, 23, 36), "PROGRAM CANNOT BE APPENDED TO ITSELF");
  EXPECT_EQ(rig.Read("CONTENTS"), contents);
  EXPECT_TRUE(rig.Has("PROG0005"));
}

TEST_F(EraseAppendTest, AFailedStoreLeavesBothProgramsIntact) {
  ThreePrograms();
  const std::string first = rig.Read("PROG0005"), second = rig.Read("PROG0001");
  rig.dos->InjectWriteFault(kDiskFull, 3);
  rig.keys.Type("53Y");
  rig.keys.Line("5");
  rig.keys.Line("1");
  rig.keys.Check([&] { EXPECT_NE(rig.Dump().find("I/O ERROR"), std::string::npos); });
  // The blank answers the error message, and the N the append question that returns after it.
  rig.keys.Type(" N");
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Menu(), Rig::End::Returned);
  EXPECT_EQ(rig.Read("PROG0005"), first);
  EXPECT_EQ(rig.Read("PROG0001"), second);
  EXPECT_EQ(rig.Read("CONTENTS"), contents);
}

// A program without write permission is neither erased nor appended away:
// I/O error 70, and every program and record stays.
TEST_F(EraseAppendTest, AReadOnlyProgramStays) {
  namespace fs = std::filesystem;
  // The variable may share its name with the namespace, because a name before :: is looked up only
  // among namespaces, types and templates.
  for (const char* keys : {"51", "53Y"}) {
    ThreePrograms();
    const std::string before = rig.Read("CONTENTS"), first = rig.Read("PROG0005");
    // This replaces the whole permission set, leaving the owner nothing but reading.
    fs::permissions(rig.c / "PROG0001", fs::perms::owner_read);
    rig.keys.Type(keys);
    if (std::string(keys) == "51") {
      rig.keys.Line("1");
      rig.keys.Type("Y");
    } else {
      rig.keys.Line("5");
      rig.keys.Line("1");
    }
    rig.keys.Check([&] { EXPECT_EQ(rig.At(10, 33, 14), "I/O ERROR # 70") << keys; });
    rig.keys.Type(" ");
    // A failed append returns to its question and needs an N, while a failed erase goes straight
    // to the main menu.
    if (std::string(keys) == "53Y") rig.keys.Type("N");
    rig.keys.Press(keys::F(10));
    EXPECT_EQ(Menu(), Rig::End::Returned);
    EXPECT_TRUE(rig.Has("PROG0001")) << keys;
    EXPECT_EQ(rig.Read("PROG0005"), first) << keys;
    EXPECT_EQ(rig.Read("CONTENTS"), before) << keys;
    // The next round writes the same file again, so its write permission has to be back first.
    fs::permissions(rig.c / "PROG0001", fs::perms::owner_all);
    // Program appends to `contents`, so without this the second round would list every program
    // twice.
    contents.clear();
  }
}

// Together they make 1600 blocks, over the 1550 that the capacity message names. The characters,
// 1600 times 3 or 4800, stay far below its 16,500, so it is the block count that refuses the
// append.
TEST_F(EraseAppendTest, AppendPastTheCapacityChangesNothing) {
  Program("0001", "BIG", std::vector<std::string>(1000, "G1"));
  Program("0002", "BIG TOO", std::vector<std::string>(600, "G2"));
  ProgramStore store{rig.dos.get(), ""};
  EXPECT_EQ(AppendPrograms(store, "0001", "0002", StationEditorConfig(rig.p, settings)), -1);
  EXPECT_EQ(rig.Read("CONTENTS"), contents);
  EXPECT_TRUE(rig.Has("PROG0002"));
}

}  // namespace
}  // namespace ncw::test
