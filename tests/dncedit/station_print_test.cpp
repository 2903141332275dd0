// Printing on the editor side: from the disk through menu entry 2 (with and
// without the pause for paper, both storing formats, pages of 50 lines) and
// from the editor's output menu (50 blocks, then 60 a page; ESC ends the
// current page).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "station_rig.h"

namespace ncw::test {
namespace {

int Len(const std::string& s) { return static_cast<int>(s.size()); }

// The printed form of one line: the number as a printed number, the text
// from column 6.
std::string Line(int n, const std::string& text) {
  // The number has a blank on either side and is filled up to five characters: " 2 " gets two
  // more, " 100 " none. The max keeps a longer number from giving a negative width, which the cast
  // would turn into a huge one.
  std::string num = " " + std::to_string(n) + " ";
  return num + std::string(static_cast<size_t>(std::max(0, 5 - Len(num))), ' ') + text + "\r\n";
}

// ESC @ resets the printer before the heading. Count and feet are passed as text because they are
// printed like BASIC numbers, without a leading zero, as in ".13".
std::string Header(const std::string& number, const std::string& name, const std::string& count,
                   const std::string& feet) {
  return "\x1b@\r\nPROGRAM NUMBER : " + number + "\r\nPROGRAM NAME   : " + name + "\r\nCHARACTERS     : " + count +
         " \r\nFEET OF TAPE   : " + feet + " \r\n\r\n";
}

class StationPrintTest : public StationRig {
 protected:
  // Goes from the main menu up to the key that starts the printing, checking each question on the
  // way. A test that wants to stop before that key must queue the dialogue itself.
  void PrintFromMenu(const std::string& number, bool pause) {
    rig.keys.Type("2");
    rig.keys.Line(number);
    rig.keys.Check([&] { EXPECT_EQ(rig.At(10, 25, 30), "PAUSE TO CHANGE PAPER ?  (Y/N)"); });
    rig.keys.Type(pause ? "y" : "n");
    rig.keys.Check([&] {
      EXPECT_EQ(rig.At(10, 20, 40), "PREPARE PRINTER - PRESS ANY KEY TO BEGIN");
      EXPECT_EQ(rig.At(12, 24, 33), "PRESS `ESC' KEY TO ABORT PRINTING");
    });
    rig.keys.Type(" ");
  }
  // Program 0001 of 120 blocks in the editor, printed from its output menu
  // without the pause.
  void PrintFromEditor() {
    Program("0001", "LONG", Numbered(120));
    rig.keys.Type("1");
    rig.keys.Line("1");
    rig.keys.Press(keys::F(9));
    // Three answers in one string: 2 for the hard copy, n for no pause, and the blank as the key
    // that begins the printing.
    rig.keys.Type("2n ");
  }
};

TEST_F(StationPrintTest, QuotedProgramPrintsItsBlocksWithoutTheHeader) {
  Program("0007", "BRACKET", {"", "N10 G0", "N20 M30"});
  PrintFromMenu("7", false);
  // The print is over by this point and the menu is back, so its messages are looked for in
  // earlier frames.
  rig.keys.Check([&] {
    EXPECT_TRUE(frames.Showed(10, 28, "PRINTING PROGRAM #  0007"));
    EXPECT_TRUE(frames.Showed(12, 23, "PRESS `ESC' KEY TO ABORT PRINTING"));
    EXPECT_EQ(rig.At(5, 33, 14), "TORVAL  EDITOR");
  });
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Menu(), Rig::End::Returned);
  // The leading empty block is not printed; there is no date line.
  EXPECT_EQ(rig.printer.output, Header("0007", "BRACKET", "16", ".13") + Line(2, "N10 G0") + Line(3, "N20 M30") + "\f");
}

TEST_F(StationPrintTest, PlainProgramPrintsItsFirstLineAsBlockOne) {
  rig.File("PROG0003", "G1 X1\rG2 X2\r");
  rig.File("CONTENTS", FormatDirRecord({"0003", "HOLES", 12}));
  PrintFromMenu("3", false);
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Menu(), Rig::End::Returned);
  // Without a quoted header the first line is a block and is printed as number 1. Here 12 / 120
  // gives exactly .1 feet.
  EXPECT_EQ(rig.printer.output, Header("0003", "HOLES", "12", ".1") + Line(1, "G1 X1") + Line(2, "G2 X2") + "\f");
}

class PausePrintTest : public StationPrintTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PausePrintTest, PagesOfFiftyLinesWithOrWithoutThePause) {
  const bool pause = GetParam();
  Program("0001", "LONG", Numbered(120));
  PrintFromMenu("1", pause);
  if (pause) {
    for (int page = 1; page <= 2; ++page) {
      // page is captured by value because the Check runs later, in Menu(), when the loop variable
      // no longer exists.
      rig.keys.Check([&, page] {
        EXPECT_EQ(rig.At(10, 15, 50), "CHANGE PAPER IN PRINTER. PRESS ANY KEY TO CONTINUE");
        EXPECT_EQ(rig.At(12, 23, 33), "PRESS `ESC' KEY TO ABORT PRINTING");
        // The form feed must be out before the question appears, so that the finished page can be
        // taken away.
        EXPECT_EQ(std::count(rig.printer.output.begin(), rig.printer.output.end(), '\f'), page);
      });
      rig.keys.Type(" ");
    }
  }
  // The menu follows the last page directly: no paper change is asked for when nothing is left to
  // print.
  rig.keys.Check([&] { EXPECT_EQ(rig.At(5, 33, 14), "TORVAL  EDITOR"); });
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Menu(), Rig::End::Returned);
  const std::string& out = rig.printer.output;
  // Two form feeds between the pages and one after the last 20 lines, with the pause or without
  // it.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\f'), 3);
  // Line 50 ends the first page and line 100 the second.
  EXPECT_NE(out.find(Line(50, "B50") + "\f" + Line(51, "B51")), std::string::npos);
  EXPECT_NE(out.find(Line(100, "B100") + "\f" + Line(101, "B101")), std::string::npos);
  EXPECT_EQ(out.find("DATE & TIME"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Pause, PausePrintTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Pause" : "NoPause"; });

TEST_F(StationPrintTest, EscAtThePaperChangeEndsThePrint) {
  // 60 blocks give a full page and ten lines over, so there is a single paper change to stop at.
  Program("0001", "LONG", Numbered(60));
  PrintFromMenu("1", true);
  rig.keys.Press(keys::Esc());
  rig.keys.Check([&] { EXPECT_EQ(rig.At(5, 33, 14), "TORVAL  EDITOR"); });
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Menu(), Rig::End::Returned);
  // Only the form feed of the first page was sent; ending here adds no second one.
  EXPECT_EQ(std::count(rig.printer.output.begin(), rig.printer.output.end(), '\f'), 1);
  EXPECT_EQ(rig.printer.output.find("B51"), std::string::npos);
}

TEST_F(StationPrintTest, EscAtThePreparationPrintsNothing) {
  Program("0001", "P", {"G1"});
  // PrintFromMenu() ends with the key that starts the printing, so the steps are queued here and
  // ESC takes that key's place.
  rig.keys.Type("2");
  rig.keys.Line("1");
  rig.keys.Type("n");
  rig.keys.Press(keys::Esc());
  rig.keys.Check([&] { EXPECT_EQ(rig.At(5, 33, 14), "TORVAL  EDITOR"); });
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Menu(), Rig::End::Returned);
  // Not even the printer reset or the heading may be sent before the key is pressed.
  EXPECT_EQ(rig.printer.output, "");
}

TEST_F(StationPrintTest, FromTheEditorFiftyThenSixtyBlocksAPage) {
  PrintFromEditor();
  rig.keys.Check([&] {
    EXPECT_TRUE(frames.Showed(10, 28, "PRINTING PROGRAM  0001"));
    EXPECT_TRUE(frames.Showed(12, 25, "PRESS `ESC' TO ABORT PRINTING"));
    EXPECT_EQ(rig.At(8, 35, 13), "STORE ON DISK");
  });
  // ESC goes from the output menu to the program, the first F10 from there to the main menu, and
  // the second F10 ends the run.
  rig.keys.Press(keys::Esc());
  rig.keys.Press(keys::F(10));
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Menu(), Rig::End::Returned);
  const std::string& out = rig.printer.output;
  EXPECT_EQ(out.find("DATE & TIME"), std::string::npos);
  EXPECT_NE(out.find(Line(50, "B50") + "\f" + Line(51, "B51")), std::string::npos);
  EXPECT_NE(out.find(Line(110, "B110") + "\f" + Line(111, "B111")), std::string::npos);
  // The pages hold blocks 1 to 50, 51 to 110 and 111 to 120, each ended by a form feed.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\f'), 3);
}

TEST_F(StationPrintTest, EscFromTheEditorEndsAfterTheCurrentPage) {
  PrintFromEditor();
  rig.keys.Polled(3, keys::Esc());  // typed while the first page prints
  rig.keys.Check([&] { EXPECT_EQ(rig.At(8, 35, 13), "STORE ON DISK"); });
  rig.keys.Press(keys::Esc());
  rig.keys.Press(keys::F(10));
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Menu(), Rig::End::Returned);
  const std::string& out = rig.printer.output;
  // ESC does not cut the page short: block 50 and the form feed still come, and block 51 does not.
  EXPECT_NE(out.find(Line(50, "B50") + "\f"), std::string::npos);
  EXPECT_EQ(out.find("B51"), std::string::npos);
}

// Three failures in one run, so the tones are numbered 0, 1 and 2 across it. A further error
// queued in between would shift the later indexes.
TEST_F(StationPrintTest, FailuresShowTheirScreens) {
  Program("0001", "P", {"G1"});
  Program("0002", "GONE", {"G2"});
  rig.File("PROG0003", FormatProgram(": 0003", {"G3"}));  // no record in CONTENTS
  // The file is removed only after Program() has set it up, so the number is still listed while
  // its file is gone.
  std::filesystem::remove(rig.c / "PROG0002");
  rig.keys.Type("2");
  rig.keys.Line("2");  // its file is missing: back to the browser
  rig.keys.Check([&] {
    EXPECT_EQ(rig.AtTone(0, 21, 33, 14), "TRY THAT AGAIN");
    EXPECT_EQ(rig.At(1, 14, 6), "PROG.#");
  });
  // The browser is still open after the first failure, so the number is typed without choosing
  // menu entry 2 again.
  rig.keys.Line("3");
  rig.keys.Type("n ");
  rig.keys.Check([&] {
    // Program 0003 gets through the browser and both questions, and fails only when the printing
    // is about to begin. This error leads to the main menu and not to the browser.
    EXPECT_EQ(rig.AtTone(1, 10, 16, 48), "DISK DRIVE ERROR. IS THE CORRECT DISK INSTALLED?");
    EXPECT_EQ(rig.At(5, 33, 14), "TORVAL  EDITOR");
    // Set inside the Check so that the printer fails from here on. PrintFromMenu() below is queued
    // behind it and meets the error.
    rig.printer.failWith = kOutOfPaper;
  });
  PrintFromMenu("1", false);
  rig.keys.Check([&] {
    EXPECT_EQ(rig.AtTone(2, 10, 33, 13), "PRINTER ERROR");
    EXPECT_EQ(rig.At(5, 33, 14), "TORVAL  EDITOR");
  });
  rig.keys.Press(keys::F(10));
  EXPECT_EQ(Menu(), Rig::End::Returned);
}

}  // namespace
}  // namespace ncw::test
