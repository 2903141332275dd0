// kelm prints from the sample disk to a printer file: a program written
// without a header line keeps its first block on paper. A printer command's
// messages never reach the screen, and a command that fails or cannot be
// started is a printer error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/rig.h"
#include "support/tmux.h"

namespace ncw::test {
namespace {

TEST(KelmPrint, ProgramWithoutAHeaderLinePrintsItsFirstBlock) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir disk;
  std::filesystem::copy(std::filesystem::path(NCW_SOURCE_DIR) / "sample" / "disk", disk.path());
  const std::filesystem::path paper = disk / "PAPER.PRN";
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string(), {"NCW_PRINTER=" + paper.string()});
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

// The printer is a command: what it says lands in LPT1.LOG in the start
// directory, never on the terminal, and its exit status decides whether the
// print was a printer error.
TEST(KelmPrint, APrinterCommandsMessagesStayOffTheScreen) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* command;  // after the "|"; JOB is the job's file
    bool fails;
    const char* said;  // in LPT1.LOG
  };
  const Case cases[] = {
      {"cat > JOB; echo Error - no default destination available. >&2", false, "no default destination"},
      {"cat > JOB; echo request id is lp-7; exit 1", true, "request id is lp-7"},
      {"no-such-print-command", true, "no-such-print-command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    TempDir disk, spool;
    std::filesystem::copy(std::filesystem::path(NCW_SOURCE_DIR) / "sample" / "disk", disk.path());
    std::string command = c.command;
    const std::string job = (spool / "job").string();
    if (size_t at = command.find("JOB"); at != std::string::npos) command.replace(at, 3, job);
    // The error screen stands for the error pause's full length.
    TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string(),
                  {"NCW_PRINTER=|" + command, "NCW_DELAY_SCALE=1"});
    const std::string terminal = (spool / "terminal").string();
    t.RecordOutput(terminal);
    ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
    t.SendKeys("2");
    ASSERT_TRUE(t.WaitForText("PROGRAM")) << t.Capture();
    t.SendText("3");
    t.SendKeys("Enter");
    ASSERT_TRUE(t.WaitFor(10, 25, "PAUSE TO CHANGE PAPER ?  (Y/N)")) << t.Capture();
    t.SendKeys("n");
    if (c.fails) {
      ASSERT_TRUE(t.WaitFor(10, 33, "PRINTER ERROR")) << t.Capture();
    }
    ASSERT_TRUE(t.WaitFor(7, 24, "1    GENERATE OR EDIT PROGRAMS")) << t.Capture();
    EXPECT_EQ(t.Capture().find(c.said), std::string::npos) << t.Capture();
    t.SendKeys("9");
    EXPECT_EQ(t.WaitExit(), 0);
    EXPECT_EQ(ReadHostFile(terminal).find(c.said), std::string::npos) << "the command's words reached the terminal";
    EXPECT_NE(ReadHostFile(disk / "LPT1.LOG").find(c.said), std::string::npos);
    if (command != c.command) {
      EXPECT_NE(ReadHostFile(job).find("PROGRAM NUMBER : 0003"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace ncw::test
