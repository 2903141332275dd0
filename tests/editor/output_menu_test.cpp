// The output menu, storing and leaving the editor: the stored file and its
// CONTENTS record, the replace question, a changed header, the number choice,
// disk errors that must not lose the program, the hand-over to the output
// functions, and the caution question.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/text.h"
#include "editor/edit_buffer.h"
#include "editor_rig.h"
#include "support/case_names.h"
#include "support/versions.h"

namespace ncw::test {
namespace {

// Drives the editor from a key script and checks what it draws and what it leaves on drive C. A
// test queues keys and checks on rig.keys, and the script runs only when Edit or Menu is called,
// so a Check sees the screen as the keys queued before it left it. ScriptEnded means the keys ran
// out while the editor was still open, Returned that the editor was left. Messages shown only
// during a pause are looked up in the recorded frames. The last fixture bypasses the editor and
// calls OutputMenu on a session it fills itself.
class OutputMenuTest : public EditorRig {
 protected:
  // Program 0012 between two other records of CONTENTS.
  void ThreePrograms() {
    // The third field of a CONTENTS record is the length of the blocks plus one for each block,
    // without the header: "G1" gives 3, and 0012 gives 7 + 1 + 7 + 1 = 16. Later tests depend on
    // these sizes and on the order of the records.
    Program("0007", "BRACKET", {"G1"});
    Program("0012", "FLANGE OP 10", {"N10 G90", "N20 M30"});
    Program("0100", "PLATE", {"G2"});
  }
  // Queues F9 for the output menu and 1 for storing. If the number is already on the disk, the
  // caller must queue the answer to the replace question next.
  void Store() {
    rig.keys.Press(keys::F(9));
    rig.keys.Type("1");
  }
  // PROG0012 as ThreePrograms leaves it, with the header and each block in quotes on a CR LF line.
  // Comparing with it shows that a store left the file alone.
  const std::string kFlange = "\": 0012 (FLANGE OP 10)\"\r\n\"N10 G90\"\r\n\"N20 M30\"\r\n";
};

TEST_F(OutputMenuTest, MenuShowsItsEntries) {
  ThreePrograms();
  rig.keys.Line("12");
  rig.keys.Press(keys::F(9));
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(1, 1, 5), "C:\\NC");
    // The place of the PARA sign, blank because no paragraph is marked.
    EXPECT_EQ(rig.At(1, 75, 4), "    ");
    // The digit stands in column 25 and its text ten columns further on, which is why the other
    // tests look for STORE ON DISK at column 35 to tell that the menu is up.
    const std::pair<int, std::string> lines[] = {{5, "1         STORE ON DISK"},
                                                 {7, "2         PRINT HARD COPY"},
                                                 {9, "3         OUTPUT VIA RS-232 PORT"},
                                                 {11, "4         DISPLAY FILES & SET DRIVE"},
                                                 {13, "5         DATA CHECK PROGRAM"},
                                                 {15, "6         SCREEN PLOT PROGRAM"}};
    for (const auto& [row, text] : lines) EXPECT_EQ(rig.At(row, 25, static_cast<int>(text.size())), text);
    EXPECT_EQ(rig.At(18, 24, 30), "F10        RETURN TO MAIN MENU");
    EXPECT_EQ(rig.At(20, 24, 28), "ESC        RETURN TO PROGRAM");
  });
  rig.keys.Type("9");  // no such entry
  rig.keys.Check([&] { EXPECT_EQ(rig.At(5, 35, 13), "STORE ON DISK"); });
  rig.keys.Press(keys::Esc());
  rig.keys.Check([&] { EXPECT_EQ(rig.At(2, 9, 7), "N10 G90"); });
  EXPECT_EQ(Edit(), Rig::End::ScriptEnded);
}

// Replacing must keep the record between its two neighbours instead of appending it, and must keep
// the earlier program as well.
TEST_F(OutputMenuTest, StoreReplacesTheFileAndTheRecordInItsPlace) {
  ThreePrograms();
  rig.keys.Line("12");
  // The cursor starts on block 1, so this line goes over "N10 G90".
  rig.keys.Line("N10 G91 X1");
  Store();
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(10, 15, 52), "PROGRAM NUMBER << 0012 >> HAS ALREADY BEEN ASSIGNED.");
    EXPECT_EQ(rig.At(12, 14, 54), "DO YOU WANT TO REPLACE PROGRAM ON DISK WITH NEW DATA ?");
    EXPECT_EQ(rig.At(14, 38, 5), "(Y/N)");
  });
  rig.keys.Type("xY");  // only Y or N answer
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(5, 35, 13), "STORE ON DISK");
    // The menu is already back when this check runs, so the two progress messages can be found
    // only in the recorded frames.
    EXPECT_TRUE(frames.Showed(10, 28, "UPDATING `CONTENTS' FILE"));
    EXPECT_TRUE(frames.Showed(10, 29, "STORING PROGRAM # 0012"));
  });
  rig.keys.Press(keys::F(10));  // stored: nothing to lose
  EXPECT_EQ(Edit(), Rig::End::Returned);
  EXPECT_EQ(rig.Read("PROG0012"), "\": 0012 (FLANGE OP 10)\"\r\n\"N10 G91 X1\"\r\n\"N20 M30\"\r\n");
  // The blocks are now 10 and 7 characters long, so the size is 10 + 1 + 7 + 1 = 19 where it was
  // 16.
  EXPECT_EQ(rig.Read("CONTENTS"), "\"0007\",\"BRACKET\",3\r\n\"0012\",\"FLANGE OP 10\",19\r\n\"0100\",\"PLATE\",3\r\n");
  EXPECT_FALSE(frames.Showed(10, 36, "CAUTION !"));
  // The replaced program is kept as an edited version, with its old size of 16 and its old text,
  // so the store can't have simply written over it.
  ExpectKept(rig.dos.get(), "0012", "", ChangeKind::Edited, DirRecord{"0012", "FLANGE OP 10", 16},
             FormatProgram(": 0012 (FLANGE OP 10)", {"N10 G90", "N20 M30"}));
}

// A new program is stored without a question, but from then on its own file counts as an assigned
// number. Answering N stores nothing, shows a hint and leads back to the editor instead of the
// menu.
TEST_F(OutputMenuTest, StoringTwiceAsksTheSecondTime) {
  rig.keys.Line("12");
  rig.keys.Line("NAME");
  rig.keys.Line("G90");
  Store();
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(5, 35, 13), "STORE ON DISK");
    // This has to be checked here, before the second store: the frames are kept for the whole run,
    // and the question will be among them later.
    EXPECT_FALSE(frames.Showed(12, 14, "DO YOU WANT TO REPLACE"));
  });
  rig.keys.Type("1");
  rig.keys.Check([&] { EXPECT_EQ(rig.At(10, 15, 26), "PROGRAM NUMBER << 0012 >> "); });
  rig.keys.Type("n");
  rig.keys.Check([&] {
    EXPECT_TRUE(frames.Showed(12, 20, "CHANGE PROGRAM NUMBER OR USE ANOTHER DISK"));
    // The rig's clock has advanced by the time the hint stayed up, so the pause is tested by the
    // clock reading.
    EXPECT_GE(rig.clock.Millis(), 3000);
    EXPECT_EQ(rig.At(2, 3, 9), " 1    G90");  // back in the editor
  });
  EXPECT_EQ(Edit(), Rig::End::ScriptEnded);
  EXPECT_EQ(rig.Read("PROG0012"), "\": 0012 (NAME)\"\r\n\"G90\"\r\n");
  EXPECT_EQ(rig.Read("CONTENTS"), "\"0012\",\"NAME\",4\r\n");
}

// The number and name come from the header as it stands: an "O" before the
// number is not part of it, and a short number is padded.
struct HeaderCase {
  const char* what;
  const char* header;
  const char* file;      // stored as
  const char* contents;  // CONTENTS afterwards, with PROG0007 and PROG0100 around 0012
};

void PrintTo(const HeaderCase& hc, std::ostream* os) { *os << hc.what; }

class ChangedHeaderTest : public OutputMenuTest, public ::testing::WithParamInterface<HeaderCase> {};

// Types a new header over the old one and stores. The file keeps the header just as typed, while
// the file name and the record use the number and name read from it: "O13 (BORE" goes to PROG0013
// with the name BORE.
TEST_P(ChangedHeaderTest, StoresUnderTheHeadersNumberAndName) {
  const HeaderCase& hc = GetParam();
  ThreePrograms();
  rig.keys.Line("12");
  // The cursor starts on block 1, so one step up reaches the header.
  rig.keys.Press(Key::Ext(keys::kUp));
  rig.keys.Line(hc.header);
  Store();
  // Only a number already on the disk brings up the question. In the other cases a queued Y would
  // go to the menu instead.
  if (std::string(hc.file) == "PROG0012") {
    rig.keys.Check([&] { EXPECT_EQ(rig.At(10, 15, 26), "PROGRAM NUMBER << 0012 >> "); });
    rig.keys.Type("Y");
  }
  rig.keys.Check([&] { EXPECT_EQ(rig.At(5, 35, 13), "STORE ON DISK"); });
  EXPECT_EQ(Edit(), Rig::End::ScriptEnded);
  EXPECT_EQ(rig.Read(hc.file), "\"" + std::string(hc.header) + "\"\r\n\"N10 G90\"\r\n\"N20 M30\"\r\n");
  // Storing under another number makes a second program and leaves the first one as it was. Its
  // record goes to the end of CONTENTS.
  if (std::string(hc.file) != "PROG0012") {
    EXPECT_EQ(rig.Read("PROG0012"), kFlange);
  }
  EXPECT_EQ(rig.Read("CONTENTS"), hc.contents);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, ChangedHeaderTest,
    ::testing::Values(HeaderCase{"NewNumberAndName", ": 0013 (FLANGE REV B)", "PROG0013",
                                 "\"0007\",\"BRACKET\",3\r\n\"0012\",\"FLANGE OP 10\",16\r\n\"0100\",\"PLATE\",3\r\n"
                                 "\"0013\",\"FLANGE REV B\",16\r\n"},
                      HeaderCase{"LetterOBeforeTheNumber", "O0012", "PROG0012",
                                 "\"0007\",\"BRACKET\",3\r\n\"0012\",\"\",16\r\n\"0100\",\"PLATE\",3\r\n"},
                      HeaderCase{"ShortNumberAndUnclosedName", "O13 (BORE", "PROG0013",
                                 "\"0007\",\"BRACKET\",3\r\n\"0012\",\"FLANGE OP 10\",16\r\n\"0100\",\"PLATE\",3\r\n"
                                 "\"0013\",\"BORE\",16\r\n"}),
    [](const auto& info) { return std::string(info.param.what); });

// With no number in the header there is no file name to store under, so the program browser opens.
// The choice only fills in the header, and the user has to store again.
TEST_F(OutputMenuTest, AHeaderWithoutNumberHasTheBrowserChooseOne) {
  ThreePrograms();
  rig.keys.Line("12");
  rig.keys.Press(Key::Ext(keys::kUp));
  rig.keys.Line("(NO NUMBER)");
  Store();
  rig.keys.Check([&] { EXPECT_EQ(rig.At(21, 48, 13), "ESC = PROGRAM"); });
  // A record can be chosen by its name, and in lower case: "plate" finds 0100.
  rig.keys.Line("plate");
  rig.keys.Check([&] { EXPECT_EQ(rig.At(1, 9, 14), ": 0100 (PLATE)"); });
  EXPECT_EQ(Edit(), Rig::End::ScriptEnded);
  EXPECT_EQ(rig.Read("PROG0012"), kFlange);  // nothing stored yet
}

// Disk faults while storing: the program stays in memory and modified, and
// the files on the disk stay as they were.
struct FaultCase {
  const char* what;
  int error;
  bool onProgramWrite;             // the fault hits putting the program file in place, after CONTENTS was written
  std::string header;              // typed over the header; empty to keep it
  const char* readOnly = nullptr;  // a file made read-only instead of an injected fault
};

void PrintTo(const FaultCase& fc, std::ostream* os) { *os << fc.what; }

class StoreFaultTest : public OutputMenuTest, public ::testing::WithParamInterface<FaultCase> {};

// Runs one failing store and checks three things: the message and its tone, the edited buffer with
// its modified state, and a disk that looks as it did before. Each way of causing the fault leads
// to the same checks.
TEST_P(StoreFaultTest, KeepsTheProgramAndTheOldFiles) {
  const FaultCase fc = GetParam();
  ThreePrograms();
  const std::string contentsBefore = rig.Read("CONTENTS");
  // This comes first because the read-only program case also sets onProgramWrite, and it needs no
  // injected fault.
  if (fc.readOnly) {
    std::filesystem::permissions(rig.c / fc.readOnly, std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::group_read |
                                                          std::filesystem::perms::others_read);
  } else if (fc.onProgramWrite) {
    // The fault is injected when the STORING message is drawn, since by then CONTENTS has been
    // written and the fault lands on the program file. The armed flag limits it to one injection
    // even if the same frame is presented again.
    frames.onPresent = [&, armed = true](const Screen& s) mutable {
      if (armed && s.Text(10, 29, 17) == "STORING PROGRAM #") {
        rig.dos->InjectStepFault(fc.error);
        armed = false;
      }
    };
  } else if (fc.error != kBadFileName) {
    // The bad file name case injects nothing, because the typed header causes the error by itself.
    rig.dos->InjectWriteFault(fc.error, 10);
  }
  rig.keys.Line("12");
  if (!fc.header.empty()) {
    rig.keys.Press(Key::Ext(keys::kUp));
    rig.keys.Line(fc.header);
  }
  rig.keys.Line("N10 G91 X1");
  Store();
  if (fc.header.empty()) rig.keys.Type("Y");  // PROG0012 is there: replace it
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(10, 33, 14), "I/O ERROR #" + NumText(fc.error));
    EXPECT_EQ(rig.At(12, 26, 34), "PRESS ANY KEY TO RETURN TO PROGRAM");
    EXPECT_EQ(rig.ErrorTones(), 1);
  });
  rig.keys.Type(" ");
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(2, 3, 16), " 1    N10 G91 X1");
    // The size of the edited blocks, 10 + 1 + 7 + 1, which shows that the edit is still in memory.
    EXPECT_EQ(rig.At(20, 38, 4), " 19 ");
  });
  // The caution question appears only for a modified program, so this proves that the failed store
  // didn't mark it as stored.
  rig.keys.Press(keys::F(10));
  rig.keys.Check([&] { EXPECT_EQ(rig.At(10, 36, 9), "CAUTION !"); });
  EXPECT_EQ(Edit(), Rig::End::ScriptEnded);
  EXPECT_EQ(rig.Read("PROG0012"), kFlange);
  // When the program write fails, CONTENTS has already been written, so the editor has to put the
  // old text back. Otherwise the record would give size 19 for a file that still has 16.
  EXPECT_EQ(rig.Read("CONTENTS"), contentsBefore);
  std::vector<std::string> names;
  EXPECT_EQ(kOk, rig.dos->List("*.*", names));
  // The full listing also catches temporary files left behind by the failed store.
  EXPECT_EQ(names, (std::vector<std::string>{"CONTENTS", "PROG0007", "PROG0012", "PROG0100"}));
  if (fc.readOnly) {
    // A read-only file must not lose its protection while the store tries to replace it.
    EXPECT_EQ(std::filesystem::status(rig.c / fc.readOnly).permissions(), std::filesystem::perms::owner_read |
                                                                              std::filesystem::perms::group_read |
                                                                              std::filesystem::perms::others_read);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, StoreFaultTest,
                         ::testing::Values(FaultCase{"disk full on CONTENTS", 61, false, ""},
                                           FaultCase{"read-only CONTENTS", 70, false, "", "CONTENTS"},
                                           FaultCase{"read-only program", 70, true, "", "PROG0012"},
                                           FaultCase{"disk full on the program", 61, true, ""},
                                           FaultCase{"number naming a path", 64, false, ": ..\\X (FLANGE OP 10)"}),
                         [](const auto& info) { return WordsName(info.param.what); });

// Leaves one session without a change and then runs a second one on the same rig, where F10 asks
// first. Keys other than Y and N are ignored, N goes back to the edit, and Y leaves without
// writing to the disk.
TEST_F(OutputMenuTest, LeavingAsksOnlyAfterAChange) {
  ThreePrograms();
  rig.keys.Line("12");
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Edit(), Rig::End::Returned);
  EXPECT_FALSE(frames.Showed(10, 36, "CAUTION !"));

  rig.keys.Line("12");
  rig.keys.Line("G1");
  rig.keys.Press(keys::F(10));
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(10, 36, 9), "CAUTION !");
    EXPECT_EQ(rig.At(12, 20, 42), "EDITED PROGRAM IN RAM MEMORY WILL BE LOST.");
    EXPECT_EQ(rig.At(14, 17, 48), "DO YOU STILL WANT TO RETURN TO THE MENU?   (Y/N)");
  });
  rig.keys.Type("qn");
  rig.keys.Check([&] { EXPECT_EQ(rig.At(2, 9, 2), "G1"); });
  rig.keys.Press(keys::F(9));
  rig.keys.Press(keys::F(10));  // from the output menu too
  rig.keys.Check([&] { EXPECT_EQ(rig.At(10, 36, 9), "CAUTION !"); });
  rig.keys.Type("y");
  EXPECT_EQ(Edit(), Rig::End::Returned);
  EXPECT_EQ(rig.Read("PROG0012"), kFlange);
}

// The output functions get the session and come back where they belong.
struct HandOverCase {
  Key key;
  std::string called;  // which function, with its serial device
  bool backToMenu;     // otherwise back to the editor
};

class HandOverTest : public OutputMenuTest, public ::testing::WithParamInterface<HandOverCase> {};

// Puts a recording function behind each entry and checks which one ran, what range it was given
// and where the editor went on afterwards.
TEST_P(HandOverTest, RunsOnTheBufferAndReturns) {
  const HandOverCase hc = GetParam();
  std::string called;
  bool fromEditor = false;
  int first = -1, last = -1;
  auto seenBy = [&](const std::string& what, EditSession& s) {
    called = what;
    fromEditor = s.output.fromEditor;
    first = s.output.first;
    last = s.output.last;
    // Leaves the screen in graphics mode on purpose, because the editor has to switch back to text
    // before it draws again.
    rig.p.screen.SetGraphicsMode(true);
  };
  config.hooks.print = [&](Platform&, EditSession& s) { seenBy("print", s); };
  config.hooks.punch = [&](Platform&, EditSession& s, const std::string& d) {
    seenBy("punch " + d, s);
    return false;
  };
  config.hooks.fileDisplay = [&](Platform&) { called = "files"; };
  // Check and plot may leave the end elsewhere; the editor puts it back.
  config.hooks.check = [&](Platform&, EditSession& s) {
    seenBy("check", s);
    // Writing at End() adds a line and moves the end from 2 to 3. The check further down expects 2
    // again.
    s.buffer.Put(s.buffer.End(), "X");
  };
  config.hooks.plot = [&](Platform&, EditSession& s, const std::string& d) {
    seenBy("plot " + d, s);
    s.buffer.Put(s.buffer.End(), "X");
  };
  ThreePrograms();
  rig.keys.Line("12");
  rig.keys.Press(keys::F(9));
  rig.keys.Press(hc.key);
  rig.keys.Check([&] {
    EXPECT_EQ(called, hc.called);
    EXPECT_FALSE(rig.p.screen.GraphicsMode());
    if (hc.backToMenu) {
      EXPECT_EQ(rig.At(5, 35, 13), "STORE ON DISK");
    } else {
      EXPECT_EQ(rig.At(20, 24, 3), " 2 ");  // the end as it was
      EXPECT_EQ(rig.At(3, 9, 7), "N20 M30");
    }
  });
  EXPECT_EQ(Edit(), Rig::End::ScriptEnded);
  if (hc.called != "files") {
    EXPECT_TRUE(fromEditor);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, HandOverTest,
                         ::testing::Values(HandOverCase{Key::Char('2'), "print", true},
                                           HandOverCase{Key::Char('3'), "punch COM1:", false},
                                           HandOverCase{keys::AltDigit(3), "punch COM2:", false},
                                           HandOverCase{Key::Char('4'), "files", true},
                                           HandOverCase{Key::Char('5'), "check", false},
                                           HandOverCase{Key::Char('6'), "plot COM1:", false},
                                           HandOverCase{keys::AltDigit(6), "plot COM2:", false}),
                         [](const auto& info) { return KeyName(info.param.key) + "_" + WordsName(info.param.called); });

// The output menu on a session of its own: the paragraph range, a layout
// with fewer entries, and entries without a function.
class OutputMenuSessionTest : public EditorRig {
 protected:
  OutputMenuSessionTest() {
    s.buffer.Put(0, ": 0012");
    for (int i = 1; i <= 20; ++i) s.buffer.Put(i, "B" + std::to_string(i));
  }
  Rig::End Menu() {
    return rig.Run([this](Platform& p) { step = OutputMenu(p, s, config); });
  }
  EditSession s;
  // Starts at a value other than Keys, so a test that expects Keys proves that the menu returned
  // it.
  EditorStep step = EditorStep::OutputMenu;
};

// The marks are set in reverse, 9 before 5, and the output function must still get them in
// ascending order as 5 to 9.
TEST_F(OutputMenuSessionTest, AMarkedParagraphIsTheOutputRange) {
  s.marks.mode = EditMode::Paragraph;
  s.marks.mark1 = 9;
  s.marks.mark2 = 5;
  int first = -1, last = -1;
  config.hooks.print = [&](Platform&, EditSession& e) {
    first = e.output.first;
    last = e.output.last;
  };
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(1, 75, 4), "PARA");
    EXPECT_EQ(rig.AttrAt(1, 75), Palette({7, 1}).Blink());
  });
  rig.keys.Type("2");
  rig.keys.Press(keys::Esc());
  EXPECT_EQ(Menu(), Rig::End::Returned);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(last, 9);
  EXPECT_FALSE(s.marks.Is(EditMode::Paragraph));  // ESC switched it off
  EXPECT_EQ(step, EditorStep::Keys);
}

// The menu draws and accepts only the entries of its layout. An entry whose function is empty does
// nothing, but still goes on to where that entry normally leads: the menu after print, the editor
// after punch.
TEST_F(OutputMenuSessionTest, EntriesFollowTheLayoutAndEmptyFunctionsReturn) {
  config.outputMenu.entries = {{'1', 8, "STORE ON DISK"},
                               {'2', 10, "PRINT HARD COPY"},
                               {'3', 12, "OUTPUT VIA RS-232 PORT"},
                               {'4', 14, "DISPLAY FILES & SET DRIVE"}};
  config.outputMenu.f10Row = 17;
  config.outputMenu.escRow = 19;
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(8, 25, 1), "1");
    EXPECT_EQ(rig.At(14, 35, 25), "DISPLAY FILES & SET DRIVE");
    EXPECT_EQ(rig.At(17, 24, 3), "F10");
    EXPECT_EQ(rig.At(19, 24, 3), "ESC");
    // The default layout has its sixth entry in this row, so an empty row shows that the
    // configured list replaces the default one.
    EXPECT_EQ(rig.Row(15), "");
  });
  rig.keys.Type("5");  // not in this menu
  // The Alt form of a digit follows the layout too, and with no entry 6 it is ignored.
  rig.keys.Press(keys::AltDigit(6));
  rig.keys.Type("2");  // no print function: back to the menu
  rig.keys.Check([&] { EXPECT_EQ(rig.At(8, 35, 13), "STORE ON DISK"); });
  rig.keys.Type("3");  // no punch function: back to the editor
  EXPECT_EQ(Menu(), Rig::End::Returned);
  EXPECT_EQ(step, EditorStep::Keys);
  EXPECT_EQ(rig.At(20, 24, 4), " 20 ");
}

}  // namespace
}  // namespace ncw::test
