// The DNC host's soak: eight machines sending 10,000 mixed requests each
// through the scanning loop, in process on the test clock. Every request is
// accounted for in the activity log, every stored program is on the disk as
// the machine last sent it, and the memory stays flat. Not part of `make
// test` (it runs for minutes): `make soak`.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "../dnc/dnc_rig.h"
#include "../dnc/host_fixture.h"
#include "common/text.h"
#include "dnc/scan.h"
#include "store/program_store.h"

namespace ncw::test {
namespace {

constexpr int kMachines = 8;
// NCW_SOAK_ROUNDS sets fewer requests a machine for a quick look.
int RequestsEach() {
  const char* rounds = std::getenv("NCW_SOAK_ROUNDS");
  return rounds ? std::max(1, std::atoi(rounds)) : 10'000;
}
constexpr int kProgramsEach = 20;  // the numbers each machine stores under, over and over

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(DncSoak, EightMachinesTenThousandRequestsEach) {
  std::vector<std::string> lines = DncData(kMachines, "ACTIVITY");
  lines[1] = "P";  // the quoted format
  DncRig r(lines);
  for (int n = 0; n < 10; ++n)
    r.rig.File("PROG000" + std::to_string(n),
               "\": 000" + std::to_string(n) + "\"\r\n\"N10 G00 X1.\"\r\n\"N20 M30\"\r\n");
  ScanState st;
  st.mode = ScanMode::Scanning;
  EnterScanLoop(r.h, st);

  std::mt19937 rng(2026);
  std::map<std::string, int> expected;            // log text -> count
  std::map<std::string, std::string> lastStored;  // number -> blocks the machine last sent
  long peakAfterFirstRound = 0;
  const auto started = std::chrono::steady_clock::now();
  const int kRequestsEach = RequestsEach();
  for (int round = 0; round < kRequestsEach; ++round) {
    for (int m = 1; m <= kMachines; ++m) {
      std::string request;
      switch (rng() % 8) {
        case 0:
        case 1: {
          const std::string number = "000" + std::to_string(rng() % 10);
          request = "T" + number + "\r\n";
          ++expected["Request for file " + number];
          ++expected["Program " + number + " transmitted"];
          break;
        }
        case 2:
        case 3: {
          const std::string number = PadLeft(std::to_string(m * 100 + static_cast<int>(rng() % kProgramsEach)), 4);
          const std::string blocks = "N10 G01 X" + std::to_string(round) + ".\r\nN20 M30\r\n";
          request = "R" + number + "\r\n" + blocks + "%\r\n";
          lastStored[number] = blocks;
          ++expected["Request to store " + number];
          ++expected["Program " + number + " received"];
          break;
        }
        case 4:
          request = "S\r\n";
          ++expected["Beginning of cycle :  "];
          break;
        case 5:
          request = "F\r\n";
          ++expected["Finish of cycle :     "];
          break;
        case 6:
          request = "D12.3456\r\n";
          ++expected["Probed dimension 12.3456"];
          break;
        default:
          request = "T0999\r\n";  // not on the disk
          ++expected["Request for file 0999"];
          ++expected["File not found"];
          break;
      }
      r.line.held[m] = Wire(0, request);
    }
    // A pass serves one port; a served port is polled again at the next pass.
    auto hostHolds = [&] {
      if (!r.h.readAhead.empty()) return true;
      for (const PortState& k : r.h.portState)
        if (!k.kept.empty()) return true;
      return false;
    };
    for (int pass = 0; pass < 4 * kMachines && (!r.line.Idle() || r.line.Waiting() > 0 || hostHolds()); ++pass)
      ASSERT_EQ(ScanPass(r.h, st), PassEnd::Next);
    ASSERT_TRUE(r.line.Idle() && r.line.Waiting() == 0) << "round " << round;
    r.line.held.clear();
    r.line.ClearSent();  // what the fake line keeps of each round
    r.line.depths.clear();
    r.line.polls.clear();
    if (round == 0) peakAfterFirstRound = PeakKilobytes();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const long peak = PeakKilobytes();  // before the log is read back to be checked

  const std::string log = r.rig.Read("ACTIVITY");
  size_t lines_expected = 0;
  for (const auto& [text, n] : expected) {
    EXPECT_EQ(Count(log, ":" + text), static_cast<size_t>(n)) << text;
    lines_expected += static_cast<size_t>(n);
  }
  EXPECT_EQ(Count(log, "\r\n"), lines_expected);
  for (const auto& [number, blocks] : lastStored) {
    std::string quoted = "\": " + number + "\"\r\n";
    for (size_t at = 0; at < blocks.size();) {
      const size_t end = blocks.find("\r\n", at);
      quoted += "\"" + blocks.substr(at, end - at) + "\"\r\n";
      at = end + 2;
    }
    EXPECT_EQ(r.rig.Read("PROG" + number), quoted) << number;
  }
  std::vector<DirRecord> records;
  ProgramStore store{r.rig.dos.get(), ""};
  ASSERT_EQ(ReadDirectory(store, records), 0);
  EXPECT_EQ(records.size(), lastStored.size());  // the ten programs it sends have no record
  EXPECT_LT(peak - peakAfterFirstRound, 4 * 1024) << "memory grew by " << peak - peakAfterFirstRound << " KB";
  std::printf(
      "%d requests in %.1f s (%.0f a second); %zu log lines; %zu programs stored again and again; "
      "peak memory %.1f MB after the first round, %.1f MB after the last; %.0f hours of the host's time\n",
      kMachines * kRequestsEach, seconds, kMachines * kRequestsEach / seconds, lines_expected, lastStored.size(),
      peakAfterFirstRound / 1024.0, peak / 1024.0, r.rig.clock.Millis() / 3'600'000.0);
}

}  // namespace
}  // namespace ncw::test
