// A DNC host on the test rig: the real tables, a fake line to the port
// controller on the virtual clock, and the wire form of text in each tape
// code worked out here from the codes themselves, not from the host's tables.
#pragma once

#include <bit>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "dnc/activity_log.h"
#include "dnc/host.h"
#include "dnc/transfers.h"
#include "doubles/fake_serial.h"
#include "support/rig.h"

namespace ncw::test {

struct HostFixture {
  explicit HostFixture(bool quoted = false) {
    EXPECT_EQ(kOk, line.Open({9600, 'N', 8, 1}));
    h.p = &rig.p;
    h.line = &line;
    h.config.quotedFormat = quoted;
    h.config.portCount = kMaxDncPorts;
    h.tables = BuildHostTables(quoted);
  }
  // Makes `port` current with tape code `code`, and `t` a transfer on it, as
  // the scanning loop does.
  void Serve(int port, int code) {
    h.port = port;
    h.config.Port(port).tapeColumn = code;
    t = PortTransfer(h, port);
  }
  Rig rig;
  FakeSerialPort line{rig.clock};
  DncHost h;
  HostTransfer t;
};

// The end of block of a tape code as text.
inline std::string Eob(int code) { return code == 3 ? "\n" : "\r\n"; }

// Text as it stands on the wire in a tape code: ASCII with even, odd or no
// parity, or EIA RS-244-A for the characters these tests use.
inline std::string Wire(int code, std::string_view text) {
  static const std::map<char, uint8_t> eia = {
      {' ', 16}, {'%', 11},  {'(', 26},  {')', 74},  {'\n', 128}, {'.', 107}, {'-', 64},  {'0', 32},  {'1', 1},
      {'2', 2},  {'3', 19},  {'4', 4},   {'5', 21},  {'6', 22},   {'7', 7},   {'8', 8},   {'9', 25},  {'A', 97},
      {'B', 98}, {'C', 115}, {'D', 100}, {'E', 117}, {'F', 118},  {'G', 103}, {'H', 104}, {'I', 121}, {'J', 81},
      {'K', 82}, {'L', 67},  {'M', 84},  {'N', 69},  {'O', 70},   {'P', 87},  {'Q', 88},  {'R', 73},  {'S', 50},
      {'T', 35}, {'U', 52},  {'V', 37},  {'W', 38},  {'X', 55},   {'Y', 56},  {'Z', 41},
  };
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    const bool odd = std::popcount(static_cast<unsigned>(c & 0x7F)) % 2 == 1;
    switch (code) {
      case 0: out += static_cast<char>(odd ? c | 0x80 : c); break;
      case 1: out += static_cast<char>(odd ? c : c | 0x80); break;
      case 2: out += ch; break;
      default: out += static_cast<char>(eia.at(ch)); break;
    }
  }
  return out;
}

// A host with an activity log file on drive C, serving `port` in tape code
// `code` (2: ASCII without parity, so what is sent is the text).
struct LoggingHost : HostFixture {
  LoggingHost(int port, bool quoted, int code) : HostFixture(quoted) {
    h.config.log = {LogDestination::Kind::File, "ACTIVITY"};
    Serve(port, code);
  }
  // The log lines without their date and time.
  std::vector<std::string> LogTexts() const {
    std::vector<std::string> out;
    if (!rig.Has("ACTIVITY")) return out;
    for (std::string line : SplitLines(rig.Read("ACTIVITY"))) {
      if (line.size() == 7 + kEntryTextWidth + 20) line = line.substr(0, 7 + kEntryTextWidth);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out.push_back(line);
    }
    return out;
  }
};

}  // namespace ncw::test
