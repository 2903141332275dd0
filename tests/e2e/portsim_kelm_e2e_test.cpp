// kelm through portsim: a punch picked for machine port 3 with F3 reaches
// machine 3 only, and a load from machine 3 comes in after kelm's ready.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "portsim_run.h"
#include "support/rig.h"
#include "support/tmux.h"

namespace ncw::test {
namespace {

// From kelm's main menu choice (punch 3, load 4): ASCII without parity,
// machine port 3, 9600 baud, program 0012/0013.
void MenusToMachine3(TmuxSession& t, const char* choice, const char* number) {
  // Each wait checks that a screen has come up before its key goes in. A failed ASSERT returns
  // only from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
  ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
  t.SendKeys(choice);
  ASSERT_TRUE(t.WaitFor(4, 30, "TAPE CODES AVAILABLE :")) << t.Capture();
  t.SendKeys("3");
  ASSERT_TRUE(t.WaitFor(3, 30, "BAUD RATES AVAILABLE :")) << t.Capture();
  t.SendKeys("F3");
  // The baud menu's digit for 9600.
  t.SendKeys("7");
  ASSERT_TRUE(t.WaitForText("ENTER")) << t.Capture();
  t.SendText(number);
  t.SendKeys("Enter");
}

TEST(PortsimWithKelm, APunchForPort3ReachesMachine3Only) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  // `disk` is kelm's start directory with the programs; `dir` holds portsim's link, logs and
  // output.
  TempDir disk, dir;
  WriteHostFile(disk / "CONTENTS", "\"0012\",\"FLANGE\",16\r\n");
  WriteHostFile(disk / "PROG0012", "\": 0012 (FLANGE)\"\r\n\"N10 G00\"\r\n\"N20 M30\"\r\n");
  Portsim sim(dir.path(), {"--link", (dir / "com").string(), "--out", (dir / "out").string()});
  // NCW_COM1 names this link, so it has to exist before kelm opens its port.
  ASSERT_TRUE(WaitExists(dir / "com")) << ReadHostFile(dir / "stderr");
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string(),
                {"NCW_COM1=" + (dir / "com").string()});
  ASSERT_NO_FATAL_FAILURE(MenusToMachine3(t, "3", "12"));
  // The main menu comes back when the punch is over, so the output is read only after it.
  ASSERT_TRUE(t.WaitFor(7, 24, "1    GENERATE OR EDIT PROGRAMS", 20000)) << t.Capture();
  const std::string got = ReadHostFile(dir / "out" / "machine3.out");
  // The quotes around each block in PROG0012 are not sent: "N10 G00" in the file arrives as N10
  // G00 and CR LF.
  EXPECT_NE(got.find("N10 G00\r\nN20 M30\r\n"), std::string::npos) << got;
  // Not even an empty file may exist for another port.
  for (int p : {1, 2, 4, 5, 6, 7, 8}) EXPECT_FALSE(fs::exists(dir / "out" / ("machine" + std::to_string(p) + ".out")));
  t.SendKeys("9");
  EXPECT_EQ(t.WaitExit(), 0);
}

TEST(PortsimWithKelm, ALoadFromMachine3ComesInAfterKelmsReady) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir disk, dir;
  const fs::path typed = dir / "typed";
  ASSERT_EQ(mkfifo(typed.c_str(), 0600), 0);
  Portsim sim(dir.path(),
              {"--link", (dir / "com").string(), "--out", (dir / "out").string(), "--code", "3:2", "--interactive"},
              typed);
  // Opening a FIFO for writing blocks until a reader has it open, so portsim must be started
  // first. Its child opens the FIFO before it executes portsim, so waiting for the link ahead of
  // this open would time out.
  const int operatorFd = open(typed.c_str(), O_WRONLY);  // once portsim reads it
  ASSERT_GE(operatorFd, 0);
  ASSERT_TRUE(WaitExists(dir / "com")) << ReadHostFile(dir / "stderr");
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string(),
                {"NCW_COM1=" + (dir / "com").string()});
  ASSERT_NO_FATAL_FAILURE(MenusToMachine3(t, "4", "13"));
  ASSERT_TRUE(t.WaitFor(12, 19, "ENTER PROGRAM NAME")) << t.Capture();
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor(20, 32, "WAITING FOR DATA")) << t.Capture();
  // kelm has opened the transfer, said ready and sent its DC1 to machine 3.
  for (int i = 0; i < 100 && ReadHostFile(dir / "out" / "machine3.out").find('\x11') == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The leading 3 on each line is the machine's port and is not stored; the percent signs frame
  // the program.
  const std::string lines = "3 %\n3 N10 G00 X1\n3 N20 M30\n3 %\n";
  ASSERT_EQ(write(operatorFd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  ASSERT_TRUE(t.WaitFor(7, 24, "1    GENERATE OR EDIT PROGRAMS", 20000)) << t.Capture();
  const std::string stored = ReadHostFile(disk / "PROG0013");
  EXPECT_NE(stored.find("\"N10 G00 X1\"\r\n\"N20 M30\"\r\n"), std::string::npos) << stored;
  // Held open until the load is stored, since closing the only writer gives portsim end of file on
  // its input.
  close(operatorFd);
  t.SendKeys("9");
  EXPECT_EQ(t.WaitExit(), 0);
}

}  // namespace
}  // namespace ncw::test
