// A program file of 8 GB without a single line end (a sparse file: it takes
// no disk) is no program: kelm's editor, printing, check and plot refuse it
// with "PROGRAM TOO LARGE", and torval answers a machine's request for it as
// for a missing program and serves the next request. None of them reads
// more of it than the longest line a program may hold, so the peak memory
// of the process stays where it was before.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/rig.h"
#include "support/tmux.h"
#include "torval_run.h"

namespace ncw::test {
namespace {

constexpr std::uintmax_t kHugeBytes = 8ULL << 30;
// What the peak memory may grow by while a huge file is refused: room for
// the screens and the reading's few buffers, nowhere near the file.
constexpr long kGrowthKb = 16 * 1024;

// The peak resident memory of the process, from /proc/<pid>/status; -1 when unreadable.
long PeakKb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      long kb = -1;
      status >> kb;
      return kb;
    }
    status.ignore(1 << 12, '\n');
  }
  return -1;
}

void HugeProgram(const fs::path& dir) {
  { std::ofstream create(dir / "PROG0030"); }
  fs::resize_file(dir / "PROG0030", kHugeBytes);
  WriteHostFile(dir / "CONTENTS", "\"0030\",\"HUGE\",100\r\n");
}

// Program 30 chosen in the browser.
void Choose30(TmuxSession& t) {
  ASSERT_TRUE(t.WaitForText("0030")) << t.Capture();
  t.SendText("0030");
  t.SendKeys("Enter");
}

// The refusal stands on the screen for the length of its pause, which the
// test keeps at its full length so that a loaded machine still sees it; how
// soon it comes is measured by bench/huge_file.sh, and the memory below shows
// that the file was not read.
void Refused(TmuxSession& t) { ASSERT_TRUE(t.WaitFor(10, 32, "PROGRAM TOO LARGE")) << t.Capture(); }

TEST(HugeFile, KelmRefusesItInTheEditorPrintCheckAndPlot) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir disk;
  HugeProgram(disk.path());
  fs::copy_file(fs::path(NCW_SOURCE_DIR) / "sample/disk/MDF-VMC1", disk / "MDF-VMC1");
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string(),
                {"NCW_PRINTER=" + (disk / "PAPER.PRN").string(), "NCW_DELAY_SCALE=1"});
  ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
  const long before = PeakKb(t.Pid());
  ASSERT_GT(before, 0);
  auto menu = [&] { ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture(); };

  // The editor.
  t.SendKeys("1");
  Choose30(t);
  Refused(t);
  menu();
  EXPECT_LT(PeakKb(t.Pid()), before + kGrowthKb) << "editor";

  // Printing.
  t.SendKeys("2");
  Choose30(t);
  ASSERT_TRUE(t.WaitFor(10, 25, "PAUSE TO CHANGE PAPER ?  (Y/N)")) << t.Capture();
  t.SendKeys("n");
  Refused(t);
  menu();
  EXPECT_LT(PeakKb(t.Pid()), before + kGrowthKb) << "print";

  // The check.
  t.SendKeys("6");
  ASSERT_TRUE(t.WaitFor(21, 23, "ENTER 4-CHARACTER MACHINE FILE NAME")) << t.Capture();
  t.SendText("VMC1");
  t.SendKeys("Enter");
  Choose30(t);
  ASSERT_TRUE(t.WaitFor(10, 20, "OUTPUT ERROR MESSAGES TO PRINTER ? (Y/N)")) << t.Capture();
  t.SendKeys("N");
  Refused(t);
  menu();
  EXPECT_LT(PeakKb(t.Pid()), before + kGrowthKb) << "check";

  // The plot: its first block is the line too long.
  t.SendKeys("7");
  ASSERT_TRUE(t.WaitFor(21, 23, "ENTER 4-CHARACTER MACHINE FILE NAME")) << t.Capture();
  t.SendText("VMC1");
  t.SendKeys("Enter");
  Choose30(t);
  ASSERT_TRUE(t.WaitFor(4, 26, "PLANE SELECTION FOR PLOTTING")) << t.Capture();
  t.SendKeys("1");
  ASSERT_TRUE(t.WaitFor(10, 24, "OUTPUT TO RS-232 PLOTTER ? (Y/N)")) << t.Capture();
  t.SendKeys("n");
  Refused(t);
  menu();
  EXPECT_LT(PeakKb(t.Pid()), before + kGrowthKb) << "plot";

  t.SendKeys("9");
  EXPECT_EQ(t.WaitExit(), 0);
}

TEST(HugeFile, TorvalAnswersNotFoundAndServesTheNextRequest) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TorvalOnPortsim run;
  run.env = {"NCW_DELAY_SCALE=0.05"};
  run.Start("COM1:9600\r\nP\r\nACTIVITY\r\n9600\r\n0\r\n\r\n\r\n\r\n9600\r\n0\r\n\r\n\r\n\r\n", {"PROG0012"});
  if (HasFatalFailure()) return;
  HugeProgram(run.disk.path());
  WriteHostFile(run.disk / "CONTENTS", "\"0030\",\"HUGE\",100\r\n\"0012\",\"SAMPLE\",100\r\n");
  const long before = PeakKb(run.t->Pid());
  ASSERT_GT(before, 0);
  auto received = [&](int machine, const std::string& text, int ms) {
    return Eventually([&] { return Stripped(Text(run.Received(machine))).find(text) != std::string::npos; }, ms);
  };
  run.Machines("1 T0030\n");
  ASSERT_TRUE(received(1, "(PROGRAM 0030 NOT FOUND)\r\n%\r\n", 20000))
      << run.t->Capture() << Text(run.disk / "ACTIVITY");
  EXPECT_LT(PeakKb(run.t->Pid()), before + kGrowthKb);
  // The other port is served.
  run.Machines("2 T0012\n");
  ASSERT_TRUE(received(2, "N240 M30\r\n%\r\n", 60000)) << run.t->Capture() << Text(run.disk / "ACTIVITY");
  EXPECT_LT(PeakKb(run.t->Pid()), before + kGrowthKb);
  EXPECT_TRUE(
      Eventually([&] { return Text(run.disk / "ACTIVITY").find("Port 1:File not found") != std::string::npos; }, 20000))
      << Text(run.disk / "ACTIVITY");
  run.Exit();
}

}  // namespace
}  // namespace ncw::test
