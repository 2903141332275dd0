#include "dnc/drip.h"

#include <gtest/gtest.h>

#include "dnc/config.h"
#include "dnc/host_fixture.h"
#include "dnc/scan.h"

namespace ncw {
namespace {

using test::HostFixture;

constexpr int kPort = 3;
using Logs = std::vector<std::string>;

struct Host : test::LoggingHost {
  Host() : LoggingHost(kPort, false, 2) {}
};

constexpr std::string_view kProgram =
    "N10 G21 G17 G90 (ROUGH, T9 IS NOT A WORD)\r\n"
    "N20 G54 T3 M6\r\n"
    "N30 G0 X0 Y0 S1200 M3\r\n"
    "N40 G1 Z-5 F300\r\n"
    "N50 G55 T04 M6 ; T5\r\n"
    "N60 G91 X10 F250\r\n"
    "N70 G2 X0 Y10 I5\r\n"
    "N80 M30\r\n";

TEST(DripFeed, AStartAtABlockSendsWhatARestartNeedsFirst) {
  struct Case {
    std::string request;
    std::string sent;  // after the first end of block
  };
  const Case cases[] = {
      {"*12", std::string(kProgram) + "%\r\n"},
      {"*12 N70", "%\r\nN70 G2 X0 Y10 I5\r\nN80 M30\r\n%\r\n"},
      {"*12 N060 M",
       "%\r\nG21 G17 G90 G55\r\nT04\r\nG1 S1200 F300\r\nN60 G91 X10 F250\r\nN70 G2 X0 Y10 I5\r\n"
       "N80 M30\r\n%\r\n"},
      {"*12 N10 M", std::string("%\r\n") + std::string(kProgram) + "%\r\n"},
  };
  for (const Case& c : cases) {
    Host f;
    f.rig.File("PROG0012", std::string(kProgram));
    const std::optional<DripRequest> r = ParseDripRequest(c.request);
    ASSERT_TRUE(r) << c.request;
    EXPECT_EQ(DripFeed(f.h, *r, kPort).end, HostTransferEnd::Done) << c.request;
    EXPECT_EQ(f.line.SentBytes(), "\r\n" + c.sent) << c.request;
    EXPECT_EQ(f.LogTexts(), (Logs{"Port 3:Request for drip feed 0012", "Port 3:Program 0012 transmitted"}));
  }
}

TEST(DripFeed, ABlockOrProgramThatIsNotThereIsRefusedToTheMachine) {
  struct Case {
    std::string request, reply, log;
  };
  const Case cases[] = {
      {"*12 N65", "(BLOCK N65 NOT IN PROGRAM 0012)", "Port 3:Block N65 not in program 0012"},
      {"*13 N10", "(PROGRAM 0013 NOT FOUND)", "Port 3:File not found"},
  };
  for (const Case& c : cases) {
    Host f;
    f.rig.File("PROG0012", std::string(kProgram));
    EXPECT_EQ(DripFeed(f.h, *ParseDripRequest(c.request), kPort).end, HostTransferEnd::NotFound);
    EXPECT_EQ(f.line.SentBytes(), "\r\n" + c.reply + "\r\n%\r\n");
    EXPECT_EQ(f.LogTexts()[1], c.log);
  }
}

// A hold of an hour is the machine's to take: the feed goes on after it.
TEST(DripFeed, AHoldLastsAsLongAsTheMachineWants) {
  Host f;
  f.rig.File("PROG0012", std::string(kProgram));
  const int64_t start = f.rig.clock.Millis() + 100;  // before the program goes out
  f.line.IncomingAt(start, "\x13");
  f.line.IncomingAt(start + 3600 * 1000, "\x11");
  EXPECT_EQ(DripFeed(f.h, *ParseDripRequest("*12"), kPort).end, HostTransferEnd::Done);
  EXPECT_EQ(f.line.SentBytes(), "\r\n" + std::string(kProgram) + "%\r\n");
  EXPECT_GE(f.rig.clock.Millis(), start + 3600 * 1000);
}

// ESC at the host ends a held feed; the log names the last block sent,
// and every block up to it went out whole, the next one at most in part.
TEST(DripFeed, EscapeAtTheHostEndsTheFeedWithTheLastBlockLogged) {
  Host f;
  std::string program;
  for (int n = 1; n <= 2000; ++n) program += "N" + std::to_string(n) + " X" + std::to_string(n) + "\r\n";
  f.rig.File("PROG0012", program);
  f.line.IncomingAt(f.rig.clock.Millis() + 9000, "\x13");  // a few seconds into the program
  f.rig.keys.Timed(120000, Key{keys::kEsc});
  EXPECT_EQ(DripFeed(f.h, *ParseDripRequest("*12"), kPort).end, HostTransferEnd::Ended);
  const Logs logs = f.LogTexts();
  ASSERT_EQ(logs.size(), 2u);
  const std::string head = "Port 3:Drip feed 0012 ended at host - last block N";
  ASSERT_EQ(logs[1].substr(0, head.size()), head);
  const int last = std::stoi(logs[1].substr(head.size()));
  ASSERT_GT(last, 1);
  ASSERT_LT(last, 2000);
  std::string whole = "\r\n";
  for (int n = 1; n <= last; ++n) whole += "N" + std::to_string(n) + " X" + std::to_string(n) + "\r\n";
  const std::string next = "N" + std::to_string(last + 1) + " X" + std::to_string(last + 1) + "\r\n";
  const std::string sent = f.line.SentBytes();
  EXPECT_EQ(sent.substr(0, whole.size()), whole);
  EXPECT_LT(sent.size(), whole.size() + next.size());
  EXPECT_EQ(f.rig.Row(kDripRow).substr(0, 14), "DRIP FEED 0012");
}

// The scanning loop's dispatch: a T request of a drip-feed port and the
// drip-feed form of any port ride out a hold of a minute; a T request of
// another port is given up as ever.
TEST(DripFeed, WhichRequestsAreDripFeeds) {
  struct Case {
    bool dripPort;
    std::string request;
    std::vector<std::string> logs;
  };
  const Case cases[] = {
      {true, "T12", {"Port 3:Request for file 0012", "Port 3:Program 0012 transmitted"}},
      {false, "*12", {"Port 3:Request for drip feed 0012", "Port 3:Program 0012 transmitted"}},
      {false, "T12", {"Port 3:Request for file 0012", "Port 3:External device won't accept data"}},
  };
  for (const Case& c : cases) {
    Host f;
    f.rig.File("PROG0012", std::string(kProgram));
    f.h.config.Port(kPort).dripFeed = c.dripPort;
    f.line.IncomingAt(f.rig.clock.Millis() + 100, "\x13");
    f.line.IncomingAt(f.rig.clock.Millis() + 60000, "\x11");
    EXPECT_TRUE(DispatchRequest(f.h, c.request, kPort));
    EXPECT_EQ(f.LogTexts(), c.logs) << c.request;
  }
}

TEST(DripFeed, ThePortsOfTheDripFeedFile) {
  DncConfig config;
  config.portCount = 8;
  ParseDripPorts("3, 5\r\n8 9 x 12\r\n", config);
  for (int port = 1; port <= kMaxDncPorts; ++port)
    EXPECT_EQ(config.Port(port).dripFeed, port == 3 || port == 5 || port == 8) << port;
}

}  // namespace
}  // namespace ncw
