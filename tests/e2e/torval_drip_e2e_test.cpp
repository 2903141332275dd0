// torval drip-feeding portsim's drip machine at 38400 baud: a program of
// 2,200 blocks run from a small buffer, held with XOFF many times and once
// for longer than the 20 seconds an ordinary transmit allows; a start at a
// block with the words in force there; ESC at the host in the middle of a
// feed; another host of its own on the same PC serving its machines while
// one drip-feeds. The line keeps real time: the holds are the machine's own.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/rig.h"
#include "support/tmux.h"
#include "torval_run.h"

namespace ncw::test {
namespace {

// Port 1 at 38400 baud, ASCII even parity, the quoted format, logged to ACTIVITY.
constexpr const char* kDncData = "COM1:38400\r\nP\r\nACTIVITY\r\n38400\r\n0\r\n\r\n\r\n\r\n";
constexpr int kBlocks = 2200;

// Block n of the program: a tool change every 500 blocks, the modal words
// in its first blocks.
std::string Block(int n) {
  const std::string num = "N" + std::to_string(n);
  if (n == 1) return num + " G21 G17 G90 G54 T1 M6";
  if (n == 2) return num + " G0 X0 Y0 S1000 M3";
  if (n == 3) return num + " G1 Z-1 F200";
  if (n % 500 == 0) return num + " G55 T" + std::to_string(n / 500 + 1) + " M6";
  return num + " X" + std::to_string(n) + " Y" + std::to_string(n % 97);
}

// The blocks from..to as the machine receives them.
std::string Blocks(int from, int to) {
  std::string out;
  for (int n = from; n <= to; ++n) out += Block(n) + "\r\n";
  return out;
}

// The program on the data disk in the quoted format.
void WriteProgram(const fs::path& disk) {
  std::string file = "\": 0077\"\r\n";
  for (int n = 1; n <= kBlocks; ++n) file += "\"" + Block(n) + "\"\r\n";
  WriteHostFile(disk / "PROG0077", file);
}

std::string WaitForLog(TorvalOnPortsim& run, const std::string& line, int64_t ms) {
  const fs::path log = run.disk / "ACTIVITY";
  EXPECT_TRUE(Eventually([&] { return Text(log).find(line) != std::string::npos; }, ms)) << line << "\n"
                                                                                         << run.t->Capture() << "\n"
                                                                                         << Text(log);
  return Text(log);
}

TEST(TorvalDripFeed, AWholeProgramThroughManyHoldsAndOneLongerThanTwentySeconds) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TorvalOnPortsim run;
  run.Start(kDncData, {"CONTENTS"}, {"--drip", "1:buffer=2048,high=1536,low=512,rate=250,stop=1500:25000"});
  if (HasFatalFailure()) return;
  WriteProgram(run.disk.path());
  run.Machines("1 *77\n");
  // The long stop: the machine holds the line for about 25 seconds; the
  // detection screen says so meanwhile.
  EXPECT_TRUE(run.t->WaitForText("HELD 0:2", 60000)) << run.t->Capture();
  const std::string log = WaitForLog(run, "Port 1:Program 0077 transmitted", 120000);
  EXPECT_NE(log.find("Port 1:Request for drip feed 0077"), std::string::npos) << log;
  EXPECT_EQ(log.find("won't accept data"), std::string::npos) << log;
  EXPECT_EQ(Stripped(Text(run.Received(1))), "\r\n" + Blocks(1, kBlocks) + "%\r\n");
  run.Exit();
}

TEST(TorvalDripFeed, AStartAtABlockAndEscapeAtTheHost) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TorvalOnPortsim run;
  run.Start(kDncData, {"CONTENTS"}, {"--drip", "1:buffer=2048,high=1536,low=512,rate=250"});
  if (HasFatalFailure()) return;
  WriteProgram(run.disk.path());

  // From N1400, with the offset, units, plane, distance, tool, motion, S and F
  // in force there.
  run.Machines("1 *77 N1400 M\n");
  WaitForLog(run, "Port 1:Program 0077 transmitted", 120000);
  const std::string restart = "\r\n%\r\nG21 G17 G90 G55\r\nT3\r\nG1 S1000 F200\r\n" + Blocks(1400, kBlocks) + "%\r\n";
  ASSERT_EQ(Stripped(Text(run.Received(1))), restart);
  ASSERT_TRUE(run.t->WaitFor(14, 18, "  TORVAL is now actively scanning for inputs", 20000)) << run.t->Capture();

  // A whole feed, ended with ESC a few seconds in.
  run.Machines("1 *77\n");
  ASSERT_TRUE(Eventually([&] { return Text(run.Received(1)).size() > restart.size() + 8000; }, 60000))
      << run.t->Capture();
  run.t->SendKeys("Escape");
  const std::string log = WaitForLog(run, "Port 1:Drip feed 0077 ended at host - last block N", 30000);
  const std::string head = "ended at host - last block N";
  const int last = std::stoi(log.substr(log.find(head) + head.size()));
  ASSERT_GT(last, 100);
  ASSERT_LT(last, kBlocks);
  const std::string fed = Stripped(Text(run.Received(1))).substr(restart.size());
  const std::string whole = "\r\n" + Blocks(1, last);
  EXPECT_EQ(fed.substr(0, whole.size()), whole);
  EXPECT_LT(fed.size(), whole.size() + Block(last + 1).size() + 2);
  EXPECT_EQ(log.find("Program 0077 transmitted", log.find(head)), std::string::npos) << log;
  ASSERT_TRUE(run.t->WaitFor(14, 18, "  TORVAL is now actively scanning for inputs", 20000)) << run.t->Capture();
  run.Exit();
}

// Two torval hosts on one PC, each with a directory and a line of its own:
// while one drip-feeds a machine that holds the line, the other serves its
// machines as ever.
TEST(TorvalDripFeed, AHostOfItsOwnServesItsMachinesWhileAnotherDripFeeds) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TorvalOnPortsim drip, other;
  drip.Start(kDncData, {"CONTENTS"}, {"--drip", "1:buffer=2048,high=1536,low=512,rate=250,stop=300:15000"});
  if (HasFatalFailure()) return;
  WriteProgram(drip.disk.path());
  other.Start(kDncData, {"CONTENTS", "PROG0012"});
  if (HasFatalFailure()) return;

  drip.Machines("1 *77\n");
  // The feeding host is held by its machine: the other is asked meanwhile.
  ASSERT_TRUE(drip.t->WaitForText("HELD 0:03", 60000)) << drip.t->Capture();
  other.Machines("1 T0012\n");
  const std::string served = WaitForLog(other, "Port 1:Program 0012 transmitted", 60000);
  EXPECT_EQ(Text(drip.disk / "ACTIVITY").find("Program 0077 transmitted"), std::string::npos)
      << "the feed was still under way when the other host served its machine";
  EXPECT_NE(Stripped(Text(other.Received(1))).find("N10"), std::string::npos) << Text(other.Received(1));
  WaitForLog(drip, "Port 1:Program 0077 transmitted", 120000);
  EXPECT_EQ(Stripped(Text(drip.Received(1))), "\r\n" + Blocks(1, kBlocks) + "%\r\n");
  other.Exit();
  drip.Exit();
}

}  // namespace
}  // namespace ncw::test
