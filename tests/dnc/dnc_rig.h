// A DNC host on the test rig: the configuration of DNCDATA lines, the tables,
// and a line to a port controller that answers a poll of port d with the
// bytes machine d has sent (held until that poll).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dnc/config.h"
#include "dnc/host.h"
#include "dnc/tables.h"
#include "doubles/fake_serial.h"
#include "support/rig.h"

namespace ncw::test {

class ControllerLine : public FakeSerialPort {
 public:
  explicit ControllerLine(Clock& clock) : FakeSerialPort(clock), clock_(clock) {}

  std::map<int, std::string> held;  // by port: sent by that machine, answered at its next poll
  std::vector<int> polls;           // the ports polled (DC4 d CR), in order
  std::vector<uintptr_t> depths;    // the stack address at every write
  std::function<void(int port)> onPoll;  // called at every poll, before it is answered
  std::string chatter;              // a machine that answers every poll of every port with this

  int Write(std::string_view bytes) override {
    char here = 0;
    depths.push_back(reinterpret_cast<uintptr_t>(&here));
    for (char c : bytes) Step(c);
    return FakeSerialPort::Write(bytes);
  }

 private:
  void Step(char c) {
    if (state_ == 2 && c == '\r') {
      polls.push_back(selected_);
      if (onPoll) onPoll(selected_);
      std::string& bytes = held[selected_];
      if (!bytes.empty()) IncomingAt(clock_.Millis() + 5, bytes);
      if (!chatter.empty()) IncomingAt(clock_.Millis() + 5, chatter);
      bytes.clear();
      state_ = 0;
      return;
    }
    if (state_ == 1 && c >= '1' && c <= '8') {
      selected_ = c - '0';
      state_ = 2;
      return;
    }
    state_ = c == '\x14' ? 1 : 0;
  }
  Clock& clock_;
  int state_ = 0;
  int selected_ = 0;
};

// DNCDATA lines: the link, the option line, the log, then `ports` records of
// 9600 baud, tape code 0, the current drive to receive on and send from, and
// the markers.
inline std::vector<std::string> DncData(int ports, std::string log = "", std::string markers = "") {
  std::vector<std::string> lines = {"COM1:9600", "", log};
  for (int i = 0; i < ports; ++i)
    for (const std::string& l : {std::string("9600"), std::string("0"), std::string(), std::string(), markers})
      lines.push_back(l);
  return lines;
}

inline std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

struct DncRig {
  explicit DncRig(const std::vector<std::string>& lines) {
    h.p = &rig.p;
    h.config = ParseDncData(lines);
    h.tables = BuildHostTables(h.config.quotedFormat);
    line.Open({9600, 'N', 8, 1});
    h.line = &line;
    rig.p.com1 = &line;
  }
  Rig rig;
  ControllerLine line{rig.clock};
  DncHost h;
};

}  // namespace ncw::test
