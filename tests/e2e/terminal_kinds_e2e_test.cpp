// The programs on the kinds of terminal a shop has: one that cannot place the
// cursor is refused as an unknown one is; with stdout a pipe the size and its
// changes still come from the terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/case_names.h"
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
