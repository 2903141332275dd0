// torval in a real terminal with the port-controller simulator on its line:
// two machines each ask for a program and store one of their own; what they
// received, the stored programs, CONTENTS and the activity log are checked;
// then terminal mode to one machine and back to scanning.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "serial_peer.h"
#include "support/rig.h"
#include "support/tmux.h"
#include "tcp_server.h"
#include "torval_run.h"

namespace ncw::test {
namespace {

// Ports 1 and 2 at 9600 baud in ASCII with even parity, stored in the
// quoted format, logged to ACTIVITY.
constexpr const char* kDncData = "COM1:9600\r\nP\r\nACTIVITY\r\n9600\r\n0\r\n\r\n\r\n\r\n9600\r\n0\r\n\r\n\r\n\r\n";

TEST(TorvalWithMachines, TwoMachinesAskForProgramsAndStoreTheirOwn) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TorvalOnPortsim run;
  run.Start(kDncData, {"CONTENTS", "PROG0012", "PROG0020"});
  if (HasFatalFailure()) return;
  TmuxSession& t = *run.t;
  const TempDir& disk = run.disk;
  auto machine = [&](const std::string& lines) { run.Machines(lines); };
  const fs::path out = run.out;

  // Each machine asks for a program.
  machine("1 T0012\n2 T0020\n");
  const fs::path got1 = out / "machine1.out", got2 = out / "machine2.out";
  ASSERT_TRUE(Eventually(
      [&] {
        return Stripped(Text(got1)).find("%\r\n") != std::string::npos &&
               Stripped(Text(got2)).find("%\r\n") != std::string::npos;
      },
      60000))
      << t.Capture() << "\n"
      << Text(disk / "ACTIVITY");
  // Without the header line, every block of the stored program, then %.
  const std::string first = Stripped(Text(got1));
  EXPECT_EQ(first.find("0012 (FLANGE"), std::string::npos) << first;
  EXPECT_NE(first.find("\r\nN10 G90 G20 G40 G80\r\n"), std::string::npos) << first;
  EXPECT_NE(first.find("N240 M30\r\n%\r\n"), std::string::npos) << first;
  EXPECT_NE(Stripped(Text(got2)).find("N140 M30\r\n%\r\n"), std::string::npos);
  // Even parity on the line: "N" (0x4E, four bits) stays, "1" (0x31, three bits) gets bit 7.
  EXPECT_NE(Text(got1).find("N\xb1"
                            "0"),
            std::string::npos);

  // Each machine stores a program of its own.
  machine("1 R0201\n1 N10 G00 X1.\n1 N20 M30\n1 %\n");
  machine("2 R0202\n2 N10 G01 Z-1. F5.\n2 %\n");
  ASSERT_TRUE(Eventually(
      [&] {
        return Text(disk / "ACTIVITY").find("Program 0202 received") != std::string::npos &&
               Text(disk / "ACTIVITY").find("Program 0201 received") != std::string::npos;
      },
      60000))
      << t.Capture() << "\n"
      << Text(disk / "ACTIVITY");
  EXPECT_EQ(Text(disk / "PROG0201"), "\": 0201\"\r\n\"N10 G00 X1.\"\r\n\"N20 M30\"\r\n");
  EXPECT_EQ(Text(disk / "PROG0202"), "\": 0202\"\r\n\"N10 G01 Z-1. F5.\"\r\n");
  const std::string contents = Text(disk / "CONTENTS");
  EXPECT_NE(contents.find("\"0201\",\"\","), std::string::npos) << contents;
  EXPECT_NE(contents.find("\"0202\",\"\","), std::string::npos) << contents;
  EXPECT_NE(contents.find("\"0012\",\"FLANGE OP 10\",556"), std::string::npos) << contents;
  const std::string log = Text(disk / "ACTIVITY");
  for (const char* line :
       {"Port 1:Request for file 0012", "Port 1:Program 0012 transmitted\r\n", "Port 2:Request for file 0020",
        "Port 2:Program 0020 transmitted\r\n", "Port 1:Request to store 0201", "Port 1:Program 0201 received\r\n",
        "Port 2:Request to store 0202", "Port 2:Program 0202 received\r\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

  // Terminal mode (once the last request is done: F9 is not taken while a
  // request is served): F2 picks machine 2, typing reaches it, what it
  // answers shows.
  ASSERT_TRUE(t.WaitFor(14, 18, "  TORVAL is now actively scanning for inputs", 20000)) << t.Capture();
  t.SendKeys("F9");
  ASSERT_TRUE(t.WaitForText("Scanning halted - You are now in direct terminal mode")) << t.Capture();
  t.SendKeys("F2");
  ASSERT_TRUE(t.WaitFor(1, 78, " 2")) << t.Capture();
  t.SendText("HI");
  ASSERT_TRUE(Eventually([&] { return Stripped(Text(got2)).find("HI") != std::string::npos; }, 5000)) << Text(got2);
  machine("2 READY\n");
  EXPECT_TRUE(t.WaitForText("READY")) << t.Capture();
  t.SendKeys("F9");
  ASSERT_TRUE(t.WaitFor(14, 18, "  TORVAL is now actively scanning for inputs", 20000)) << t.Capture();
  run.Exit();
}

// A machine that says XOFF in the middle of a program and never XON: after
// the 20-second time-out the host gives the transfer up, logs it, and goes
// on serving the other machines.
TEST(TorvalWithMachines, AMachineThatHoldsTheLineIsGivenUp) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TorvalOnPortsim run;
  run.Start(kDncData, {"CONTENTS", "PROG0012"}, {"--xoff", "1:after=60,for=600000"});
  if (HasFatalFailure()) return;
  run.Machines("1 T0012\n");
  const fs::path log = run.disk / "ACTIVITY";
  ASSERT_TRUE(
      Eventually([&] { return Text(log).find("Port 1:External device won't accept data") != std::string::npos; },
                 60000))
      << run.t->Capture() << "\n"
      << Text(log);
  EXPECT_EQ(Text(log).find("Program 0012 transmitted"), std::string::npos) << Text(log);
  // Far less than the program left before the time-out.
  EXPECT_LT(Text(run.Received(1)).size(), 200u);
  run.Machines("2 S\n");
  EXPECT_TRUE(Eventually([&] { return Text(log).find("Port 2:Beginning of cycle :  ") != std::string::npos; }, 30000))
      << run.t->Capture() << "\n"
      << Text(log);
  ASSERT_TRUE(run.t->WaitFor(14, 18, "  TORVAL is now actively scanning for inputs", 20000)) << run.t->Capture();
  run.Exit();
}

// The controller's line pulled out and put back at the same path, while the
// host scans and in the middle of a program it sends: the host says and logs
// that the line is lost, keeps its keys (F9 and back), opens the line again
// once it is there, logs that, and serves the next request on it.
TEST(TorvalWithMachines, AControllerLineThatGoesAwayComesBack) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  for (const bool midTransfer : {false, true}) {
    SCOPED_TRACE(midTransfer ? "in the middle of a program" : "while scanning");
    TorvalOnPortsim run;
    // Mid-transfer: machine 1 stops the program with XOFF after 60 bytes and
    // holds it there while the line goes.
    run.Start(kDncData, {"CONTENTS", "PROG0012", "PROG0020"},
              midTransfer ? std::vector<std::string>{"--xoff", "1:after=60,for=600000"} : std::vector<std::string>{});
    if (HasFatalFailure()) return;
    TmuxSession& t = *run.t;
    const fs::path log = run.disk / "ACTIVITY";
    if (midTransfer) {
      run.Machines("1 T0012\n");
      ASSERT_TRUE(Eventually([&] { return Text(run.Received(1)).size() >= 60; }, 30000)) << t.Capture();
    }
    run.PullLine();
    ASSERT_TRUE(t.WaitForText("Controller line lost - waiting for it to come back", 30000)) << t.Capture();
    ASSERT_TRUE(Eventually([&] { return Text(log).find("Controller line lost") != std::string::npos; }, 10000))
        << Text(log);
    // The keys work while it waits: terminal mode and back.
    t.SendKeys("F9");
    ASSERT_TRUE(t.WaitForText("Scanning halted - You are now in direct terminal mode")) << t.Capture();
    t.SendKeys("F9");
    ASSERT_TRUE(t.WaitForText("Controller line lost - waiting for it to come back", 30000)) << t.Capture();
    run.PlugLine();
    ASSERT_TRUE(Eventually([&] { return Text(log).find("Controller line back") != std::string::npos; }, 30000))
        << t.Capture() << "\n"
        << Text(log);
    ASSERT_TRUE(t.WaitFor(14, 18, "  TORVAL is now actively scanning for inputs", 30000)) << t.Capture();
    run.Machines("2 T0020\n");
    ASSERT_TRUE(
        Eventually([&] { return Text(log).find("Port 2:Program 0020 transmitted") != std::string::npos; }, 60000))
        << t.Capture() << "\n"
        << Text(log);
    EXPECT_NE(Stripped(Text(run.Received(2))).find("N140 M30\r\n%\r\n"), std::string::npos);
    const std::string text = Text(log);
    EXPECT_EQ(text.find("DNC system error"), std::string::npos) << text;
    EXPECT_EQ(text.find("Controller line lost", text.find("Controller line lost") + 1), std::string::npos) << text;
    EXPECT_EQ(text.find("Program 0012 transmitted"), std::string::npos) << text;
    ASSERT_TRUE(t.WaitFor(14, 18, "  TORVAL is now actively scanning for inputs", 20000)) << t.Capture();
    run.Exit();
  }
}

// The controller behind a device server on the network (socat in raw TCP
// before portsim's line) that starts again: the connection closes, the host
// waits for the line, connects again once the device server listens, and
// serves the next request.
TEST(TorvalWithMachines, ADeviceServerThatStartsAgainIsConnectedAgain) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  if (!SocatAvailable()) GTEST_SKIP() << "socat is not installed";
  TorvalOnPortsim run;
  const int port = FreePort();
  std::unique_ptr<DeviceServer> server;
  auto serve = [&] {
    server = std::make_unique<DeviceServer>(port, false, "FILE:" + run.link.string() + ",raw,echo=0", false);
  };
  run.hostLine = [&] {
    serve();
    return "tcp://127.0.0.1:" + std::to_string(port);
  };
  run.Start(kDncData, {"CONTENTS", "PROG0012", "PROG0020"});
  if (HasFatalFailure()) return;  // the host is connected: the server listens no more
  TmuxSession& t = *run.t;
  const fs::path log = run.disk / "ACTIVITY";
  server.reset();
  ASSERT_TRUE(t.WaitForText("Controller line lost - waiting for it to come back", 30000)) << t.Capture();
  serve();
  ASSERT_TRUE(server->Ready());
  ASSERT_TRUE(Eventually([&] { return Text(log).find("Controller line back") != std::string::npos; }, 30000))
      << t.Capture() << "\n"
      << Text(log);
  ASSERT_TRUE(t.WaitFor(14, 18, "  TORVAL is now actively scanning for inputs", 30000)) << t.Capture();
  run.Machines("2 T0020\n");
  ASSERT_TRUE(Eventually([&] { return Text(log).find("Port 2:Program 0020 transmitted") != std::string::npos; }, 60000))
      << t.Capture() << "\n"
      << Text(log);
  EXPECT_EQ(Text(log).find("DNC system error"), std::string::npos) << Text(log);
  run.Exit();
}

// Machine 1 stores a program and sends its tape with no end, far more than
// the host takes, all at once: the host gives the store up and goes on to
// port 2 while machine 1 still sends. What of the tape was on its way at the
// switch is machine 1's: port 2 gets no "Finish of cycle" of machine 1's F
// words, and its own request is served.
TEST(TorvalWithMachines, BytesOnTheirWayAtAPortSwitchAreNeverAnotherPortsRequest) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TorvalOnPortsim run;
  const fs::path script = run.sim / "tape.txt";
  {
    // 4.4 MB with no %, a hundred blocks every millisecond from the request on.
    std::string tape = "@6000 R0600\n";
    for (int i = 0; i < 2600; ++i) {
      tape += "@1\n";
      for (int j = 0; j < 100; ++j) tape += "N10 G01 X1. F5.\n";
    }
    WriteHostFile(script, tape);
  }
  run.Start(kDncData, {"CONTENTS", "PROG0012"}, {"--machine", "1:" + script.string()});
  if (HasFatalFailure()) return;
  const fs::path log = run.disk / "ACTIVITY";
  ASSERT_TRUE(Eventually([&] { return Text(log).find("Port 1:Request to store 0600") != std::string::npos; }, 30000))
      << run.t->Capture() << "\n"
      << Text(log);
  run.Machines("2 T0012\n");
  ASSERT_TRUE(
      Eventually([&] { return Text(log).find("Port 2:Program 0012 transmitted") != std::string::npos; }, 120000))
      << run.t->Capture() << "\n"
      << Text(log);
  const std::string text = Text(log);
  EXPECT_NE(text.find("Port 1:Program 0600 too large - not stored"), std::string::npos) << text;
  EXPECT_EQ(text.find("Port 2:Finish of cycle"), std::string::npos) << text;
  EXPECT_EQ(text.find("Port 2:Line without end of block"), std::string::npos) << text;
  EXPECT_NE(Stripped(Text(run.Received(2))).find("N240 M30\r\n%\r\n"), std::string::npos);
  ASSERT_TRUE(run.t->WaitFor(14, 18, "  TORVAL is now actively scanning for inputs", 30000)) << run.t->Capture();
  run.Exit();
}

}  // namespace
}  // namespace ncw::test
