// kelm prints from the sample disk to a printer file: a program written
// without a header line keeps its first block on paper.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/rig.h"
#include "support/tmux.h"

namespace ncw::test {
namespace {

TEST(KelmPrint, ProgramWithoutAHeaderLinePrintsItsFirstBlock) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir disk;
  std::filesystem::copy(std::filesystem::path(NCW_SOURCE_DIR) / "sample" / "disk", disk.path());
  const std::filesystem::path paper = disk / "PAPER.PRN";
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string(),
                {"NCW_PRINTER=" + paper.string()});
  ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
  t.SendKeys("2");
  ASSERT_TRUE(t.WaitForText("PROGRAM")) << t.Capture();
  t.SendText("100");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor(10, 25, "PAUSE TO CHANGE PAPER ?  (Y/N)")) << t.Capture();
  t.SendKeys("n");
  ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
  t.SendKeys("9");
  EXPECT_EQ(t.WaitExit(), 0);

  const std::string out = ReadHostFile(paper);
  EXPECT_NE(out.find("PROGRAM NUMBER : 0100\r\n"), std::string::npos) << out;
  const std::string body = out.substr(out.find("\r\n\r\n") + 4);
  EXPECT_EQ(body.substr(0, body.find("\r\n") + 2), " 1   N10 G91 G01 X1.0 F10.\r\n") << out;
  EXPECT_EQ(out.back(), '\f');
}

}  // namespace
}  // namespace ncw::test
