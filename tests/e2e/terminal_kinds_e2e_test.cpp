// The programs on the kinds of terminal a shop has: a terminal in a locale
// that is not UTF-8 (C, Latin-1) gets its own encoding, the line-drawing set
// and ASCII stand-ins, and a plot of ASCII cells; one that cannot place the
// cursor is refused as an unknown one is; with stdout a pipe the size and
// its changes still come from the terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "plot_steps.h"
#include "support/case_names.h"
#include "support/ci.h"
#include "support/rig.h"
#include "support/tmux.h"

namespace ncw::test {
namespace {

struct RefusedCase {
  const char* program;
  const char* term;
};

class RefusedTerminal : public testing::TestWithParam<RefusedCase> {};

std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The bytes of `text` from 128 up, each once, in order.
std::string HighBytes(const std::string& text) {
  std::string high;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80 && high.find(c) == std::string::npos) high += c;
  return high;
}

// A locale of the pane that is not UTF-8: plain C, or Latin-1, made here by
// localedef into a directory of the test's own (LOCPATH), as the system may
// have none installed.
struct LocaleCase {
  const char* name;
  const char* locale;
  bool latin1;
};

class NotUtf8 : public testing::TestWithParam<LocaleCase> {
 protected:
  void SetUp() override {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    const LocaleCase& c = GetParam();
    env_ = {std::string("LANG=") + c.locale, std::string("LC_ALL=") + c.locale};
    if (!c.latin1) return;
    const std::string made =
        "localedef -i en_US -f ISO-8859-1 '" + (locales_ / c.locale).string() + "' >/dev/null 2>&1";
    if (std::system(made.c_str()) != 0) {
      if (UnderCi()) FAIL() << "localedef cannot make " << c.locale << " (the locales package)";
      GTEST_SKIP() << "localedef cannot make " << c.locale;
    }
    env_.push_back("LOCPATH=" + locales_.path().string());
  }

  TempDir locales_;
  std::vector<std::string> env_;
};

// The menu and the editor on the sample program, with a ° in a comment: the
// text in the locale's encoding (° is byte B0 in Latin-1; in C it is the
// line-drawing set's degree sign), the rule and the pointer ► in the
// line-drawing set. tmux keeps the line-drawing cells as their acsc letters
// between SO and SI in a capture with attributes.
TEST_P(NotUtf8, MenuAndEditorInTheTerminalsOwnEncoding) {
  const LocaleCase& c = GetParam();
  TempDir disk;
  CopySamplePlot(disk);
  std::string program = ReadHostFile(disk / "PROG0012");
  const std::string comment = "T2 #7 DRILL)";
  ASSERT_NE(program.find(comment), std::string::npos);
  program.replace(program.find(comment), comment.size(), "T2 #7 DRILL\xF8)");
  WriteHostFile(disk / "PROG0012", program);
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string(), env_);
  const std::filesystem::path log = disk / "terminal.log";
  t.RecordOutput(log.string());
  ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
  EXPECT_TRUE(t.WaitFor(7, 24, "1    GENERATE OR EDIT PROGRAMS", 0)) << t.Capture();
  EXPECT_TRUE(t.WaitFor(18, 24, "0    DISPLAY FILES & SET DRIVE", 0)) << t.Capture();
  t.SendKeys("1");
  ASSERT_TRUE(t.WaitForText("ENTER NUMBER OR NAME")) << t.Capture();
  t.SendText("0012");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor(1, 1, "   0    : 0012 (FLANGE OP 10)")) << t.Capture();
  const std::string shown = t.CaptureWithAttributes();
  EXPECT_NE(shown.find("\x0e" + std::string(79, 'q') + "\x0f"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\x0e+\x0f  1    (FLANGE OP 10"), std::string::npos) << shown;
  EXPECT_TRUE(t.WaitFor(20, 25, "26   BLOCKS   557   CHARACTERS", 0)) << t.Capture();
  const std::string sent = ReadHostFile(log);
  if (c.latin1) {
    EXPECT_NE(sent.find("DRILL\xB0)"), std::string::npos);
    EXPECT_EQ(HighBytes(sent), "\xB0") << "only the degree sign is above ASCII";
  } else {
    EXPECT_NE(shown.find("DRILL\x0e"
                         "f\x0f)"),
              std::string::npos)
        << shown;
    EXPECT_EQ(HighBytes(sent), "") << "nothing but ASCII is sent";
  }
}

// The cells of rows 3-24 (under the plot's text rows) with a dot set.
int DotCells(TmuxSession& t) {
  int n = 0;
  for (int row = 3; row <= 24; ++row)
    for (char ch : t.Row(row)) n += ch == '.' || ch == ':' || ch == '\'';
  return n;
}

// The plot as ASCII cells, two dots tall (' . :), with the text over it.
TEST_P(NotUtf8, PlotInAsciiCells) {
  TempDir disk;
  CopySamplePlot(disk);
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string(), env_);
  const std::filesystem::path log = disk / "terminal.log";
  t.RecordOutput(log.string());
  ToThePlotterQuestion(t);
  if (HasFatalFailure()) return;
  const int frameOnly = DotCells(t);
  EXPECT_GT(frameOnly, 150) << t.Capture();  // the frame and its ticks
  t.SendKeys("n");
  ASSERT_TRUE(t.WaitFor(1, 1, "   0 : 0012 (FLANGE OP 10)")) << t.Capture();
  t.SendKeys("F8");
  ASSERT_TRUE(t.WaitFor(2, 32, " TEST COMPLETED")) << t.Capture();
  EXPECT_TRUE(t.WaitFor(25, 1, "F1-POS F2-COM F3-SCALE", 0)) << t.Capture();
  // The frame's sides: a column of ':' down both edges of the window.
  for (int row = 6; row <= 20; ++row) {
    const std::string line = t.Row(row);
    EXPECT_EQ(line.substr(0, 1), ":") << "row " << row << "\n" << t.Capture();
    ASSERT_EQ(line.size(), 80u) << "row " << row << "\n" << t.Capture();
    EXPECT_EQ(line.substr(79), ":") << "row " << row;
  }
  EXPECT_GT(DotCells(t), frameOnly + 40) << t.Capture();  // the toolpath on top
  EXPECT_EQ(HighBytes(ReadHostFile(log)), "") << "nothing but ASCII is sent";
  t.SendKeys("F10");
  ASSERT_TRUE(t.WaitForText("CHECK PROGRAM FOR ERRORS")) << t.Capture();
  t.SendKeys("9");
  EXPECT_EQ(t.WaitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Locales, NotUtf8,
                         testing::Values(LocaleCase{"C", "C", false}, LocaleCase{"Latin1", "en_US.ISO-8859-1", true}),
                         [](const testing::TestParamInfo<LocaleCase>& info) { return std::string(info.param.name); });

// The cells of rows 3-24 in half blocks (▀ ▄ █), and in Braille.
int HalfBlockCells(TmuxSession& t, int& braille) {
  int n = 0;
  braille = 0;
  for (int row = 3; row <= 24; ++row) {
    for (char32_t cp : Utf8ToCodePoints(t.Row(row))) {
      n += cp == U'▀' || cp == U'▄' || cp == U'█';
      braille += cp >= 0x2800 && cp <= 0x28FF;
    }
  }
  return n;
}

// The Linux console's fonts have no Braille: the plot is drawn in half-block
// cells, each two dots tall; the text screens stay as they are.
TEST(LinuxConsole, TheEditorAsEver) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir disk;
  CopySamplePlot(disk);
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string(), {"TERM=linux"});
  ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
  EXPECT_TRUE(t.WaitFor(18, 24, "0    DISPLAY FILES & SET DRIVE", 0)) << t.Capture();
  t.SendKeys("1");
  ASSERT_TRUE(t.WaitForText("ENTER NUMBER OR NAME")) << t.Capture();
  t.SendText("0012");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor(1, 1, "   0    : 0012 (FLANGE OP 10)")) << t.Capture();
  std::string rule;
  for (int i = 0; i < 79; ++i) rule += "─";
  EXPECT_EQ(t.Row(19), rule);
  EXPECT_TRUE(t.WaitFor(2, 1, "►  1    (FLANGE OP 10", 0)) << t.Capture();
}

TEST(LinuxConsole, PlotInHalfBlocks) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir disk;
  CopySamplePlot(disk);
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string(), {"TERM=linux"});
  ToThePlotterQuestion(t);
  if (HasFatalFailure()) return;
  int braille = 0;
  const int frameOnly = HalfBlockCells(t, braille);
  EXPECT_GT(frameOnly, 150) << t.Capture();
  t.SendKeys("n");
  ASSERT_TRUE(t.WaitFor(1, 1, "   0 : 0012 (FLANGE OP 10)")) << t.Capture();
  t.SendKeys("F8");
  ASSERT_TRUE(t.WaitFor(2, 32, " TEST COMPLETED")) << t.Capture();
  EXPECT_GT(HalfBlockCells(t, braille), frameOnly + 40) << t.Capture();
  EXPECT_EQ(braille, 0) << t.Capture();
  // The frame: its top side in lower halves, its left side in full blocks.
  EXPECT_TRUE(t.WaitFor(4, 1, "▄▄▄▄▄▄▄▄", 0)) << t.Capture();
  for (int row = 6; row <= 20; ++row) EXPECT_EQ(Utf8ToCodePoints(t.Row(row))[0], U'█') << "row " << row;
  t.SendKeys("F10");
  ASSERT_TRUE(t.WaitForText("CHECK PROGRAM FOR ERRORS")) << t.Capture();
  EXPECT_EQ(HalfBlockCells(t, braille), 0) << t.Capture();  // the text screen again
  t.SendKeys("9");
  EXPECT_EQ(t.WaitExit(), 0);
}

// The report goes to stderr, kept in a file: tmux may scroll a pane's first
// line away while it sets the pane up, before a person could read it.
TEST_P(RefusedTerminal, SaysSoAndExitsWithoutDrawing) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  const RefusedCase& c = GetParam();
  TempDir disk;
  const std::filesystem::path err = disk.path() / "stderr.txt";
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/" + c.program + " 2>stderr.txt", disk.path().string(),
                {std::string("TERM=") + c.term});
  EXPECT_EQ(t.WaitExit(), 1) << t.Capture();
  EXPECT_EQ(FileText(err),
            std::string(c.program) + ": cannot use this terminal: cannot open the terminal (TERM=" + c.term + ")\n");
  for (int row = 1; row <= 24; ++row) {
    const std::string line = t.Row(row);
    if (line.find("Pane is dead") == std::string::npos) {
      EXPECT_EQ(line, "") << "row " << row;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Terms, RefusedTerminal,
                         testing::Values(RefusedCase{"kelm", "dumb"}, RefusedCase{"rigtable", "dumb"},
                                         RefusedCase{"torval", "dumb"}, RefusedCase{"kelm", "ncw-unknown-terminal"}),
                         [](const testing::TestParamInfo<RefusedCase>& info) {
                           return WordsName(std::string(info.param.program) + " " + info.param.term);
                         });

// The screen goes through the pipe to the terminal; the size is the
// terminal's own, and a resize is seen.
TEST(PipedTerminal, TheSizeAndItsChangesComeFromTheTerminal) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir disk;
  TmuxSession t(std::string(NCW_BIN_DIR) + "/kelm | cat", disk.path().string(), {}, 80, 24);
  ASSERT_TRUE(t.WaitFor(1, 1, "Terminal too small: 80 x 24")) << t.Capture();
  t.Resize(80, 25);
  ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
  EXPECT_TRUE(t.WaitFor(18, 24, "0    DISPLAY FILES & SET DRIVE", 0)) << t.Capture();
  EXPECT_EQ(t.Row(2), "");
  t.Resize(100, 30);
  EXPECT_TRUE(t.WaitFor(18, 24, "0    DISPLAY FILES & SET DRIVE")) << t.Capture();
  t.Resize(79, 25);
  ASSERT_TRUE(t.WaitFor(1, 1, "Terminal too small: 79 x 25")) << t.Capture();
  t.Resize(80, 25);
  ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
  t.SendText("9");
  EXPECT_EQ(t.WaitExit(), 0);
}

}  // namespace
}  // namespace ncw::test
