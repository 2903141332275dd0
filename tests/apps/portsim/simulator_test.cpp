// The machines behind the controller: scripts, tape codes, ends of record,
// XOFF rules and the operator's lines, driven with host bytes and the time.
#include <gtest/gtest.h>

#include <string>

#include "apps/portsim/simulator.h"

namespace ncw::portsim {
namespace {

const std::string kDc4(1, '\x14');

std::string Poll(Simulator& s, int port, int64_t now) {
  SimOutput out;
  SimFromHost(s, kDc4 + std::to_string(port) + "\r", now, out);
  return out.toHost;
}

std::vector<ScriptStep> Script(const std::string& text) {
  std::string error;
  auto steps = ParseScript(text, error);
  EXPECT_TRUE(steps) << error;
  return steps ? *steps : std::vector<ScriptStep>{};
}

TEST(Script, StepsOfEachKind) {
  const auto steps = Script("# a comment\r\n\nT0012\r\n@250\n@40 R0005\nwait-for-eor\n");
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps[0].kind, ScriptStep::Kind::Send);
  EXPECT_EQ(steps[0].text, "T0012");
  EXPECT_EQ(steps[1].kind, ScriptStep::Kind::Delay);
  EXPECT_EQ(steps[1].ms, 250);
  EXPECT_EQ(steps[2].ms, 40);
  EXPECT_EQ(steps[3].text, "R0005");
  EXPECT_EQ(steps[4].kind, ScriptStep::Kind::WaitForEor);
}

TEST(Script, ABadDelayNamesItsLine) {
  for (const char* text : {"T1\n@\n", "T1\n@12x T2\n", "T1\n@-5\n"}) {
    std::string error;
    EXPECT_FALSE(ParseScript(text, error)) << text;
    EXPECT_EQ(error.rfind("line 2:", 0), 0u) << error;
  }
}

TEST(Simulator, ScriptStepsWaitForTheirTimeAndForAnEndOfRecord) {
  Simulator s = MakeSimulator();
  s.machines[3].code = kHostNoParity;
  s.machines[3].steps = Script("T0012\nwait-for-eor\n@200 R0005\n");
  StartScript(s.machines[3], 1000);
  EXPECT_EQ(SimDueMs(s), 1000);
  EXPECT_EQ(Poll(s, 3, 1000), "T0012\r\n");
  EXPECT_FALSE(SimDueMs(s));  // waits for input only
  SimOutput out;
  SimFromHost(s, "N10 G00\r\n", 1100, out);  // the port is open: the program comes
  EXPECT_FALSE(SimDueMs(s));
  SimFromHost(s, "%\r\n", 1200, out);
  EXPECT_EQ(out.received[3], "N10 G00\r\n%\r\n");
  EXPECT_EQ(out.toHost, "");
  EXPECT_EQ(SimDueMs(s), 1400);
  EXPECT_EQ(Poll(s, 3, 1399), "");
  EXPECT_EQ(Poll(s, 3, 1400), "R0005\r\n");
}

TEST(Simulator, AnEndOfRecordThatCameEarlyIsNotLost) {
  Simulator s = MakeSimulator();
  s.machines[1].code = kHostNoParity;
  s.machines[1].steps = Script("@100\nwait-for-eor\nP\n");
  StartScript(s.machines[1], 0);
  SimOutput out;
  SimFromHost(s, kDc4 + "1%", 10, out);  // during the delay
  EXPECT_EQ(SimDueMs(s), 100);
  EXPECT_EQ(Poll(s, 1, 100), "P\r\n");
}

struct CodeCase {
  int code;
  std::string bytes;  // "T1" and the end of block on the line
};

class TapeCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(TapeCodes, RequestsGoOutInTheMachinesCode) {
  Simulator s = MakeSimulator();
  s.machines[2].code = GetParam().code;
  SimOutput out;
  std::string error;
  ASSERT_TRUE(SimKeyboardLine(s, "2 T1", out, error)) << error;
  EXPECT_EQ(out.toHost, "");  // held until the poll
  EXPECT_EQ(Poll(s, 2, 0), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Codes, TapeCodes,
                         ::testing::Values(CodeCase{kHostEvenParity, "\xD4\xB1\x8D\x0A"},
                                           CodeCase{kHostOddParity, "\x54\x31\x0D\x8A"},
                                           CodeCase{kHostNoParity, "T1\r\n"}, CodeCase{kHostEia, "\x23\x01\x80"}),
                         [](const auto& info) {
                           switch (info.param.code) {
                             case kHostEvenParity: return std::string("EvenParity");
                             case kHostOddParity: return std::string("OddParity");
                             case kHostNoParity: return std::string("NoParity");
                             case kHostEia: return std::string("Eia");
                             default: return "Code" + std::to_string(info.param.code);
                           }
                         });

TEST(Simulator, AnEiaMachineKnowsItsEndOfRecord) {
  Simulator s = MakeSimulator();
  s.machines[4].code = kHostEia;
  s.machines[4].steps = Script("wait-for-eor\nT2\n");
  StartScript(s.machines[4], 0);
  SimOutput out;
  SimFromHost(s, kDc4 + "4\x25", 0, out);  // an ASCII "%" is no EIA end of record
  EXPECT_EQ(Poll(s, 4, 0), "");
  const auto eor = s.tables.send['%'][kHostEia];
  SimOutput answer;  // the host's data opened the port: the answer comes straight back
  SimFromHost(s, std::string(1, static_cast<char>(eor)), 0, answer);
  EXPECT_EQ(answer.toHost, Encode(s.machines[4], s.tables, "T2"));
}

TEST(Simulator, XoffAfterSoManyBytesAndXonSoMuchLater) {
  Simulator s = MakeSimulator();
  s.machines[6].xoff = {10, 500};
  SimOutput out;
  SimFromHost(s, kDc4 + "6\r123456789", 0, out);
  EXPECT_EQ(out.toHost, "");
  SimFromHost(s, "0abc", 40, out);
  EXPECT_EQ(out.toHost, "\x93");  // XOFF in even parity, passed at once
  EXPECT_EQ(SimDueMs(s), 540);
  out = {};
  SimTick(s, 539, out);
  EXPECT_EQ(out.toHost, "");
  SimTick(s, 540, out);
  EXPECT_EQ(out.toHost, "\x11");
  EXPECT_EQ(SimDueMs(s), std::nullopt);
  out = {};
  SimFromHost(s, "123456789", 600, out);  // counted afresh after the XON
  EXPECT_EQ(out.toHost, "");
  SimFromHost(s, "0", 600, out);
  EXPECT_EQ(out.toHost, "\x93");
}

// A drip-feeding control: XOFF at its high-water mark, a block run every
// 1000 / rate ms, XON at its low-water mark, and a long stop after so many
// blocks during which it stays held.
TEST(Simulator, ADripControlRunsItsBufferBetweenItsMarks) {
  Simulator s = MakeSimulator();
  s.machines[2].code = kHostNoParity;
  s.machines[2].drip = {40, 30, 10, 10, 4, 5000};  // blocks of 10 bytes, one each 100 ms, a stop after 4
  SimOutput out;
  SimFromHost(s, kDc4 + "2\r", 0, out);
  const std::string block = "N1 X1234\r\n";
  out = {};
  SimFromHost(s, block + block + block, 0, out);  // 30 bytes held: XOFF; the first block runs at once
  EXPECT_EQ(out.toHost, "\x13");
  EXPECT_EQ(SimDueMs(s), 100);
  out = {};
  SimTick(s, 99, out);
  EXPECT_EQ(out.toHost, "");
  SimTick(s, 100, out);  // the second: 10 held, XON
  EXPECT_EQ(out.toHost, "\x11");
  out = {};
  SimFromHost(s, block + block + block, 150, out);  // 40 held, XOFF at 30
  EXPECT_EQ(out.toHost, "\x13");
  EXPECT_EQ(s.machines[2].dripState.overflow, 0);
  out = {};
  SimTick(s, 200, out);
  SimTick(s, 300, out);  // the fourth block: then it stops for 5 s, the line held
  SimTick(s, 5299, out);
  EXPECT_EQ(out.toHost, "");
  EXPECT_EQ(SimDueMs(s), 5300);
  SimTick(s, 5300, out);
  EXPECT_EQ(out.toHost, "\x11");
}

TEST(Simulator, AnOperatorLineNeedsAMachineAndABlank) {
  Simulator s = MakeSimulator();
  SimOutput out;
  std::string error;
  for (const char* line : {"9 T1", "3T1", "T1", ""}) EXPECT_FALSE(SimKeyboardLine(s, line, out, error)) << line;
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(SimKeyboardLine(s, "3 T0012\r", out, error));
  s.machines[3].code = kHostNoParity;  // what is held went out in even parity
  EXPECT_EQ(Poll(s, 3, 0), "\xD4\x30\x30\xB1\xB2\x8D\x0A");
}

TEST(Simulator, AMachineAnswersItsDataBeforeTheHostsNextCommand) {
  Simulator s = MakeSimulator();
  s.machines[3].code = kHostNoParity;
  s.machines[3].steps = Script("wait-for-eor\nR0005\n");
  StartScript(s.machines[3], 0);
  SimOutput out;
  SimFromHost(s, kDc4 + "3N10\r\n%\r\n" + kDc4 + "3\r", 0, out);  // one read of the line
  EXPECT_EQ(out.toHost, "R0005\r\n");
}

}  // namespace
}  // namespace ncw::portsim
