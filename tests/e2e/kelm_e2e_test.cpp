// kelm in a real terminal emulator: the title, the main menu at its rows and
// columns, a colour key, and the exit.
#include <gtest/gtest.h>

#include "support/rig.h"
#include "support/tmux.h"

namespace ncw::test {
namespace {

TEST(KelmTerminal, TitleMenuColourAndExit) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir disk;
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string());
  ASSERT_TRUE(t.WaitFor(5, 29, "KELM PROGRAMMING SYSTEM")) << t.Capture();
  ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
  EXPECT_EQ(t.Row(1), "C:\\");
  EXPECT_EQ(t.Row(7), std::string(23, ' ') + "1    GENERATE OR EDIT PROGRAMS");
  EXPECT_EQ(t.Row(18), std::string(23, ' ') + "0    DISPLAY FILES & SET DRIVE");
  EXPECT_EQ(t.Row(5), "");
  t.SendKeys("F3");
  ASSERT_TRUE(t.WaitFor(1, 1, "C:\\  COLOR = 2  0")) << t.Capture();
  EXPECT_TRUE(t.WaitFor(11, 24, "5    ERASE PROGRAM FROM DISK"));
  t.SendKeys("9");
  EXPECT_EQ(t.WaitExit(), 0);
}

}  // namespace
}  // namespace ncw::test
