// A terminal smaller than 80 x 25: the program says so instead of showing a
// cut screen, ignores what is typed meanwhile, and shows its screen whole
// once the terminal is made large enough.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/rig.h"
#include "support/tmux.h"

namespace ncw::test {
namespace {

bool ShowsTooSmall(TmuxSession& t, const std::string& size) {
  return t.WaitFor(1, 1, "Terminal too small: " + size) && t.WaitFor(2, 1, "Needed: 80 x 25", 0) &&
         t.WaitFor(4, 1, "keys are ignored until then.", 0);
}

TEST(SmallTerminal, SaysSoUntilResizedThenShowsTheWholeScreen) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir disk;
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string(), {}, 80, 24);
  ASSERT_TRUE(ShowsTooSmall(t, "80 x 24")) << t.Capture();
  EXPECT_EQ(t.Row(5), "") << "no part of the title";
  // Past the title, kelm waits at its menu; the exit key typed now is not taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  t.SendText("9");
  EXPECT_EQ(t.WaitExit(500), -1) << "a key typed while too small was acted on";
  t.Resize(79, 30);
  ASSERT_TRUE(ShowsTooSmall(t, "79 x 30")) << t.Capture();
  t.Resize(80, 25);
  ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
  EXPECT_TRUE(t.WaitFor(1, 1, "C:\\", 0));
  EXPECT_TRUE(t.WaitFor(18, 24, "0    DISPLAY FILES & SET DRIVE", 0)) << t.Capture();
  EXPECT_EQ(t.Row(2), "");
  t.SendKeys("F3");
  EXPECT_TRUE(t.WaitFor(1, 1, "C:\\  COLOR = 2  0")) << t.Capture();
  t.SendText("9");
  EXPECT_EQ(t.WaitExit(), 0);
}

}  // namespace
}  // namespace ncw::test
