// Printing programs: the header, numbered lines from column 6, paging with
// form feeds, the paper-change pause, ESC, printer errors, printing from the
// edit buffer and the paper-change question of the browser.
#include "print/print_program.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "common/text.h"
#include "support/case_names.h"
#include "support/frame_recorder.h"
#include "support/rig.h"

namespace ncw {
namespace {

using test::Rig;

// Paging takes this off the first page only, because the header is printed once: a full first page
// has 57 line ends, of which 50 are program lines.
constexpr int kHeaderLines = 7;  // reset, five fields, the empty line

// The printer output cut at its form feeds.
std::vector<std::string> Pages(const std::string& out) {
  // Starting with one empty piece makes n form feeds give n + 1 pieces. Output that ends in a form
  // feed therefore ends in an empty piece: "a\fb\f" gives "a", "b" and "".
  std::vector<std::string> pages(1);
  for (char c : out) {
    if (c == '\f')
      pages.emplace_back();
    else
      pages.back() += c;
  }
  return pages;
}

int LineEnds(const std::string& text) {
  int n = 0;
  // The search goes on behind both characters of the pair, and a carriage return or line feed on
  // its own is not counted.
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++n;
  return n;
}

// A printed line of block "Bn" for n below 1000: the number, then the text from column 6.
std::string Printed(int n) {
  // NumItem puts a space on either side of the number, so " 1 " needs two more spaces to fill five
  // columns and " 999 " needs none. From 1000 on the item is six wide and the padding would be
  // negative.
  const std::string number = NumItem(n);
  return number + Spaces(5 - static_cast<int>(number.size())) + "B" + std::to_string(n) + "\r\n";
}

// A file "PROG" + number: the header line, then blocks "B1", "B2", ... in quotes.
std::string ProgramFile(int blocks) {
  // The header line takes no number in print, so block "Bn" is expected as line n. With zero
  // blocks the file is the header alone.
  std::string out = "\": 0012 (FLANGE)\"\r\n";
  for (int i = 1; i <= blocks; ++i) out += "\"B" + std::to_string(i) + "\"\r\n";
  return out;
}

// Each test scripts files and keys on the rig, runs a print through FromDisk or FromEditor, then
// looks at the printer's bytes, the screen and the stored end.
class PrintTest : public ::testing::Test {
 protected:
  PrintTest() { rig.p.display = &frames; }

  // The count is passed on for the header as it stands and has nothing to do with the length of
  // the file a test writes; the default of 100 is just a figure to print.
  BrowseResult Chosen(long count = 100, bool pause = false) {
    BrowseResult r;
    r.chosen = true;
    r.number = "0012";
    r.name = "FLANGE";
    r.fileName = "PROG0012";
    r.count = count;
    r.pauseForPaper = pause;
    return r;
  }
  // Two results come back: the returned value tells how the run ended, while the print's own
  // outcome goes to end. As end starts out as Finished, it proves something only once the run is
  // known to have returned.
  Rig::End FromDisk(const BrowseResult& r) {
    return rig.Run([&](Platform& p) { end = PrintFromDisk(p, store, r); });
  }
  // Prints the range first..last of the buffer as the editor hands it over.
  Rig::End FromEditor() {
    ProgramSource range = ProgramSource::Range(buffer, first, last, HeaderUse::Dropped);
    range.programNumber = "0012";
    range.programName = "FLANGE";
    range.characterCount = characterCount;
    return rig.Run([&](Platform& p) { end = PrintFromEditor(p, range); });
  }
  // A buffer of blocks "B1".."Bn" behind the header.
  void Buffer(int blocks) {
    // The header takes index 0, which puts "Bn" at index n. Unlike the lines of ProgramFile, these
    // carry no quotes.
    buffer = {": 0012 (FLANGE)"};
    for (int i = 1; i <= blocks; ++i) buffer.push_back("B" + std::to_string(i));
  }

  Rig rig;
  test::FrameRecorder frames;
  // Must stay below rig, since members are built in order of declaration and the store is given
  // the rig's dos.
  ProgramStore store{rig.dos.get(), ""};
  std::vector<std::string> buffer;
  int first = 0, last = 0;
  long characterCount = 0;
  PrintEnd end = PrintEnd::Finished;
};

struct FeetCase {
  long count;
  std::string feet;
};

class FeetOfTape : public ::testing::TestWithParam<FeetCase> {};

TEST_P(FeetOfTape, IsTheCountOverOneHundredTwentyCutToHundredths) {
  EXPECT_EQ(FeetOfTapeItem(GetParam().count), GetParam().feet);
}

// 1187 / 120 is 9.891..., shown as 9.89. A value below one has no leading zero, and a whole number
// has no decimals.
INSTANTIATE_TEST_SUITE_P(Counts, FeetOfTape,
                         ::testing::Values(FeetCase{100, " .83 "}, FeetCase{1187, " 9.89 "}, FeetCase{120, " 1 "},
                                           FeetCase{0, " 0 "}),
                         [](const auto& info) { return std::to_string(info.param.count) + "Characters"; });

TEST_F(PrintTest, SmallProgramFromDiskGivesExactlyTheseBytes) {
  // The header prints the date and time, so the clock has to be fixed before the bytes can be
  // compared.
  rig.clock.Set(1990, 3, 4, 14, 5, 9);
  // The body mixes a quoted block, an empty line, an unquoted block and a lone quote. Quotes are
  // not printed, so the empty line and the lone quote both come out as numbered lines without
  // text, 2 and 4.
  rig.File("PROG0012", "\": 0012 (FLANGE)\"\r\n\"N10 G00\"\r\n\r\nG01 X1\r\n\"\r\n");
  ASSERT_EQ(FromDisk(Chosen(1187)), Rig::End::Returned);
  EXPECT_EQ(end, PrintEnd::Finished);
  EXPECT_EQ(rig.printer.output,
            "\x1b@\r\n"
            "PROGRAM NUMBER : 0012\r\n"
            "PROGRAM NAME   : FLANGE\r\n"
            "CHARACTERS     : 1187 \r\n"
            "FEET OF TAPE   : 9.89 \r\n"
            "DATE & TIME    : 03-04-1990  14:05:09\r\n"
            "\r\n"
            " 1   N10 G00\r\n"
            " 2   \r\n"
            " 3   G01 X1\r\n"
            " 4   \r\n"
            "\f");
  EXPECT_EQ(rig.printer.closes, 1);
  // The messages are still on the screen after the print has ended.
  EXPECT_EQ(rig.At(10, 28, 24), "PRINTING PROGRAM #  0012");
  EXPECT_EQ(rig.At(12, 24, 32), "PRESS `ESC' KEY TO STOP PRINTING");
  EXPECT_EQ(rig.ErrorTones(), 0);
}

struct FirstLineCase {
  const char* label;
  std::string file;
  std::string body;  // the printed lines under the header
};

class FirstLine : public PrintTest, public ::testing::WithParamInterface<FirstLineCase> {};

// Only a header line is left out: a program written by another tool keeps its first block.
TEST_P(FirstLine, IsPrintedUnlessItIsTheHeaderLine) {
  rig.File("PROG0012", GetParam().file);
  ASSERT_EQ(FromDisk(Chosen()), Rig::End::Returned);
  EXPECT_EQ(end, PrintEnd::Finished);
  const std::string& out = rig.printer.output;
  // The first empty line of the output is the one that closes the header, so the text four
  // characters on is the program's own.
  const size_t body = out.find("\r\n\r\n") + 4;
  EXPECT_EQ(out.substr(body), GetParam().body + "\f");
}

INSTANTIATE_TEST_SUITE_P(
    Files, FirstLine,
    ::testing::Values(FirstLineCase{"WithoutHeader", "N10 G91 G01 X1.0 F10.\r\nN20 Y1.0\r\nN50 M02\r\n",
                                    " 1   N10 G91 G01 X1.0 F10.\r\n 2   N20 Y1.0\r\n 3   N50 M02\r\n"},
                      FirstLineCase{"EmptyLinesBeforeTheHeader", "\r\n\r\n\": 0012\"\r\n\"N10\"\r\n", " 1   N10\r\n"},
                      FirstLineCase{"EmptyLinesBeforeTheFirstBlock", "\r\nN10\r\n\r\nN20\r\n",
                                    " 1   N10\r\n 2   \r\n 3   N20\r\n"}),
    [](const auto& info) { return std::string(info.param.label); });

struct PagingCase {
  const char* label;
  bool fromEditor;
  int blocks;
  std::vector<int> pageLines;  // program lines between form feeds; the output ends with one
};

class Paging : public PrintTest, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(Paging, FiftyLinesThenFiftyFiveAFormFeedAfterEach) {
  const PagingCase& c = GetParam();
  if (c.fromEditor) {
    Buffer(c.blocks);
    last = c.blocks;
    // Only the editor's way in asks about the paper; from disk the answer is already in the
    // BrowseResult, so no key is needed there.
    rig.keys.Type("n");
    ASSERT_EQ(FromEditor(), Rig::End::Returned);
  } else {
    rig.File("PROG0012", ProgramFile(c.blocks));
    ASSERT_EQ(FromDisk(Chosen()), Rig::End::Returned);
  }
  EXPECT_EQ(end, PrintEnd::Finished);
  std::vector<std::string> pages = Pages(rig.printer.output);
  // One piece more than the pages, for the empty one behind the last form feed.
  ASSERT_EQ(pages.size(), c.pageLines.size() + 1);
  EXPECT_EQ(pages.back(), "");
  for (size_t i = 0; i < c.pageLines.size(); ++i)
    EXPECT_EQ(LineEnds(pages[i]) - (i == 0 ? kHeaderLines : 0), c.pageLines[i]) << "page " << i + 1;
  EXPECT_NE(rig.printer.output.find(Printed(c.blocks) + "\f"), std::string::npos);
  EXPECT_EQ(rig.printer.closes, 1);
}

// 106 blocks split as 50 + 55 + 1. With exactly 50, the disk print feeds once for the full page
// and once at the end, while the editor's print feeds only once.
INSTANTIATE_TEST_SUITE_P(
    Sizes, Paging,
    ::testing::Values(PagingCase{"FileOf51", false, 51, {50, 1}}, PagingCase{"FileOf106", false, 106, {50, 55, 1}},
                      // A file's end is found only at the next line: a full last page gets its own feed.
                      PagingCase{"FileOf50", false, 50, {50, 0}}, PagingCase{"EditorOf51", true, 51, {50, 1}},
                      PagingCase{"EditorOf50", true, 50, {50}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(PrintTest, PauseAfterEveryFullPageThenPrintingGoesOn) {
  // 111 = 50 + 55 + 6, so two pages fill up and there are two pauses; the last six lines end with
  // a form feed but no pause.
  rig.File("PROG0012", ProgramFile(111));
  for (int page = 1; page <= 2; ++page) {
    // The page number is captured by value because the check runs later, during the print, when
    // this loop is over. At pause 1 the output is one page and its form feed, which Pages cuts
    // into two.
    rig.keys.Check([&, page] {
      EXPECT_EQ(rig.At(10, 15, 50), "CHANGE PAPER IN PRINTER. PRESS ANY KEY TO CONTINUE");
      EXPECT_EQ(rig.At(12, 24, 32), "PRESS `ESC' KEY TO STOP PRINTING");
      EXPECT_EQ(Pages(rig.printer.output).size(), static_cast<size_t>(page + 1));
      EXPECT_EQ(rig.printer.output.back(), '\f');
    });
    rig.keys.Type("x");
  }
  ASSERT_EQ(FromDisk(Chosen(100, true)), Rig::End::Returned);
  EXPECT_EQ(end, PrintEnd::Finished);
  EXPECT_EQ(Pages(rig.printer.output).size(), 4u);
  // Going on blanks the message and shows the printing line again.
  EXPECT_EQ(rig.At(10, 15, 50), Spaces(13) + "PRINTING PROGRAM #  0012" + Spaces(13));
  EXPECT_EQ(rig.At(12, 24, 32), "PRESS `ESC' KEY TO STOP PRINTING");
}

TEST_F(PrintTest, EscAtThePauseEndsWithoutTheFinalFormFeed) {
  // Sixty blocks leave ten for a second page, so stopping at the first pause really cuts the
  // program short.
  rig.File("PROG0012", ProgramFile(60));
  rig.keys.Press(keys::Esc());
  ASSERT_EQ(FromDisk(Chosen(100, true)), Rig::End::Returned);
  EXPECT_EQ(end, PrintEnd::Stopped);
  EXPECT_EQ(Pages(rig.printer.output).size(), 2u);
  const std::string tail = Printed(50) + "\f";
  EXPECT_EQ(rig.printer.output.substr(rig.printer.output.size() - tail.size()), tail);
  EXPECT_EQ(rig.printer.closes, 1);
}

TEST_F(PrintTest, EscWhilePrintingStopsAtOnceWithoutAFormFeed) {
  // Forty blocks do not fill the first page, so a form feed in the output could only be the final
  // one.
  rig.File("PROG0012", ProgramFile(40));
  rig.keys.Timed(10 * kLineTimeMs, keys::Esc());
  ASSERT_EQ(FromDisk(Chosen()), Rig::End::Returned);
  EXPECT_EQ(end, PrintEnd::Stopped);
  const std::string& out = rig.printer.output;
  EXPECT_EQ(out.find('\f'), std::string::npos);
  EXPECT_NE(out.find(Printed(1)), std::string::npos);
  EXPECT_EQ(out.find(Printed(40)), std::string::npos);
  EXPECT_EQ(rig.printer.closes, 1);
  EXPECT_EQ(rig.ErrorTones(), 0);
}

TEST_F(PrintTest, FourDigitNumbersPutTheTextAtColumnSixOfTheNextLine) {
  Buffer(1001);
  // The range crosses from three digits to four. " 999 " fills five columns and the text follows
  // directly; " 1000 " takes six, so the text moves to the next line behind five spaces.
  first = 998;
  last = 1001;
  rig.keys.Type("N");
  ASSERT_EQ(FromEditor(), Rig::End::Returned);
  const std::vector<std::string> pages = Pages(rig.printer.output);
  ASSERT_EQ(pages.size(), 2u);
  const std::string& page = pages[0];
  EXPECT_EQ(page.substr(page.find(" 998 ")),
            " 998 B998\r\n"
            " 999 B999\r\n"
            " 1000 \r\n     B1000\r\n"
            " 1001 \r\n     B1001\r\n");
}

struct RangeCase {
  const char* label;
  int first, last;
  std::vector<int> numbers;  // the lines printed, in order
};

class EditorRange : public PrintTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(EditorRange, PrintsTheRangeNumberedByBlockWithTheEditorsCount) {
  const RangeCase& c = GetParam();
  Buffer(20);
  first = c.first;
  last = c.last;
  characterCount = 777;  // the editor's figure, whatever the range holds
  // The check is placed ahead of the answer, so it proves that the question comes before the first
  // byte, header included.
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(10, 25, 30), "PAUSE TO CHANGE PAPER ?  (Y/N)");
    EXPECT_TRUE(rig.printer.output.empty());
  });
  rig.keys.Type("n");
  ASSERT_EQ(FromEditor(), Rig::End::Returned);
  EXPECT_EQ(end, PrintEnd::Finished);
  std::string expected;
  for (int n : c.numbers) expected += Printed(n);
  const std::string& out = rig.printer.output;
  // 777 / 120 is 6.475, which is cut to 6.47 and not rounded up.
  EXPECT_NE(out.find("CHARACTERS     : 777 \r\nFEET OF TAPE   : 6.47 \r\n"), std::string::npos);
  const size_t body = out.find("\r\n\r\n") + 4;
  EXPECT_EQ(out.substr(body), expected + "\f");
}

// A range holding only the header still prints the page header and a form feed, with no program
// line in between.
INSTANTIATE_TEST_SUITE_P(Ranges, EditorRange,
                         ::testing::Values(RangeCase{"Marked5To9", 5, 9, {5, 6, 7, 8, 9}},
                                           RangeCase{"FromTheHeader", 0, 3, {1, 2, 3}},
                                           RangeCase{"OneBlock", 12, 12, {12}}, RangeCase{"OnlyTheHeader", 0, 0, {}}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(PrintTest, TheEditorQuestionTakesOnlyYesOrNo) {
  Buffer(60);
  last = 60;
  // ESC and "q" must both leave the question standing. If either were taken as an answer, printing
  // would have begun by the check that follows.
  rig.keys.Press(keys::Esc());  // no way out here
  rig.keys.Type("q");
  rig.keys.Check([&] { EXPECT_TRUE(rig.printer.output.empty()); });
  rig.keys.Type("y");
  rig.keys.Check([&] { EXPECT_EQ(rig.At(10, 15, 23), "CHANGE PAPER IN PRINTER"); });
  rig.keys.Type(" ");
  ASSERT_EQ(FromEditor(), Rig::End::Returned);
  EXPECT_EQ(end, PrintEnd::Finished);
  // Sixty blocks give pages of 50 and 10, plus the empty piece behind the last form feed.
  EXPECT_EQ(Pages(rig.printer.output).size(), 3u);
}

TEST_F(PrintTest, PrinterErrorIsShownAndPrintingEnds) {
  rig.File("PROG0012", ProgramFile(5));
  // The printer fails from the start of the print. The job is still closed exactly once, just as
  // after a good print.
  rig.printer.failWith = kOutOfPaper;
  ASSERT_EQ(FromDisk(Chosen()), Rig::End::Returned);
  EXPECT_EQ(end, PrintEnd::PrinterError);
  EXPECT_EQ(rig.ErrorTones(), 1);
  EXPECT_EQ(rig.AtTone(0, 10, 33, 13), "PRINTER ERROR");
  EXPECT_EQ(rig.AtTone(0, 12, 24, 32), Spaces(32));  // on a cleared screen
  EXPECT_EQ(rig.printer.closes, 1);
}

TEST_F(PrintTest, PrinterErrorAfterAPageStopsThere) {
  rig.File("PROG0012", ProgramFile(80));
  // The failure is switched on at the pause, when the first page is already out, so it strikes on
  // the second page. No second form feed follows.
  rig.keys.Check([&] { rig.printer.failWith = kDeviceTimeout; });
  rig.keys.Type("x");
  ASSERT_EQ(FromDisk(Chosen(100, true)), Rig::End::Returned);
  EXPECT_EQ(end, PrintEnd::PrinterError);
  EXPECT_EQ(rig.AtTone(0, 10, 33, 13), "PRINTER ERROR");
  EXPECT_EQ(Pages(rig.printer.output).size(), 2u);
  EXPECT_EQ(rig.printer.closes, 1);
}

// A printer whose job fails when it is ended (a print command that fails).
class FailingClose : public MemoryPrinter {
 public:
  // The base class's Close still runs, so that closes is counted; only its status is replaced by
  // the fault.
  Status Close() override {
    std::ignore = MemoryPrinter::Close();
    return kDeviceFault;
  }
};

// Every line is accepted here, so the error can come only from closing the job: a print counts as
// finished only if the close succeeds too.
TEST_F(PrintTest, AJobThatCannotBeEndedIsAPrinterError) {
  FailingClose printer;
  rig.p.printer = &printer;
  rig.File("PROG0012", ProgramFile(3));
  ASSERT_EQ(FromDisk(Chosen()), Rig::End::Returned);
  EXPECT_EQ(end, PrintEnd::PrinterError);
  EXPECT_EQ(rig.AtTone(0, 10, 33, 13), "PRINTER ERROR");
  EXPECT_EQ(printer.closes, 1);
}

// A line too long for any program ends the print: what came before it is
// printed and fed out, nothing after it, and "PROGRAM TOO LARGE" is shown.
TEST_F(PrintTest, ALineTooLongForAnyProgramEndsThePrintThere) {
  // The long line is just one character over the limit, and a good block stands behind it to show
  // that reading does not resume after the bad line.
  rig.File("PROG0012", ProgramFile(2) + std::string(kMaxProgramLine + 1, 'X') + "\r\n\"B4\"\r\n");
  ASSERT_EQ(FromDisk(Chosen()), Rig::End::Returned);
  EXPECT_EQ(end, PrintEnd::TooLarge);
  const std::string& out = rig.printer.output;
  EXPECT_NE(out.find(Printed(2)), std::string::npos);
  EXPECT_EQ(out.find("XXXX"), std::string::npos);
  EXPECT_EQ(out.find("B4"), std::string::npos);
  EXPECT_EQ(out.back(), '\f');
  ASSERT_EQ(rig.ErrorTones(), 1);
  EXPECT_EQ(rig.AtTone(0, 10, 32, 17), "PROGRAM TOO LARGE");
  EXPECT_EQ(rig.printer.closes, 1);
}

// ESC stops a print that finds nothing but empty blocks to skip.
TEST_F(PrintTest, EscAmongLeadingEmptyBlocksStopsThePrint) {
  std::string file = "\": 0012\"\r\n";
  for (int i = 0; i < 5000; ++i) file += "\r\n";
  rig.File("PROG0012", file + "B1\r\n");
  // ESC turns up at the second poll of the keyboard. No program line is printed during the
  // skipping, so the skipping itself has to poll for keys.
  rig.keys.Polled(2, keys::Esc());
  PrintLayout layout;
  layout.skipLeadingEmpty = true;
  ASSERT_EQ(rig.Run([&](Platform& p) { end = PrintFromDisk(p, store, Chosen(), layout); }), Rig::End::Returned);
  EXPECT_EQ(end, PrintEnd::Stopped);
  EXPECT_EQ(rig.printer.output.find("B1"), std::string::npos);
}

TEST_F(PrintTest, AFileGoneSinceTheBrowserFoundItPrintsNothing) {
  // No file was put on the disk, though the BrowseResult names one. The file must be found missing
  // before the header goes out, as the output has to stay empty.
  ASSERT_EQ(FromDisk(Chosen()), Rig::End::Returned);
  EXPECT_EQ(rig.AtTone(0, 21, 33, 14), "TRY THAT AGAIN");
  EXPECT_TRUE(rig.printer.output.empty());
}

TEST_F(PrintTest, NothingChosenPrintsNothing) {
  // The file exists, so it is the result with nothing chosen that keeps the printer idle. Zero
  // closes shows that no job was ended either.
  rig.File("PROG0012", ProgramFile(3));
  BrowseResult none;
  ASSERT_EQ(FromDisk(none), Rig::End::Returned);
  EXPECT_TRUE(rig.printer.output.empty());
  EXPECT_EQ(rig.printer.closes, 0);
}

struct AnswerCase {
  char key;
  bool pause;
};

class BrowserQuestion : public PrintTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(BrowserQuestion, IsAskedOnceTheFileIsFoundAndItsAnswerHandedOn) {
  // Name and count in the printed header come from this directory record: 1187 is printed although
  // the file holds only two short blocks.
  rig.File("CONTENTS", FormatDirRecord({"0012", "FLANGE OP 10", 1187}));
  rig.File("PROG0012", ProgramFile(2));
  rig.keys.Line("12");
  // A wrong key must leave the question on the screen, which the next check confirms before the
  // real answer is typed.
  rig.keys.Type("x");  // neither yes nor no
  rig.keys.Check([&] { EXPECT_EQ(rig.At(10, 25, 30), "PAUSE TO CHANGE PAPER ?  (Y/N)"); });
  rig.keys.Type(std::string(1, GetParam().key));
  BrowserOptions o;
  o.askPaperPause = AskPaperPause;
  BrowseResult r;
  ASSERT_EQ(rig.Run([&](Platform& p) {
    r = BrowseDirectory(p, store, o);
    // Two blocks never fill a page, so even with the pause switched on the print needs no further
    // key.
    PrintFromDisk(p, store, r);
  }),
            Rig::End::Returned);
  EXPECT_TRUE(r.chosen);
  EXPECT_EQ(r.pauseForPaper, GetParam().pause);
  EXPECT_NE(rig.printer.output.find("PROGRAM NAME   : FLANGE OP 10\r\nCHARACTERS     : 1187 \r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Answers, BrowserQuestion,
                         ::testing::Values(AnswerCase{'Y', true}, AnswerCase{'y', true}, AnswerCase{'N', false},
                                           AnswerCase{'n', false}),
                         [](const auto& info) {
                           return test::KeyName(Key::Char(static_cast<uint8_t>(info.param.key)));
                         });

}  // namespace
}  // namespace ncw
