// The controller core: commands from the host, what machines send, what comes
// out on either side.
#include <gtest/gtest.h>

#include <string>

#include "apps/portsim/controller.h"
#include "support/case_names.h"

namespace ncw::portsim {
namespace {

struct Rig {
  PortController c;
  std::string Host(const std::string& bytes) {
    ControllerOutput out;
    FromHost(c, bytes, out);
    for (int p = 1; p <= kMachinePorts; ++p) machine[p] += out.toMachine[p];
    return out.toHost;
  }
  std::string Machine(int port, const std::string& bytes) {
    ControllerOutput out;
    FromMachine(c, port, bytes, out);
    return out.toHost;
  }
  std::string machine[kMachinePorts + 1];
};

const std::string kDc4(1, '\x14');

TEST(Controller, PollReleasesHeldBytesAndOpensThePortUntilTheNextCommand) {
  Rig r;
  EXPECT_EQ(r.Machine(3, "T0012\r\n"), "");  // held: no port is selected
  EXPECT_EQ(r.Host(kDc4 + "1\r"), "");       // another port's poll
  EXPECT_EQ(r.Host(kDc4 + "3\r"), "T0012\r\n");
  EXPECT_TRUE(r.c.open);
  EXPECT_EQ(r.machine[3], "");                            // the CR of the poll is not the machine's
  EXPECT_EQ(r.Machine(3, "N10 G00\r\n"), "N10 G00\r\n");  // open: straight through
  EXPECT_EQ(r.Host(kDc4 + "4"), "");
  EXPECT_FALSE(r.c.open);
  EXPECT_EQ(r.Machine(3, "%\r\n"), "");  // held again
  EXPECT_EQ(r.Host(kDc4 + "3\r"), "%\r\n");
}

TEST(Controller, DataToABareSelectOpensThePort) {
  // Terminal mode selects with DC4 d alone and then types to the machine.
  Rig r;
  EXPECT_EQ(r.Machine(2, "HELD\r\n"), "");
  EXPECT_EQ(r.Host(kDc4 + "2"), "");
  EXPECT_FALSE(r.c.open);
  EXPECT_EQ(r.Host("A"), "HELD\r\n");
  EXPECT_TRUE(r.c.open);
  EXPECT_EQ(r.machine[2], "A");
  EXPECT_EQ(r.Machine(2, "ok"), "ok");
}

TEST(Controller, PollOfAnEmptyPortWritesNothingAndLeavesItClosed) {
  Rig r;
  EXPECT_EQ(r.Host(kDc4 + "5\r"), "");
  EXPECT_FALSE(r.c.open);
  EXPECT_EQ(r.c.selected, 5);
  EXPECT_EQ(r.Machine(5, "T1\r\n"), "");
  EXPECT_EQ(r.Host(kDc4 + "5\r"), "T1\r\n");
}

TEST(Controller, HostDataGoesToTheSelectedPortOnlyAndOnlyTheCrAfterASelectIsAPoll) {
  Rig r;
  r.Host("lost");  // nothing selected yet
  r.Host(kDc4 + "2\rN10\r\n\r");
  r.Host(kDc4 + "7X");
  EXPECT_EQ(r.machine[2], "N10\r\n\r");
  EXPECT_EQ(r.machine[7], "X");
  for (int p : {1, 3, 4, 5, 6, 8}) EXPECT_EQ(r.machine[p], "") << p;
}

TEST(Controller, EveryByteOfAMachineKeepsItsPlaceXonAndXoffToo) {
  // In EIA the digit 3 is byte 19, the byte of XOFF: only the host can tell.
  Rig r;
  r.Host(kDc4 + "3\r");  // selected, nothing held: not open
  ASSERT_FALSE(r.c.open);
  EXPECT_EQ(r.Machine(3, "\x13x\x11\x93\x91"), "");
  EXPECT_EQ(r.Machine(4, "\x13y\x11\x93\x91"), "");
  EXPECT_EQ(r.Host(kDc4 + "4\r"), "\x13y\x11\x93\x91");
  EXPECT_EQ(r.Host(kDc4 + "3\r"), "\x13x\x11\x93\x91");
  EXPECT_EQ(r.Machine(3, "\x13"), "\x13");  // open: at once
}

TEST(Controller, DumpEmptiesEveryHeldBufferAndNeedsBothHalves) {
  Rig r;
  r.Machine(2, "T2\r\n");
  r.Machine(5, "T5\r\n");
  r.Host(kDc4 + "1" + kDc4 + "Jdata");  // J alone dumps nothing; its data go on to port 1
  EXPECT_EQ(r.machine[1], "data");
  r.Host(kDc4 + "J" + kDc4 + "K");
  EXPECT_EQ(r.Host(kDc4 + "2\r"), "");
  EXPECT_EQ(r.Host(kDc4 + "5\r"), "");
  r.Machine(6, "T6\r\n");
  EXPECT_EQ(r.Host(kDc4 + "J" + kDc4 + "6\r"), "T6\r\n");  // J then another command: that command
}

TEST(Controller, KelmsSelectAndReadyOpensThePortBothWays) {
  Rig r;
  r.Machine(4, "held");
  EXPECT_EQ(r.Host(kDc4 + "4" + kDc4 + "4" + kDc4 + "Q"), "held");
  EXPECT_TRUE(r.c.open);
  EXPECT_EQ(r.Machine(4, "%N10\r\n"), "%N10\r\n");
  r.Host("\x11program\r\n");
  EXPECT_EQ(r.machine[4], "\x11program\r\n");
}

struct CommandCase {
  std::string bytes;
  std::string toMachine1;  // what reaches port 1, selected before
};

class Commands : public ::testing::TestWithParam<CommandCase> {};

// A DC4 before a byte that is no command letter is data: a punch's "punch
// off" reaches it; the byte after it is taken as usual.
TEST_P(Commands, PairAndNoOpCommandsAreSwallowedOtherDc4sPassOn) {
  Rig r;
  r.Host(kDc4 + "1");
  r.Host(GetParam().bytes);
  EXPECT_EQ(r.machine[1], GetParam().toMachine1);
  EXPECT_EQ(r.c.selected, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Commands,
    ::testing::Values(CommandCase{kDc4 + "A", ""}, CommandCase{kDc4 + "B3", ""}, CommandCase{kDc4 + "C5x", "x"},
                      CommandCase{kDc4 + "D6", "6"}, CommandCase{kDc4 + "D1", "1"}, CommandCase{kDc4 + "Iab", "ab"},
                      CommandCase{kDc4 + "Zc", kDc4 + "Zc"}, CommandCase{kDc4 + "9\r", kDc4 + "9\r"},
                      CommandCase{kDc4 + kDc4 + "d", kDc4 + kDc4 + "d"}, CommandCase{kDc4 + "\x11", kDc4 + "\x11"}),
    [](const auto& info) { return test::TextName(info.param.bytes); });

TEST(Controller, APortHoldsFourKilobytesAndDropsTheNewest) {
  Rig r;
  std::string lots;
  for (int i = 0; i < 5000; ++i) lots += static_cast<char>('a' + i % 26);
  r.Machine(8, lots);
  EXPECT_EQ(r.Host(kDc4 + "8\r"), lots.substr(0, kHeldBytes));
}

// What the line had not taken yet of an open port when the host selects
// another goes back to that port, ahead of what its machine sends after: it
// comes at the port's next poll, and none of it after the other port's poll.
// Held and taken back together keep 4 KB, the newest dropped.
TEST(Controller, ASelectTakesBackWhatTheLineHasNotTakenOfThePortBefore) {
  Rig r;
  r.Host(kDc4 + "1\r");
  r.Host("x");  // host data opens port 1
  r.c.unsent = r.Machine(1, "N10 F5.\r\nN20 F6.\r\n");
  EXPECT_EQ(r.c.unsent, "N10 F5.\r\nN20 F6.\r\n") << "open: on its way to the host";
  r.Machine(2, "T0003\r\n");
  EXPECT_EQ(r.Host(kDc4 + "2\r"), "T0003\r\n") << "port 2's poll has only port 2's bytes";
  EXPECT_EQ(r.c.unsent, "");
  r.Machine(1, "N30 M30\r\n");
  EXPECT_EQ(r.Host(kDc4 + "1\r"), "N10 F5.\r\nN20 F6.\r\nN30 M30\r\n");

  Rig full;
  full.Host(kDc4 + "1\r");
  full.Host("x");
  full.c.unsent = std::string(3000, 'a');
  full.Host(kDc4 + "5");
  full.Machine(1, std::string(3000, 'b'));
  EXPECT_EQ(full.Host(kDc4 + "1\r"), std::string(3000, 'a') + std::string(kHeldBytes - 3000, 'b'));
}

}  // namespace
}  // namespace ncw::portsim
