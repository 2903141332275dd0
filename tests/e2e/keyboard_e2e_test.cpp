// The keyboard in a real terminal: Caps Lock as the machine data program sets
// it, whatever case the terminal sends.
#include <gtest/gtest.h>

#include "support/rig.h"
#include "support/tmux.h"

namespace ncw::test {
namespace {

TEST(KeyboardTerminal, CapsLockGivesCapitalsForLowerAndUpperCase) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir disk;
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/rigtable", disk.path().string());
  ASSERT_TRUE(t.WaitFor(10, 23, "1")) << t.Capture();
  t.SendText("1");
  ASSERT_TRUE(t.WaitFor(20, 37, "? ")) << t.Capture();
  t.SendText("mIl1");
  EXPECT_TRUE(t.WaitFor(20, 37, "? MIL1")) << t.Capture();
  t.SendKeys("Enter");
  EXPECT_TRUE(t.WaitFor(1, 32, "MACHINE FILE : MIL1")) << t.Capture();
}

}  // namespace
}  // namespace ncw::test
