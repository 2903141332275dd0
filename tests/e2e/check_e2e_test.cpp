// The check run of kelm in a real terminal: ESC typed while a long program is
// being checked stops the run, and kelm goes back to its menu.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/rig.h"
#include "support/tmux.h"

namespace ncw::test {
namespace {

// A mill program of `blocks` blocks that passes the check against the sample
// machining centre, so the run has nothing to report and goes on to its end.
void WriteLongProgram(const std::filesystem::path& dir, int blocks) {
  const char* const kMoves[] = {"G00 X1.0 Y1.0 S2400 M03",  "G01 Z-0.25 F12.", "G01 X4.0",
                                "G02 X6.0 Y0.0 I0.0 J-2.0", "G01 X2.0",        "G00 Z0.1"};
  std::ofstream file(dir / "PROG0900", std::ios::binary);
  file << "\": 0900 (LONG)\"\r\n";
  long count = 0;
  for (int n = 1; n <= blocks; ++n) {
    const std::string block = "N" + std::to_string(n % 9999 + 1) + " " + kMoves[n % 6];
    file << '"' << block << "\"\r\n";
    count += static_cast<long>(block.size()) + 1;
  }
  WriteHostFile(dir / "CONTENTS", "\"0900\",\"LONG\"," + std::to_string(count) + "\r\n");
}

TEST(CheckTerminal, EscapeStopsALongRunAndTheMenuComesBack) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir disk;
  std::filesystem::copy_file(std::filesystem::path(NCW_SOURCE_DIR) / "sample/disk/MDF-VMC1", disk / "MDF-VMC1");
  constexpr int kBlocks = 1'000'000;
  WriteLongProgram(disk.path(), kBlocks);
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string());
  ASSERT_TRUE(t.WaitForText("CHECK PROGRAM FOR ERRORS")) << t.Capture();
  t.SendKeys("6");
  ASSERT_TRUE(t.WaitFor(21, 23, "ENTER 4-CHARACTER MACHINE FILE NAME")) << t.Capture();
  t.SendText("VMC1");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitForText("0900")) << t.Capture();
  t.SendText("0900");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor(10, 20, "OUTPUT ERROR MESSAGES TO PRINTER ? (Y/N)")) << t.Capture();
  // ESC goes with the answer, typed ahead: the run takes less time than a
  // key's way through tmux once the test has seen the check screen.
  t.SendKeys("N Escape");
  ASSERT_TRUE(t.WaitForText("TEST ABORTED")) << t.Capture();
  EXPECT_NE(t.Capture().find("PRESS `ESC'TO STOP TEST"), std::string::npos);
  const std::string screen = t.Capture();
  EXPECT_EQ(screen.find("TEST COMPLETED"), std::string::npos) << screen;
  // The counter (from column 75, over the "#") stopped short of the end.
  const std::string row1 = t.Row(1);
  // From block 100,000 on the counter is wider than the "#" and covers the
  // end of the label: read the digits that follow "TESTING LIN".
  const size_t label = row1.find("TESTING LIN");
  ASSERT_NE(label, std::string::npos) << screen;
  const size_t digits = row1.find_first_of("0123456789", label);
  ASSERT_NE(digits, std::string::npos) << row1;
  const long counter = std::stol(row1.substr(digits));
  EXPECT_GT(counter, 0) << row1;
  EXPECT_LT(counter, kBlocks) << row1;
  EXPECT_TRUE(t.WaitForText("PRESS ANY KEY TO RETURN TO MENU")) << t.Capture();
  t.SendKeys("Space");
  ASSERT_TRUE(t.WaitForText("CHECK PROGRAM FOR ERRORS")) << t.Capture();
  t.SendKeys("9");
  EXPECT_EQ(t.WaitExit(), 0);
}

}  // namespace
}  // namespace ncw::test
