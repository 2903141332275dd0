// What stands on the disk where a program or CONTENTS should be, but is no
// regular file to read (a FIFO without a writer, a symbolic link), never
// holds a program up: kelm reports it and comes back to its menu, and torval
// answers the machine that asked and goes on scanning.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/rig.h"
#include "support/tmux.h"
#include "torval_run.h"

namespace ncw::test {
namespace {

std::string Kelm() { return std::string("exec ") + NCW_BIN_DIR + "/kelm"; }

TEST(NotRegularFiles, KelmOnAFifoContentsComesBackToItsMenu) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir disk;
  ASSERT_EQ(mkfifo((disk / "CONTENTS").c_str(), 0644), 0);
  TmuxSession t(Kelm(), disk.path().string());
  ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
  t.SendKeys("2");
  ASSERT_TRUE(t.WaitFor(10, 28, "`CONTENTS' FILE NOT FOUND")) << t.Capture();
  ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
  t.SendKeys("9");
  EXPECT_EQ(t.WaitExit(), 0);
}

TEST(NotRegularFiles, KelmOnAFifoProgramComesBackToItsMenu) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir disk;
  WriteHostFile(disk / "CONTENTS", "\"0030\",\"PIPE\",10\r\n");
  ASSERT_EQ(mkfifo((disk / "PROG0030").c_str(), 0644), 0);
  TmuxSession t(Kelm(), disk.path().string());
  ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
  // Printing: the file cannot be opened, the browser comes again, ESC.
  t.SendKeys("2");
  ASSERT_TRUE(t.WaitForText("ENTER NUMBER OR NAME")) << t.Capture();
  t.SendText("30");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor(21, 33, "TRY THAT AGAIN")) << t.Capture();
  ASSERT_TRUE(t.WaitForText("ENTER NUMBER OR NAME")) << t.Capture();
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
  // Editing: no program to load, a new one is started; F10 leaves it.
  t.SendKeys("1");
  ASSERT_TRUE(t.WaitForText("ENTER NUMBER OR NAME")) << t.Capture();
  t.SendText("30");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor(8, 35, "NEW PROGRAM")) << t.Capture();
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor(20, 30, "BLOCKS")) << t.Capture();
  t.SendKeys("F10");
  ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
  t.SendKeys("9");
  EXPECT_EQ(t.WaitExit(), 0);
}

// Two requests within a minute for programs that cannot be read (a symbolic
// link, a FIFO) are answered "not found", which is the machine's problem and
// no fatal error of the host: a third request is served.
TEST(NotRegularFiles, TorvalAnswersNotFoundTwiceWithinAMinuteAndScansOn) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TorvalOnPortsim run;
  run.Start("COM1:9600\r\nP\r\nACTIVITY\r\n9600\r\n0\r\n\r\n\r\n\r\n", {"CONTENTS", "PROG0012"});
  if (HasFatalFailure()) return;
  fs::create_symlink(run.disk / "PROG0012", run.disk / "PROG0042");
  ASSERT_EQ(mkfifo((run.disk / "PROG0043").c_str(), 0644), 0);
  run.Machines("1 T0042\n");
  const fs::path got = run.Received(1);
  auto received = [&](const std::string& text) {
    return Eventually([&] { return Stripped(Text(got)).find(text) != std::string::npos; }, 60000);
  };
  // The next request goes once the whole answer is in, its last end of block
  // too: what the machine sends while the host still sends is read by the
  // host's flow check as flow control.
  ASSERT_TRUE(received("(PROGRAM 0042 NOT FOUND)\r\n%\r\n")) << run.t->Capture() << Text(run.disk / "ACTIVITY");
  run.Machines("1 T0043\n");
  ASSERT_TRUE(received("(PROGRAM 0043 NOT FOUND)\r\n%\r\n")) << run.t->Capture() << Text(run.disk / "ACTIVITY");
  run.Machines("1 T0012\n");
  ASSERT_TRUE(received("N240 M30\r\n%\r\n")) << run.t->Capture() << Text(run.disk / "ACTIVITY");
  // The entry is written once the machine has the whole program.
  EXPECT_TRUE(Eventually(
      [&] { return Text(run.disk / "ACTIVITY").find("Port 1:Program 0012 transmitted") != std::string::npos; }, 20000));
  const std::string log = Text(run.disk / "ACTIVITY");
  EXPECT_EQ(log.find("error"), std::string::npos) << log;
  size_t notFound = 0;
  for (size_t at = log.find("File not found"); at != std::string::npos; at = log.find("File not found", at + 1))
    ++notFound;
  EXPECT_EQ(notFound, 2u) << log;
  EXPECT_NE(log.find("Port 1:Program 0012 transmitted"), std::string::npos) << log;
  ASSERT_TRUE(run.t->WaitFor(14, 18, "  TORVAL is now actively scanning for inputs", 20000)) << run.t->Capture();
  run.Exit();
}

// Two stores within a minute of a program whose place holds a directory are
// refused by the disk: the disk warning shows, the refusals are logged, and
// the next request is served.
TEST(NotRegularFiles, TorvalWarnsOfRefusedStoresAndScansOn) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TorvalOnPortsim run;
  run.Start("COM1:9600\r\nP\r\nACTIVITY\r\n9600\r\n0\r\n\r\n\r\n\r\n", {"CONTENTS", "PROG0012"});
  if (HasFatalFailure()) return;
  fs::create_directory(run.disk / "PROG0030");
  const std::string refused = "Port 1:Disk refused program 0030 - old one kept";
  auto logged = [&](size_t times) {
    return Eventually(
        [&] {
          const std::string log = Text(run.disk / "ACTIVITY");
          size_t n = 0;
          for (size_t at = log.find(refused); at != std::string::npos; at = log.find(refused, at + 1)) ++n;
          return n == times;
        },
        20000);
  };
  for (size_t store = 1; store <= 2; ++store) {
    run.Machines("1 R0030\n1 N10 G01 X1.\n1 %\n");
    ASSERT_TRUE(logged(store)) << run.t->Capture() << Text(run.disk / "ACTIVITY");
    ASSERT_TRUE(run.t->WaitForText("WARNING!  DRIVE  NOT READY or DISK FULL")) << run.t->Capture();
  }
  run.Machines("1 T0012\n");
  ASSERT_TRUE(
      Eventually([&] { return Stripped(Text(run.Received(1))).find("N240 M30\r\n%\r\n") != std::string::npos; }, 60000))
      << run.t->Capture() << Text(run.disk / "ACTIVITY");
  EXPECT_TRUE(fs::is_directory(run.disk / "PROG0030"));
  EXPECT_TRUE(Eventually(
      [&] { return Text(run.disk / "ACTIVITY").find("Port 1:Program 0012 transmitted") != std::string::npos; }, 20000));
  const std::string log = Text(run.disk / "ACTIVITY");
  EXPECT_EQ(log.find("error"), std::string::npos) << log;
  ASSERT_TRUE(run.t->WaitFor(14, 18, "  TORVAL is now actively scanning for inputs", 20000)) << run.t->Capture();
  run.Exit();
}

}  // namespace
}  // namespace ncw::test
