// torval on the port-controller simulator as machines really send: tapes that
// begin with "%", programs whose first line names a letter of a request, an
// EIA machine whose digit 3 is the byte of XOFF, a line that never ends, and
// machines that ask again at once.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/rig.h"
#include "support/tmux.h"
#include "torval_run.h"

namespace ncw::test {
namespace {

// Counts the places `what` stands in `text`.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A port record of DNCDATA: baud, tape code, drives, data markers.
std::string Port(const std::string& code, const std::string& markers = "") {
  return "9600\r\n" + code + "\r\n\r\n\r\n" + markers + "\r\n";
}
std::string DncData(const std::string& ports) { return "COM1:9600\r\nP\r\nACTIVITY\r\n" + ports; }

// Machine 1 stores a tape laid out the usual way, "%" first; then a tape
// with no block at all, which keeps what is stored. Machine 2 sends a
// program of its own whose first line names a part: its comment holds T, R
// and P. Neither program's lines are served as requests.
TEST(TorvalOnRealLines, TapesThatBeginWithPercentAndProgramsSentUnasked) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TorvalOnPortsim run;
  run.Start(DncData(Port("0") + Port("0", "O")), {"CONTENTS", "PROG0012", "PROG0020"});
  if (HasFatalFailure()) return;
  const fs::path log = run.disk / "ACTIVITY";
  run.Machines("1 R0020\n1 %\n1 N10 T0012 M06\n1 N20 S1200 M03\n1 N30 M30\n1 %\n");
  run.Machines("2 O0061 (UNSOLICITED PART)\n2 N10 G00 X1.\n2 N20 M30%\n");
  ASSERT_TRUE(Eventually(
      [&] {
        return Text(log).find("Port 1:Program 0020 received") != std::string::npos &&
               Text(log).find("Port 2:Program 0061 received") != std::string::npos;
      },
      20000))
      << run.t->Capture() << "\n"
      << Text(log);
  const std::string stored = "\": 0020\"\r\n\"N10 T0012 M06\"\r\n\"N20 S1200 M03\"\r\n\"N30 M30\"\r\n";
  EXPECT_EQ(Text(run.disk / "PROG0020"), stored);
  EXPECT_EQ(Text(run.disk / "PROG0061"),
            "\": 0061\"\r\n\"O0061 (UNSOLICITED PART)\"\r\n\"N10 G00 X1.\"\r\n\"N20 M30\"\r\n");
  // The machine sends no name: the record keeps the office's.
  EXPECT_NE(Text(run.disk / "CONTENTS").find("\"0020\",\"SHAFT TURN\",36"), std::string::npos)
      << Text(run.disk / "CONTENTS");

  run.Machines("1 R0020\n1 %\n1 %\n");
  ASSERT_TRUE(
      Eventually([&] { return Text(log).find("Port 1:No blocks received - program 0020 kept") != std::string::npos; },
                 20000))
      << run.t->Capture() << "\n"
      << Text(log);
  EXPECT_EQ(Text(run.disk / "PROG0020"), stored);
  const std::string all = Text(log);
  EXPECT_EQ(all.find("Request for file"), std::string::npos) << all;
  EXPECT_EQ(Text(run.Received(1)), "") << "no program went to machine 1";
  ASSERT_TRUE(run.t->WaitFor(14, 18, "  TORVAL is now actively scanning for inputs", 20000)) << run.t->Capture();

  // A report ended by CR LF: once it is served, the LF is not taken for new
  // data at the port's next turns.
  run.Machines("1 S\n");
  ASSERT_TRUE(Eventually([&] { return Text(log).find("Port 1:Beginning of cycle") != std::string::npos; }, 20000))
      << run.t->Capture() << "\n"
      << Text(log);
  const std::string detected = "TORVAL detected data coming in on port";
  ASSERT_TRUE(Eventually([&] { return run.t->Capture().find(detected) == std::string::npos; }, 20000))
      << run.t->Capture();
  EXPECT_FALSE(run.t->WaitForText(detected, 1500)) << run.t->Capture();
  run.Exit();
}

// An EIA machine (3 is byte 19 there, the byte of XOFF) asks for program
// 0003, stores one holding 3s, and reports a dimension with a 3.
TEST(TorvalOnRealLines, AnEiaMachineSendsTheDigit3) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TorvalOnPortsim run;
  run.Start(DncData(Port("3")), {"CONTENTS", "PROG0003"}, {"--code", "1:3"});
  if (HasFatalFailure()) return;
  const fs::path log = run.disk / "ACTIVITY";
  run.Machines("1 T0003\n");
  ASSERT_TRUE(Eventually([&] { return Text(log).find("Port 1:Program 0003 transmitted") != std::string::npos; }, 20000))
      << run.t->Capture() << "\n"
      << Text(log);
  run.Machines("1 R0033\n1 N30 M30\n1 %\n1 D12.3456\n");
  ASSERT_TRUE(Eventually([&] { return Text(log).find("Port 1:Probed dimension 12.3456") != std::string::npos; }, 20000))
      << run.t->Capture() << "\n"
      << Text(log);
  EXPECT_EQ(Text(run.disk / "PROG0033"), "\": 0033\"\r\n\"N30 M30\"\r\n");
  EXPECT_EQ(Text(log).find("NOT FOUND"), std::string::npos);
  run.Exit();
}

// Machine 1 sends a line far past any request, then asks three times in a
// row; machine 2 asks once. Machine 2 is served after machine 1's first
// request, the long line is logged once and every request is served.
TEST(TorvalOnRealLines, ALineWithoutEndAndAMachineThatAsksAgainStarveNoOne) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TorvalOnPortsim run;
  run.Start(DncData(Port("0") + Port("0")), {"CONTENTS", "PROG0012"});
  if (HasFatalFailure()) return;
  const fs::path log = run.disk / "ACTIVITY";
  run.Machines("1 " + std::string(10000, 'X') + "\n");
  ASSERT_TRUE(
      Eventually([&] { return Text(log).find("Port 1:Line without end of block") != std::string::npos; }, 20000))
      << run.t->Capture() << "\n"
      << Text(log);
  run.Machines("1 S\n1 S\n1 S\n2 F\n");
  ASSERT_TRUE(Eventually([&] { return Count(Text(log), "Port 1:Beginning of cycle") == 3; }, 20000))
      << run.t->Capture() << "\n"
      << Text(log);
  const std::string all = Text(log);
  const size_t second = all.find("Port 1:Beginning of cycle", all.find("Port 1:Beginning of cycle") + 1);
  EXPECT_LT(all.find("Port 2:Finish of cycle"), second) << all;
  EXPECT_EQ(Count(all, "Line without end of block"), 1u) << all;
  run.Machines("2 T0012\n");
  EXPECT_TRUE(
      Eventually([&] { return Stripped(Text(run.Received(2))).find("N240 M30\r\n%\r\n") != std::string::npos; }, 20000))
      << run.t->Capture() << "\n"
      << Text(log);
  run.Exit();
}

}  // namespace
}  // namespace ncw::test
