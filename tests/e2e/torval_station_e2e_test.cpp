// torval's editor side in a real terminal with the port-controller simulator
// on its line: a program punched to a machine through the controller, and the
// same program asked for by that machine once scanning goes on.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/rig.h"
#include "support/tmux.h"
#include "torval_run.h"

namespace ncw::test {
namespace {

// Ports 1-3 at 9600 baud in ASCII with even parity, stored in the quoted
// format, logged to ACTIVITY.
constexpr const char* kDncData =
    "COM1:9600\r\nP\r\nACTIVITY\r\n9600\r\n0\r\n\r\n\r\n\r\n9600\r\n0\r\n\r\n\r\n\r\n"
    "9600\r\n0\r\n\r\n\r\n\r\n";

// The blocks of a program as they reached a machine: from its first block
// to the line end before the end of record.
std::string Blocks(const std::string& received, size_t from = 0) {
  const size_t start = received.find("N10 G90", from);
  if (start == std::string::npos) return {};
  const size_t end = received.find("N240 M30\r\n", start);
  if (end == std::string::npos) return {};
  return received.substr(start, end + 10 - start);
}

// From the editor menu: entry `entry` (3 punch, 4 load), code 1, program
// `number`; for a load over a stored program, Y to replace it.
void ChooseCodeAndProgram(TmuxSession& t, const char* entry, const char* number, bool replace = false) {
  t.SendKeys(entry);
  ASSERT_TRUE(t.WaitFor(4, 29, "TAPE CODES AVAILABLE :")) << t.Capture();
  t.SendKeys("1");
  t.SendText(number);
  t.SendKeys("Enter");
  if (replace) {
    ASSERT_TRUE(t.WaitForText("IS ALREADY USED")) << t.Capture();
    t.SendText("Y");
  }
}

// The port screen: machine 3, F9.
void StartOnMachine3(TmuxSession& t) {
  ASSERT_TRUE(t.WaitFor(8, 21, "Press F1 thru F8 to select output port")) << t.Capture();
  t.SendKeys("F3");
  ASSERT_TRUE(t.WaitFor(1, 78, " 3")) << t.Capture();
  t.SendKeys("F9");
}

// F10 from scanning, punch program 0012 to machine 3 from the editor menu,
// F10 back to scanning; then machine 3 asks for the same program and gets
// the same blocks.
TEST(TorvalEditorSide, PunchToAMachineThenBackToScanning) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TorvalOnPortsim run;
  run.Start(kDncData, {"CONTENTS", "PROG0012"});
  if (HasFatalFailure()) return;
  TmuxSession& t = *run.t;
  const TempDir& disk = run.disk;
  const fs::path out = run.out;
  t.SendKeys("F10");
  ASSERT_TRUE(t.WaitFor(5, 33, "TORVAL  EDITOR")) << t.Capture();
  ChooseCodeAndProgram(t, "3", "0012");
  if (HasFatalFailure()) return;
  StartOnMachine3(t);
  if (HasFatalFailure()) return;
  const fs::path got = out / "machine3.out";
  ASSERT_TRUE(Eventually([&] { return !Blocks(Stripped(Text(got))).empty(); }, 60000)) << t.Capture();
  ASSERT_TRUE(t.WaitFor(5, 33, "TORVAL  EDITOR", 60000)) << t.Capture();
  const std::string punched = Stripped(Text(got));
  EXPECT_EQ(punched[0], '\x12') << "the leader begins with DC2";
  t.SendKeys("F10");
  ASSERT_TRUE(t.WaitFor(14, 18, "  TORVAL is now actively scanning for inputs", 30000)) << t.Capture();
  // The trailer's closing DC4, "punch off", reached the machine with the
  // host's next byte (no command letter).
  const std::string tape = Stripped(Text(got));
  ASSERT_GT(tape.size(), 181u);
  EXPECT_EQ(tape.substr(tape.size() - 181), std::string(180, '\0') + "\x14") << "the trailer's last NULs, then DC4";

  const size_t before = Stripped(Text(got)).size();
  run.Machines("3 T0012\n");
  ASSERT_TRUE(
      Eventually([&] { return Stripped(Text(got)).find("N240 M30\r\n%\r\n", before) != std::string::npos; }, 60000))
      << t.Capture() << "\n"
      << Text(disk / "ACTIVITY");
  const std::string sent = Stripped(Text(got));
  EXPECT_EQ(Blocks(sent, before), Blocks(punched));
  EXPECT_EQ(Blocks(punched).rfind("N10 G90 G20 G40 G80\r\n", 0), 0u);
  run.Exit();
}

// The flow from the editor: F10 from scanning, a new program typed in the
// editor and stored, punched to machine 3 from the output menu, F10 back to
// the menu and to scanning; then machine 3 asks for it and gets the same blocks.
TEST(TorvalEditorSide, EditStorePunchThenTheMachineAsksForIt) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TorvalOnPortsim run;
  run.Start(kDncData, {"CONTENTS", "PROG0012"});
  if (HasFatalFailure()) return;
  TmuxSession& t = *run.t;
  const TempDir& disk = run.disk;
  const fs::path out = run.out;
  t.SendKeys("F10");
  ASSERT_TRUE(t.WaitFor(5, 33, "TORVAL  EDITOR")) << t.Capture();
  t.SendKeys("1");
  ASSERT_TRUE(t.WaitForText("ENTER NUMBER OR NAME")) << t.Capture();
  t.SendText("0123");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitForText("ENTER PROGRAM NAME")) << t.Capture();
  t.SendText("TEST PART");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor(1, 9, ": 0123 (TEST PART)")) << t.Capture();
  for (const char* block : {"N10 G00 X1.", "N20 G01 X2. F10.", "N30 M30"}) {
    t.SendText(block);
    t.SendKeys("Enter");
  }
  ASSERT_TRUE(t.WaitFor(4, 9, "N30 M30")) << t.Capture();
  t.SendKeys("F9");
  ASSERT_TRUE(t.WaitFor(8, 35, "STORE ON DISK")) << t.Capture();
  t.SendKeys("1");
  ASSERT_TRUE(Eventually([&] { return fs::exists(disk / "PROG0123"); }, 10000)) << t.Capture();
  EXPECT_EQ(Text(disk / "PROG0123"),
            "\": 0123 (TEST PART)\"\r\n\"N10 G00 X1.\"\r\n\"N20 G01 X2. F10.\"\r\n\"N30 M30\"\r\n");
  ASSERT_TRUE(t.WaitFor(8, 35, "STORE ON DISK")) << t.Capture();
  t.SendKeys("3");
  ASSERT_TRUE(t.WaitFor(4, 29, "TAPE CODES AVAILABLE :")) << t.Capture();
  t.SendKeys("1");
  ASSERT_TRUE(t.WaitFor(8, 21, "Press F1 thru F8 to select output port")) << t.Capture();
  t.SendKeys("F3");
  ASSERT_TRUE(t.WaitFor(1, 78, " 3")) << t.Capture();
  t.SendKeys("F9");
  const fs::path got = out / "machine3.out";
  const std::string kBlocks = "N10 G00 X1.\r\nN20 G01 X2. F10.\r\nN30 M30\r\n";
  ASSERT_TRUE(Eventually([&] { return Stripped(Text(got)).find(kBlocks) != std::string::npos; }, 30000)) << t.Capture();
  ASSERT_TRUE(t.WaitFor(8, 35, "STORE ON DISK", 30000)) << t.Capture();  // back in the output menu
  const size_t before = Text(got).size();
  t.SendKeys("F10");
  ASSERT_TRUE(t.WaitFor(5, 33, "TORVAL  EDITOR")) << t.Capture();
  t.SendKeys("F10");
  ASSERT_TRUE(t.WaitFor(14, 18, "  TORVAL is now actively scanning for inputs", 30000)) << t.Capture();

  run.Machines("3 T0123\n");
  ASSERT_TRUE(
      Eventually([&] { return Stripped(Text(got)).find(kBlocks + "%\r\n", before) != std::string::npos; }, 60000))
      << t.Capture() << "\n"
      << Text(disk / "ACTIVITY");
  run.Exit();
}

// Two loads from machine 3 in a row, each tape laid out "%", blocks, "%":
// the first load takes its tape's last end of block whole, so the second
// skips its leader as it should and stores its own blocks.
TEST(TorvalEditorSide, TwoLoadsInARowEachStoreTheirTape) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TorvalOnPortsim run;
  run.Start(kDncData, {"CONTENTS", "PROG0012"});
  if (HasFatalFailure()) return;
  TmuxSession& t = *run.t;
  t.SendKeys("F10");
  ASSERT_TRUE(t.WaitFor(5, 33, "TORVAL  EDITOR")) << t.Capture();
  for (const char* block : {"N10 X1", "N10 Y2"}) {
    ChooseCodeAndProgram(t, "4", "0012", true);
    if (HasFatalFailure()) return;
    StartOnMachine3(t);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(t.WaitFor(20, 32, "WAITING FOR DATA")) << t.Capture();
    run.Machines(std::string("3 %\n3 ") + block + "\n3 %\n");
    ASSERT_TRUE(t.WaitFor(5, 33, "TORVAL  EDITOR", 20000)) << t.Capture();
    const std::string stored = Text(run.disk / "PROG0012");
    EXPECT_NE(stored.find(std::string("\"") + block + "\"\r\n"), std::string::npos) << stored;
    EXPECT_EQ(std::count(stored.begin(), stored.end(), '\n'), 2) << stored;  // the header and the block
  }
  t.SendKeys("F10");
  ASSERT_TRUE(t.WaitFor(14, 18, "  TORVAL is now actively scanning for inputs", 30000)) << t.Capture();
  run.Exit();
}

}  // namespace
}  // namespace ncw::test
