// The check run: the machine file dialog, the program choice, the printer
// question and header, the check screen, the block loop and its end, from the
// main menu and from the editor.
#include "checker/check_run.h"

#include <gtest/gtest.h>

#include <utility>

#include "common/text.h"
#include "platform/errors.h"
#include "support/frame_recorder.h"
#include "support/rig.h"

namespace ncw {
namespace {

using test::Rig;

// A mill that accepts the blocks of these tests: inch mode at power-up, a
// motion group, decimal points and minus signs on the coordinates.
MachineData Mill() {
  // The fields hold text, as a machine file does. A G-code group is a run of two-digit codes, so
  // "9091" in group 3 means 90 and 91. Several tests lean on these values: X in `decimalAddresses`
  // lets `kGood` pass, and `toolCount` of 20 makes the long T word in the wrapping test too big.
  MachineData m;
  m.machineType = "1";
  m.xProgramming = "2";
  m.rapidX = m.rapidY = m.rapidZ = "200";
  m.rapidPath = "1";
  m.accelX = m.accelY = m.accelZ = "100";
  m.toolOffsets = "20";
  m.toolCount = "20";
  m.toolChangeTime = "5";
  m.tCodeMeaning = "1";
  m.illegalAddresses = "Q";
  m.negativeAddresses = "XYZIJK";
  m.decimalAddresses = "XYZIJKF";
  m.noPointMeaning = "1";
  m.incrementInch = "2";
  m.incrementMetric = "2";
  m.limitPlusX = m.limitPlusY = m.limitPlusZ = "10";
  m.limitMinusX = m.limitMinusY = m.limitMinusZ = "10";
  m.gCodeGroups[1] = "00010203";
  m.gCodeGroups[3] = "9091";
  m.gCodeGroups[6] = "2021";
  m.powerUpMotion = "1";
  m.powerUpDistance = "1";
  m.powerUpUnits = "1";
  m.mCodes = "00010203040506";
  m.feedScale = "1";
  m.powerUpFeedMode = "1";
  return m;
}

// Must pass every check with `Mill()`, because tests expect no report for it. A change to the
// mill's addresses or limits can make it faulty and upset the expected row and line numbers.
constexpr const char* kGood = "N10 X1.5 Y2.";
constexpr const char* kBad = "N20 X1..5";  // two decimal points in one word

// The rig with a data drive holding programs and machine files.
struct CheckRig : Rig {
  // The store only borrows the rig's `dos` through a raw pointer. The base class is built before
  // this body runs, so `dos` already exists here, and it belongs to the same object as the store.
  CheckRig() {
    browser.mode = BrowserMode::Check;
    store.dos = dos.get();
  }
  ProgramStore store;
  BrowserOptions browser;
  // Kept as a member so that it outlives a single run: tests look at what a run left in it, and
  // the second editor run relies on the machine data loaded by the first.
  CheckSession session;

  // Writes the data in the same text form the run reads back, so passing a changed `Mill()` is
  // enough to get a different machine.
  void MachineFile(const std::string& fileName, MachineData data = Mill()) { File(fileName, MachineFileText(data)); }
  // The program file with its header line and the CONTENTS record.
  void Program(const std::string& number, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    File("PROG" + number, text);
    File("CONTENTS", FormatDirRecord({number, "TEST", 100}));
  }
  // All keys must be queued before this call, since the whole run happens inside it. The session
  // is passed by reference, so its state can be checked afterwards.
  End FromMenu() {
    return Run([&](Platform& pl) { CheckFromMenu(pl, store, browser, session); });
  }
  // Rows of the screen that begin with a report line.
  int ReportRows() const {
    // A report that wraps still counts once, because its continuation rows and its message rows do
    // not begin with LINE.
    int n = 0;
    for (int r = 1; r <= 24; ++r)
      if (At(r, 1, 4) == "LINE") ++n;
    return n;
  }
  // The line numbers the report lines name, top to bottom.
  std::vector<int> Reported() const {
    // Columns 5 to 12 hold the number and a little of what follows. For "LINE  13 : N9" that is "
    // 13 : N", from which `Val` takes 13 and stops at the colon.
    std::vector<int> lines;
    for (int r = 1; r <= 24; ++r)
      if (At(r, 1, 4) == "LINE") lines.push_back(static_cast<int>(Val(At(r, 5, 8))));
    return lines;
  }
  // The row of the report naming `line`; 0 when there is none.
  int ReportRow(int line) const {
    // Screen rows start at 1, so 0 can stand for "none" without clashing with a real row. If a
    // line were reported twice, the upper row would be returned.
    for (int r = 1; r <= 24; ++r)
      if (At(r, 1, 4) == "LINE" && static_cast<int>(Val(At(r, 5, 8))) == line) return r;
    return 0;
  }
  // Unlike the report helpers this one also searches row 25, so a result of 0 means the text is
  // nowhere on the screen.
  int RowOf(const std::string& text) const {
    for (int r = 1; r <= 25; ++r)
      if (Row(r).find(text) != std::string::npos) return r;
    return 0;
  }
};

// Everything up to the check screen: machine name, program number, printer answer.
void StartRun(CheckRig& r, const std::string& machine, const std::string& number, char printer = 'N') {
  // The order is the order in which the run asks. The printer answer is a single key with no Enter
  // after it; a stray Enter would be left in the queue and be taken by a later question. Checks
  // and further keys have to be queued after this call.
  r.keys.Line(machine);
  r.keys.Line(number);
  r.keys.Type(std::string(1, printer));
}

// No key is queued, so the run has to end by itself without opening the dialog. `AtTone(0, ...)`
// reads the screen as it stood at the first error tone, which still works when the run redraws the
// screen later.
TEST(CheckRunDialog, NoMachineFilesEndsTheRun) {
  CheckRig r;
  r.Program("0012", {"\": 0012 (TEST)\"", kGood});
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
  ASSERT_EQ(r.ErrorTones(), 1);
  EXPECT_EQ(r.AtTone(0, 10, 28, 24), "NO MACHINE FILES ON DISK");
  EXPECT_FALSE(r.session.Loaded());
}

// Covers the dialog in both states: as first drawn and with a partly typed name. The prompt is
// bright while the hint and the typed text are normal, all taken from the palette in the browser
// options.
TEST(CheckRunDialog, ScreenTextsAndColours) {
  CheckRig r;
  r.browser.palette = Palette{2, 1};
  r.MachineFile("MDF-MILL");
  r.MachineFile("MDF-LATH");
  // A queued check runs when the run gets to it while asking for keys, so it sees the dialog fully
  // drawn but not yet answered. Its position among the queued keys therefore decides which screen
  // it tests.
  r.keys.Check([&] {
    EXPECT_EQ(r.At(1, 27, 25), "MACHINE FILES AVAILABLE :");
    EXPECT_NE(r.Row(3).find("MDF-LATH"), std::string::npos);
    EXPECT_NE(r.Row(3).find("MDF-MILL"), std::string::npos);
    EXPECT_EQ(r.At(19, 25, 31), "PRESS [ENTER] TO RETURN TO MENU");
    EXPECT_EQ(r.At(21, 23, 35), "ENTER 4-CHARACTER MACHINE FILE NAME");
    EXPECT_EQ(r.AttrAt(21, 23), r.browser.palette.Bright());
    EXPECT_EQ(r.AttrAt(19, 25), r.browser.palette.Normal());
  });
  r.keys.Type("AB");
  r.keys.Check([&] {
    EXPECT_EQ(r.At(23, 38, 2), "AB");
    EXPECT_EQ(r.AttrAt(23, 38), r.browser.palette.Normal());
  });
  // Escape does not leave the dialog here. Without it the Enter below would submit "AB" and give a
  // not-found tone, which the count of 0 tones would catch.
  r.keys.Press(Key::Char(keys::kEsc));  // clears the typed line
  r.keys.Press(Key::Char(keys::kEnter));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);  // an empty answer ends the run
  EXPECT_EQ(r.ErrorTones(), 0);
  EXPECT_FALSE(r.session.Loaded());
}

// The message is checked at the tone and the fresh dialog at the next key request, because the
// second screen has already wiped the first.
TEST(CheckRunDialog, WrongNameShowsNotFoundAndAsksAgain) {
  CheckRig r;
  r.MachineFile("MDF-MILL");
  r.keys.Line("XXXX");
  r.keys.Check([&] {
    EXPECT_EQ(r.At(1, 27, 25), "MACHINE FILES AVAILABLE :");
    EXPECT_EQ(r.At(10, 26, 27), std::string(27, ' '));  // the dialog screen is fresh
  });
  // The dialog asks again after a wrong name, so a second answer is needed to get out of it; the
  // empty one ends the run without another tone.
  r.keys.Line("");
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
  ASSERT_EQ(r.ErrorTones(), 1);
  EXPECT_EQ(r.AtTone(0, 10, 26, 27), "MACHINE FILE XXXX NOT FOUND");
  EXPECT_FALSE(r.session.Loaded());
}

TEST(CheckRunDialog, ShortFileIsNotFound) {
  CheckRig r;
  // Three lines are far fewer than a machine file holds. The run reports such a file with the same
  // text as a missing one and must not leave the session loaded with the part it could read.
  r.File("MDF-HALF", "1\r\n2\r\n200\r\n");
  r.keys.Line("HALF");
  r.keys.Line("");
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
  ASSERT_EQ(r.ErrorTones(), 1);
  EXPECT_EQ(r.AtTone(0, 10, 26, 27), "MACHINE FILE HALF NOT FOUND");
  EXPECT_FALSE(r.session.Loaded());
}

TEST(CheckRunDialog, FourCharactersOpenTheDashForm) {
  CheckRig r;
  r.MachineFile("MDF-MILL");
  r.keys.Line("MILL");
  r.keys.Press(Key::Char(keys::kEsc));  // leave the browser
  r.File("CONTENTS", "");
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
  EXPECT_TRUE(r.session.Loaded());
  // The session keeps the name as typed, without the MDF- prefix, and the check screen and the
  // printed header show it in that form.
  EXPECT_EQ(r.session.machineFileName, "MILL");
  // Compares the whole record, so a field that is lost or shifted between writing and reading the
  // file shows up here.
  EXPECT_EQ(r.session.machine, Mill());
}

TEST(CheckRunDialog, FourCharactersOpenTheBlankForm) {
  CheckRig r;
  MachineData old = Mill();
  // A value other than the 20 of `Mill()` proves that the data came from this file and not from
  // defaults.
  old.toolCount = "8";
  r.MachineFile("MDF OLDM", old);
  r.File("CONTENTS", "");
  r.keys.Line("OLDM");
  r.keys.Press(Key::Char(keys::kEsc));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
  // Finding only the blank form counts as success, so the user hears no tone on the way.
  EXPECT_EQ(r.ErrorTones(), 0);
  EXPECT_EQ(r.session.machine.toolCount, "8");
  EXPECT_EQ(r.session.machineFileName, "OLDM");
}

TEST(CheckRunDialog, FullNameIsUsedUnchanged) {
  CheckRig r;
  r.MachineFile("MDF OLDM");
  r.MachineFile("MDF-MILL");
  r.Program("0012", {"\": 0012 (TEST)\"", kGood});
  // The dash form of a file that exists only in the blank form is not found.
  r.keys.Line("MDF-OLDM");
  r.keys.Line("MDF-MILL");
  // "12" selects program 0012: the typed number needs no leading zeros, but the headers show all
  // four digits.
  r.keys.Line("12");
  r.keys.Type("Y");
  r.keys.Check([&] { EXPECT_EQ(r.At(1, 3, 51), "DATA ERROR TEST -- PROGRAM # 0012   MACHINE FILE # "); });
  r.keys.Press(Key::Char(' '));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
  ASSERT_EQ(r.ErrorTones(), 1);
  // The message starts in column 26 as it does for a four-character name, although this one is
  // four characters longer; the column does not move with the length.
  EXPECT_EQ(r.AtTone(0, 10, 26, 31), "MACHINE FILE MDF-OLDM NOT FOUND");
  EXPECT_EQ(r.session.machineFileName, "MDF-MILL");
  // The printed header has one space before MACHINE FILE where the screen has three, so the two
  // texts cannot share one expected string.
  EXPECT_NE(r.printer.output.find("DATA ERROR TEST -- PROGRAM # 0012 MACHINE FILE # MDF-MILL\r\n"), std::string::npos);
}

TEST(CheckRunProgram, MissingProgramShowsNotFoundAndBrowsesAgain) {
  CheckRig r;
  r.MachineFile("MDF-MILL");
  // The directory lists the program but no PROG0012 file exists. The browser therefore accepts the
  // number and the failure comes only when the program is opened.
  r.File("CONTENTS", FormatDirRecord({"0012", "GONE", 100}));
  r.keys.Line("MILL");
  r.keys.Line("0012");
  r.keys.Check([&] { EXPECT_EQ(r.At(23, 20, 20), "ENTER NUMBER OR NAME"); });
  r.keys.Press(Key::Char(keys::kEsc));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
  ASSERT_EQ(r.ErrorTones(), 1);
  EXPECT_EQ(r.AtTone(0, 10, 29, 22), "PROGRAM 0012 NOT FOUND");
  EXPECT_EQ(r.AtTone(0, 1, 1, 10), std::string(10, ' '));  // on a cleared screen
  // The machine data stays for the rest of the stretch of work.
  EXPECT_TRUE(r.session.Loaded());
}

TEST(CheckRunProgram, PrinterQuestionAndPrintedHeader) {
  CheckRig r;
  r.MachineFile("MDF-MILL");
  r.Program("0012", {"\": 0012 (TEST)\"", kGood});
  r.keys.Line("MILL");
  r.keys.Line("12");
  r.keys.Check([&] { EXPECT_EQ(r.At(10, 20, 40), "OUTPUT ERROR MESSAGES TO PRINTER ? (Y/N)"); });
  // A key other than Y or N must leave the question standing. Both letters work in either case, as
  // the lower-case answer below and the upper-case ones elsewhere show.
  r.keys.Type("x");  // ignored
  r.keys.Check([&] { EXPECT_EQ(r.At(10, 20, 40), "OUTPUT ERROR MESSAGES TO PRINTER ? (Y/N)"); });
  r.keys.Type("y");
  r.keys.Press(Key::Char(' '));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
  // ESC @ is the usual printer reset and comes first, on a line of its own. The block is good, so
  // nothing follows the header, and an exact comparison is possible.
  EXPECT_EQ(r.printer.output, "\x1b@\r\nDATA ERROR TEST -- PROGRAM # 0012 MACHINE FILE # MILL\r\n\r\n");
  EXPECT_EQ(r.printer.closes, 1);
}

TEST(CheckRunProgram, NoPrinterPrintsNothing) {
  CheckRig r;
  r.MachineFile("MDF-MILL");
  // The program has to be faulty: with a good one there would be nothing to print and the empty
  // output would prove nothing.
  r.Program("0012", {"\": 0012 (TEST)\"", kBad});
  StartRun(r, "MILL", "12", 'n');
  r.keys.Check([&] { EXPECT_EQ(r.ReportRows(), 1); });
  r.keys.Press(Key::Char(' '));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
  EXPECT_EQ(r.printer.output, "");
}

TEST(CheckRunProgram, PrinterFailureDuringTheHeaderEndsTheRun) {
  CheckRig r;
  r.MachineFile("MDF-MILL");
  r.Program("0012", {"\": 0012 (TEST)\"", kBad});
  // Fails the very first write. No key is queued after the printer answer, so the run must return
  // straight from the error without waiting for one.
  r.printer.failWith = kOutOfPaper;
  StartRun(r, "MILL", "12", 'Y');
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
  ASSERT_EQ(r.ErrorTones(), 1);
  EXPECT_EQ(r.AtTone(0, 10, 34, 13), "PRINTER ERROR");
  EXPECT_TRUE(r.keys.Empty());
}

// A printer that takes the first `good` writes and fails every later one.
struct FailingPrinter : Printer {
  int good = 0;
  std::string output;
  Status Write(std::string_view bytes) override {
    if (good-- <= 0) return kDeviceFault;
    output += bytes;
    return kOk;
  }
  Status Close() override { return kOk; }
};

TEST(CheckRunProgram, PrinterFailureDuringAReportEndsTheRun) {
  CheckRig r;
  FailingPrinter printer;
  printer.good = 3;  // the header's three lines
  // Replaces the rig's own printer, so `r.printer` sees nothing in this test. The local object has
  // to stay alive until the run returns.
  r.p.printer = &printer;
  r.MachineFile("MDF-MILL");
  // The fourth write belongs to the first report, so the run stops there. The second faulty block
  // guards against a loop that carries on after a printer failure.
  r.Program("0012", {"\": 0012 (TEST)\"", kBad, kBad});
  StartRun(r, "MILL", "12", 'Y');
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
  ASSERT_EQ(r.ErrorTones(), 1);
  EXPECT_EQ(r.AtTone(0, 10, 34, 13), "PRINTER ERROR");
  EXPECT_EQ(r.At(10, 34, 13), "PRINTER ERROR");
  // The run breaks off without the normal ending, and without a closing key, which is why none is
  // queued.
  EXPECT_EQ(r.RowOf("TEST COMPLETED"), 0);
}

TEST(CheckRunLoop, CheckScreenTexts) {
  CheckRig r;
  r.MachineFile("MDF-MILL");
  r.Program("0012", {"\": 0012 (TEST)\"", kGood, kGood});
  StartRun(r, "MILL", "12");
  r.keys.Check([&] {
    // These 72 characters fill columns 3 to 74, so the counter follows directly in column 75.
    EXPECT_EQ(r.At(1, 3, 72), "DATA ERROR TEST -- PROGRAM # 0012   MACHINE FILE # MILL    TESTING LINE ");
    EXPECT_EQ(r.At(1, 75, 3), " 2 ");  // the last line counted
    EXPECT_EQ(r.Row(2), "");
    EXPECT_EQ(r.At(3, 28, 23), "PRESS `ESC'TO STOP TEST");
    EXPECT_EQ(r.Row(4), "");
    EXPECT_EQ(r.Row(5), "");
    // With no reports the ending stands in row 6, and row 5, where the first report would go,
    // stays blank.
    EXPECT_EQ(r.At(6, 32, 16), " TEST COMPLETED ");
    EXPECT_EQ(r.At(7, 25, 31), "PRESS ANY KEY TO RETURN TO MENU");
    EXPECT_EQ(r.ReportRows(), 0);
  });
  r.keys.Press(Key::Char(' '));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
  EXPECT_TRUE(r.keys.Empty());
}

// A clock that moves on by a frame's time at every look, so that every look
// at the keyboard shows the screen.
class FrameEveryLook : public VirtualClock {
 public:
  int64_t Millis() override {
    Advance(Platform::kFrameMs);
    return VirtualClock::Millis();
  }
};

// The counter is written only for a screen that is shown: every frame shown
// in the loop holds the line counted just before it, and the end the last.
TEST(CheckRunLoop, EveryFrameShownHoldsTheLineCounted) {
  CheckRig r;
  FrameEveryLook clock;
  test::FrameRecorder frames;
  r.p.clock = &clock;
  r.p.display = &frames;
  r.MachineFile("MDF-MILL");
  std::vector<std::string> lines = {"\": 0012 (TEST)\""};
  for (int n = 1; n <= 30; ++n) lines.push_back(n == 12 ? kBad : kGood);
  r.Program("0012", lines);
  StartRun(r, "MILL", "12");
  r.keys.Check([&] { EXPECT_EQ(r.At(1, 75, 4), " 30 "); });
  r.keys.Press(Key::Char(' '));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
  std::vector<int> shown;
  for (const Screen& f : frames.frames)
    if (f.Text(1, 3, 15) == "DATA ERROR TEST" && f.Text(3, 28, 5) == "PRESS")
      shown.push_back(static_cast<int>(Val(f.Text(1, 75, 6))));
  std::vector<int> expected;
  for (int n = 0; n <= 30; ++n) expected.push_back(n);  // the header is line 0
  expected.push_back(30);                               // the end, " TEST COMPLETED "
  EXPECT_EQ(shown, expected);
}

TEST(CheckRunLoop, HeaderLineIsNotTestedAndFirstBlockIsLineOne) {
  CheckRig r;
  r.MachineFile("MDF-MILL");
  // The header line would be faulty if it were tested.
  r.Program("0012", {"\"N1 X1..5 #\"", "\"N20 X1..5\""});
  StartRun(r, "MILL", "12");
  r.keys.Check([&] {
    EXPECT_EQ(r.Reported(), std::vector<int>{1});
    EXPECT_EQ(r.ReportRow(1), 5);
    EXPECT_NE(r.Row(5).find("N20 X1..5"), std::string::npos);
    EXPECT_EQ(r.RowOf("\""), 0);  // the quotes are gone
    EXPECT_EQ(r.At(1, 75, 3), " 1 ");
  });
  r.keys.Press(Key::Char(' '));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
}

TEST(CheckRunLoop, SkippedLinesAreCounted) {
  CheckRig r;
  r.MachineFile("MDF-MILL");
  r.Program("0012", {"\": 0012 (TEST)\"", "", "$ N1 X1..5 #", "(ONLY A COMMENT #)", "N50 X1..5", "", "N70 X1..5"});
  StartRun(r, "MILL", "12");
  r.keys.Check([&] {
    EXPECT_EQ(r.Reported(), (std::vector<int>{4, 6}));
    int first = r.ReportRow(4);
    int second = r.ReportRow(6);
    ASSERT_EQ(first, 5);
    ASSERT_GT(second, first);
    EXPECT_NE(r.Row(first).find("N50 X1..5"), std::string::npos);
    EXPECT_EQ(r.At(1, 75, 3), " 6 ");
    int done = r.RowOf("TEST COMPLETED");
    // A report takes more than one row, so the position of the ending is found by search and only
    // its order and columns are fixed.
    ASSERT_GT(done, second);
    EXPECT_EQ(r.At(done, 32, 16), " TEST COMPLETED ");
    EXPECT_EQ(r.At(done + 1, 25, 31), "PRESS ANY KEY TO RETURN TO MENU");
  });
  r.keys.Press(Key::Char(' '));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
}

TEST(CheckRunLoop, ReportsArePrinted) {
  CheckRig r;
  r.MachineFile("MDF-MILL");
  r.Program("0012", {"\": 0012 (TEST)\"", kGood, kBad});
  StartRun(r, "MILL", "12", 'Y');
  r.keys.Press(Key::Char(' '));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
  EXPECT_NE(r.printer.output.find("LINE"), std::string::npos);
  EXPECT_NE(r.printer.output.find(kBad), std::string::npos);
  // Just the faulty block is printed; a good one leaves no trace on paper.
  EXPECT_EQ(r.printer.output.find(kGood), std::string::npos);
}

TEST(CheckRunLoop, ReportsScrollTheScreen) {
  CheckRig r;
  r.MachineFile("MDF-MILL");
  std::vector<std::string> lines = {"\": 0012 (TEST)\""};
  // Thirty reports cannot fit on the screen, so the earlier ones must scroll away while the ending
  // still lands in rows 23 and 24.
  for (int i = 0; i < 30; ++i) lines.push_back(kBad);
  r.Program("0012", lines);
  StartRun(r, "MILL", "12");
  r.keys.Check([&] {
    EXPECT_EQ(r.At(24, 25, 31), "PRESS ANY KEY TO RETURN TO MENU");
    EXPECT_EQ(r.At(23, 32, 16), " TEST COMPLETED ");
    // Reports are read from top to bottom, so the last entry is the newest one.
    EXPECT_EQ(r.Reported().back(), 30);
  });
  r.keys.Press(Key::Char(' '));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
}

TEST(CheckRunLoop, LongReportsWrapAboveTheKeyLine) {
  CheckRig r;
  r.MachineFile("MDF-MILL");
  std::vector<std::string> lines = {"\": 0012 (TEST)\""};
  // Twelve reports bring the screen to the point of scrolling, so the long one has to wrap and
  // scroll at the same time.
  for (int i = 0; i < 12; ++i) lines.push_back(kBad);
  // A tool number far above the machine's: its message runs past column 80,
  // and so does the report line of the long block.
  const std::string digits(40, '7');
  // The block is 87 characters long. With the 11 of "LINE  13 : " the report line has 98, which
  // makes one full row of 80 and 18 more. The 40 digits fit no built-in integer type, so the
  // message has to repeat the word as text.
  const std::string longBlock = "N9 T" + digits + " (" + std::string(40, 'C') + ")";
  lines.push_back(longBlock);
  r.Program("0012", lines);
  StartRun(r, "MILL", "12");
  r.keys.Check([&] {
    EXPECT_EQ(r.Row(25), "");
    EXPECT_EQ(r.At(24, 25, 31), "PRESS ANY KEY TO RETURN TO MENU");
    EXPECT_EQ(r.At(23, 32, 16), " TEST COMPLETED ");
    const int head = r.ReportRow(13);
    // Rows 18 and 19 hold the line, 20 and 21 the message, 22 is blank, and 23 and 24 hold the
    // ending. A wrap that was not counted would move the head or push text into row 25.
    ASSERT_EQ(head, 18);  // two rows for the line, two for the message, then the end
    const std::string line = "LINE  13 : " + longBlock;
    EXPECT_EQ(r.p.screen.RowText(head) + r.Row(head + 1), line);
    const std::string message =
        std::string(14, ' ') + "T - CODE EXCEEDS THE MAXIMUM NUMBER OF TOOLS << T" + digits + " >>";
    // The message has 106 characters with its indent of 14, so it splits into 80 and 26.
    EXPECT_EQ(r.p.screen.RowText(head + 2) + r.Row(head + 3), message);
    EXPECT_EQ(r.Row(head + 4), "");
  });
  r.keys.Press(Key::Char(' '));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
}

TEST(CheckRunLoop, LineCounterEndsAtColumn80) {
  struct Case {
    int line;
    int col;
  };
  // `NumItem` puts a blank on each side of the number. 9999 gives 6 characters, which fill columns
  // 75 to 80; 12345 gives 7 and must start at 74 to end at 80. So the start is 75 or 81 minus the
  // length, whichever is smaller.
  for (const Case& c : {Case{7, 75}, Case{9999, 75}, Case{12345, 74}, Case{100000, 73}, Case{2000000, 72}}) {
    Rig r;
    r.p.screen.PutText(1, 3, "TESTING LINE #");
    // The cursor is parked away from row 1 to show that the counter puts it back. Reports are
    // written further down the screen, and a moved cursor would send the next one to the wrong
    // place.
    r.p.screen.Locate(9, 1);
    ShowLineCounter(r.p, c.line);
    const std::string counter = NumItem(c.line);
    EXPECT_EQ(r.At(1, c.col, static_cast<int>(counter.size())), counter) << c.line;
    EXPECT_EQ(c.col + static_cast<int>(counter.size()) - 1 <= 80, true) << c.line;
    // Text that ran past column 80 would wrap into row 2.
    EXPECT_EQ(r.Row(2), "") << c.line;
    EXPECT_EQ(r.p.screen.CursorRow(), 9);
    EXPECT_EQ(r.p.screen.CursorCol(), 1);
  }
}

TEST(CheckRunLoop, EscapeAbortsTheTest) {
  CheckRig r;
  r.MachineFile("MDF-MILL");
  std::vector<std::string> lines = {"\": 0012 (TEST)\""};
  for (int i = 0; i < 20; ++i) lines.push_back(kBad);
  r.Program("0012", lines);
  StartRun(r, "MILL", "12");
  // The keyboard is looked at once per line, without waiting: the header
  // line, line 1, then line 2 finds the ESC. No time passes in the loop.
  r.keys.Polled(3, Key::Char(keys::kEsc));
  const int64_t start = r.clock.Millis();
  r.keys.Check([&] {
    int aborted = r.RowOf("TEST ABORTED");
    ASSERT_GT(aborted, 5);
    EXPECT_EQ(r.At(aborted, 34, 12), "TEST ABORTED");
    EXPECT_EQ(r.At(aborted + 1, 25, 31), "PRESS ANY KEY TO RETURN TO MENU");
    EXPECT_EQ(r.RowOf("TEST COMPLETED"), 0);
    EXPECT_EQ(r.Reported(), std::vector<int>{1});
    EXPECT_EQ(r.ReportRow(1), 5);
    EXPECT_EQ(r.At(1, 75, 3), " 2 ");
    EXPECT_EQ(r.clock.Millis(), start);
  });
  r.keys.Press(Key::Char(' '));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
  EXPECT_TRUE(r.keys.Empty());
}

// A line too long for any program ends the run with "PROGRAM TOO LARGE":
// the blocks after it are never read.
TEST(CheckRunLoop, ALineTooLongForAnyProgramEndsTheRun) {
  CheckRig r;
  r.MachineFile("MDF-MILL");
  r.Program("0012", {"\": 0012 (TEST)\"", kBad, std::string(kMaxProgramLine + 1, 'X'), kBad});
  StartRun(r, "MILL", "12");
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
  ASSERT_EQ(r.ErrorTones(), 1);
  EXPECT_EQ(r.AtTone(0, 10, 32, 17), "PROGRAM TOO LARGE");
  EXPECT_EQ(r.RowOf("TEST COMPLETED"), 0);
}

// The keyboard is looked at for every line, empty ones too: ESC among
// thousands of empty lines stops the run before the block after them.
TEST(CheckRunLoop, EscapeAmongEmptyLines) {
  CheckRig r;
  r.MachineFile("MDF-MILL");
  std::vector<std::string> lines = {"\": 0012 (TEST)\""};
  for (int i = 0; i < 5000; ++i) lines.emplace_back();
  lines.push_back(kBad);
  r.Program("0012", lines);
  StartRun(r, "MILL", "12");
  r.keys.Polled(3, Key::Char(keys::kEsc));
  r.keys.Check([&] {
    EXPECT_GT(r.RowOf("TEST ABORTED"), 5);
    EXPECT_EQ(r.ReportRows(), 0);
  });
  r.keys.Press(Key::Char(' '));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
}

TEST(CheckRunLoop, EscapeBeforeTheFirstLine) {
  CheckRig r;
  r.MachineFile("MDF-MILL");
  r.Program("0012", {"\": 0012 (TEST)\"", kBad});
  StartRun(r, "MILL", "12");
  // The key is there from the start, so the first look, at the header line, finds it. Nothing is
  // tested, and the ending takes the same rows as after a run without reports.
  r.keys.Timed(0, Key::Char(keys::kEsc));
  r.keys.Check([&] {
    EXPECT_EQ(r.At(6, 34, 12), "TEST ABORTED");
    EXPECT_EQ(r.At(7, 25, 31), "PRESS ANY KEY TO RETURN TO MENU");
    EXPECT_EQ(r.ReportRows(), 0);
  });
  r.keys.Press(Key::Char(' '));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
}

// An edit buffer holding a program of `blocks` blocks, all faulty, and the
// range the output menu hands over.
struct Edited {
  explicit Edited(int blocks) : last(blocks) {
    // The header block takes index 0, so block i sits at index i, and a buffer index is also the
    // line number a report shows.
    buffer.push_back(HeaderBlock("0034", "EDITED"));
    for (int i = 1; i <= blocks; ++i) buffer.push_back("N" + std::to_string(i) + " X1..5");
  }
  ProgramSource Range() const {
    // Both ends are included: 3 to 4 gives two blocks. The program number is set separately
    // because the check screen and the printed header need it.
    ProgramSource range = ProgramSource::Range(buffer, first, last, HeaderUse::Given);
    range.programNumber = "0034";
    return range;
  }
  std::vector<std::string> buffer;
  int first = 0;
  int last;
};

TEST(CheckRunEditor, WholeProgramFromTheHeaderBlock) {
  CheckRig r;
  r.MachineFile("MDF-MILL");
  Edited s(3);
  Palette palette{3, 1};
  // Just the machine name and the printer answer are queued: the program comes from the buffer, so
  // the browser must not appear.
  r.keys.Line("MILL");
  r.keys.Type("N");
  r.keys.Check([&] {
    EXPECT_EQ(r.At(1, 3, 55), "DATA ERROR TEST -- PROGRAM # 0034   MACHINE FILE # MILL");
    EXPECT_EQ(r.Reported(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(r.ReportRow(1), 5);
    EXPECT_EQ(r.At(1, 75, 3), " 3 ");
  });
  r.keys.Press(Key::Char(' '));
  EXPECT_EQ(r.Run([&](Platform& pl) { CheckFromEditor(pl, s.Range(), r.session, palette); }), Rig::End::Returned);
  // The editor gets the screen back in text mode, with the cursor hidden and its own normal colour
  // set.
  EXPECT_FALSE(r.p.screen.GraphicsMode());
  EXPECT_FALSE(r.p.screen.CursorVisible());
  EXPECT_EQ(r.p.screen.Attr(), palette.Normal());
}

TEST(CheckRunEditor, MarkedRangeAndSecondRunWithoutTheDialog) {
  CheckRig r;
  r.MachineFile("MDF-MILL");
  Edited s(6);
  s.first = 3;
  s.last = 4;
  r.keys.Line("MILL");
  r.keys.Type("N");
  r.keys.Check([&] {
    // Lines keep their numbers from the whole buffer and do not start again at 1, so a report can
    // be found in the editor. The counter ends at 4 for the same reason.
    EXPECT_EQ(r.Reported(), (std::vector<int>{3, 4}));
    EXPECT_EQ(r.ReportRow(3), 5);
    EXPECT_EQ(r.At(1, 75, 3), " 4 ");
  });
  r.keys.Press(Key::Char(' '));
  EXPECT_EQ(r.Run([&](Platform& pl) { CheckFromEditor(pl, s.Range(), r.session); }), Rig::End::Returned);

  // The second run goes straight to the printer question; the header still
  // names the machine file typed the first time.
  s.first = 0;
  s.last = 6;
  r.keys.Check([&] { EXPECT_EQ(r.At(10, 20, 40), "OUTPUT ERROR MESSAGES TO PRINTER ? (Y/N)"); });
  r.keys.Type("Y");
  r.keys.Check([&] { EXPECT_EQ(r.Reported(), (std::vector<int>{1, 2, 3, 4, 5, 6})); });
  r.keys.Press(Key::Char(' '));
  EXPECT_EQ(r.Run([&](Platform& pl) { CheckFromEditor(pl, s.Range(), r.session); }), Rig::End::Returned);
  // `rfind` with position 0 tests whether the output starts with this text; reports follow it, so
  // equality would fail. The first run was answered with N and printed nothing, so the header is
  // at the very start.
  EXPECT_EQ(r.printer.output.rfind("\x1b@\r\nDATA ERROR TEST -- PROGRAM # 0034 MACHINE FILE # MILL\r\n\r\n", 0), 0u);
  EXPECT_TRUE(r.keys.Empty());
}

TEST(CheckRunEditor, EmptyMachineAnswerReturnsToTheEditor) {
  CheckRig r;
  r.MachineFile("MDF-MILL");
  Edited s(2);
  r.keys.Line("");
  EXPECT_EQ(r.Run([&](Platform& pl) { CheckFromEditor(pl, s.Range(), r.session); }), Rig::End::Returned);
  EXPECT_FALSE(r.session.Loaded());
  // The early way out has to hide the dialog's cursor as well, not just the full run.
  EXPECT_FALSE(r.p.screen.CursorVisible());
}

// A program written by another tool has no header line: its first line is
// block 1, tested and reported as line 1, like the editor numbers it.
TEST(CheckRunLoop, FileWithoutAHeaderLineIsTestedFromItsFirstLine) {
  CheckRig r;
  r.MachineFile("MDF-MILL");
  r.Program("0100", {"N10 X1..5", "N20 X1.5", "", "N40 X1..5"});
  StartRun(r, "MILL", "100");
  r.keys.Check([&] {
    EXPECT_EQ(r.Reported(), (std::vector<int>{1, 4}));
    EXPECT_NE(r.Row(r.ReportRow(1)).find("N10 X1..5"), std::string::npos);
    EXPECT_EQ(r.At(1, 75, 3), " 4 ");
  });
  r.keys.Press(Key::Char(' '));
  EXPECT_EQ(r.FromMenu(), Rig::End::Returned);
}

// A second visitor beside the check run's: it sees every block after its
// test and stops the run, and the loop leaves the keyboard alone for it.
TEST(BlockLoop, AVisitorSeesTestedBlocksAndStopsTheRun) {
  CheckRig r;
  const MachineData mill = Mill();
  CheckRun run;
  // The context holds a pointer to the machine data, so `mill` is declared before `run` and
  // outlives it. It has to be set before `PowerUp`, which works on this context.
  run.ctx.machine = &mill;
  PowerUp(run.ctx);
  r.Program("0012", {"\": 0012 (TEST)\"", "$ N1 X1..5", "", "N3 X1..5", "(ONLY A COMMENT)", "N5 G91 X2", "N6 X3"});
  ASSERT_EQ(run.source.OpenProgram(r.store, "0012", HeaderUse::Given), kOk);
  // The first look at the keyboard would take this key. Finding it still queued at the end proves
  // that the loop itself never polls.
  r.keys.Polled(1, Key::Char(keys::kEsc));

  std::vector<int> counted, shown, tested;
  std::string header, xOfLine5, distanceOfLine5;
  std::vector<bool> faulty;
  BlockVisitor visitor;
  visitor.counted = [&](int line) { counted.push_back(line); };
  visitor.shown = [&](int line, std::string_view) { shown.push_back(line); };
  visitor.header = [&](std::string_view h) {
    header = h;
    return BlockFlow::Continue;
  };
  visitor.tested = [&](TestedBlock& t) {
    tested.push_back(t.line);
    faulty.push_back(t.verdict == BlockVerdict::Faulty);
    // The visitor gets faulty blocks too, with the marks of their faults, and decides itself
    // whether to go on.
    if (t.line == 3) {
      EXPECT_TRUE(t.marks.Has(Fault::DecimalPoint));
    }
    if (t.line != 5) return BlockFlow::Continue;
    xOfLine5 = t.words.Value('X');
    // G91 in this block has already changed group 3, so the callback runs after the modal state is
    // updated, not before.
    distanceOfLine5 = run.ctx.modal.groups[3];  // the rules have run
    return BlockFlow::Stop;
  };
  EXPECT_EQ(RunBlockLoop(r.p, run, visitor), LoopEnd::Stopped);
  EXPECT_EQ(run.line, 5);
  EXPECT_EQ(header, ": 0012 (TEST)");
  EXPECT_EQ(counted, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(shown, (std::vector<int>{0, 3, 4, 5}));
  EXPECT_EQ(tested, (std::vector<int>{3, 5}));  // the comment-only line holds no word
  EXPECT_EQ(faulty, (std::vector<bool>{true, false}));
  EXPECT_EQ(xOfLine5, "2");
  EXPECT_EQ(distanceOfLine5, "91");
  EXPECT_EQ(r.keys.Remaining(), 1u);  // nobody looked at the keyboard

  // Without a visitor part the loop runs to the end of the source.
  ASSERT_EQ(run.source.Restart(), kOk);
  run.line = 0;
  // Every callback is empty here. Calling an empty `std::function` throws, so the loop has to skip
  // the parts that are not set.
  EXPECT_EQ(RunBlockLoop(r.p, run, BlockVisitor{}), LoopEnd::Exhausted);
  EXPECT_EQ(run.line, 7);
}

TEST(CheckRunSource, LineNumbersOfFileAndRange) {
  CheckRig r;
  // The quotes go from both ends of a block, an unquoted block is unchanged, and a lone quote
  // becomes an empty block that still has its number, 3. The final line end does not add a fifth
  // block.
  r.File("PROG0012", "\": 0012\"\r\n\"N10\"\r\nN20\r\n\"\r\n");
  ProgramSource file;
  ASSERT_EQ(file.OpenProgram(r.store, "0012", HeaderUse::Given), kOk);
  std::vector<std::pair<int, std::string>> read;
  std::string block;
  // Starts at a value no block can have, so the 0 expected for the header must have been set by
  // the read.
  int line = -1;
  while (ReadSourceBlock(file, line, block)) read.emplace_back(line, block);
  EXPECT_EQ(read, (std::vector<std::pair<int, std::string>>{{0, ": 0012"}, {1, "N10"}, {2, "N20"}, {3, ""}}));

  Edited s(5);
  s.first = 2;
  s.last = 3;
  ProgramSource ed = s.Range();
  read.clear();
  while (ReadSourceBlock(ed, line, block)) read.emplace_back(line, block);
  // The range starts past the header, so its first block has number 2, its index in the buffer.
  EXPECT_EQ(read, (std::vector<std::pair<int, std::string>>{{2, "N2 X1..5"}, {3, "N3 X1..5"}}));
}

}  // namespace
}  // namespace ncw
