// The programs on the kinds of terminal a shop has: one that cannot place the
// cursor is refused as an unknown one is.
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

}  // namespace
}  // namespace ncw::test
