// A DNC host on the test rig: the configuration of DNCDATA lines, the tables,
// and a line to the simulator's port controller, which answers a poll of
// port d with the bytes machine d has sent (held until that poll).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "apps/portsim/controller.h"
#include "dnc/config.h"
#include "dnc/host.h"
#include "dnc/tables.h"
#include "doubles/fake_serial.h"
#include "support/rig.h"

namespace ncw::test {

class ControllerLine : public FakeSerialPort {
 public:
  explicit ControllerLine(Clock& clock) : FakeSerialPort(clock), clock_(clock) {}

  std::map<int, std::string> held;       // by port: what that machine has sent and the controller not yet taken
  std::vector<int> polls;                // the ports polled (DC4 d CR), in order
  std::vector<uintptr_t> depths;         // the stack address at every write
  std::function<void(int port)> onPoll;  // called at every poll, before it is answered
  // Called at every select (DC4 and the digit), once the controller has read it.
  std::function<void(int port)> onSelect;
  std::string chatter;  // a machine that answers every poll of every port with this

  // Nothing is left with the machines or the controller for the host to take.
  bool Idle() const {
    for (const auto& [port, bytes] : held)
      if (!bytes.empty()) return false;
    for (const std::string& bytes : controller_.held)
      if (!bytes.empty()) return false;
    return true;
  }

  // The host's bytes go through the simulator's controller; what it puts out
  // for the host arrives on the line 5 ms later.
  Status Write(std::string_view bytes) override {
    if (Away()) return FakeSerialPort::Write(bytes);  // nothing reaches the controller
    char here = 0;
    depths.push_back(reinterpret_cast<uintptr_t>(&here));
    for (char c : bytes) Step(c);
    return FakeSerialPort::Write(bytes);
  }

 private:
  void Step(char c) {
    const bool select = controller_.after == portsim::PortController::After::Dc4 && c >= '1' && c <= '8';
    const bool poll = controller_.after == portsim::PortController::After::Select && c == '\r';
    if (poll) {
      polls.push_back(controller_.selected);
      if (onPoll) onPoll(controller_.selected);
      if (!chatter.empty()) held[controller_.selected] += chatter;
    }
    portsim::ControllerOutput out;
    for (auto& [port, bytes] : held) {
      portsim::FromMachine(controller_, port, bytes, out);
      bytes.clear();
    }
    portsim::FromHost(controller_, std::string_view(&c, 1), out);
    if (!out.toHost.empty()) IncomingAt(clock_.Millis() + 5, out.toHost);
    if (select && onSelect) onSelect(c - '0');
  }
  Clock& clock_;
  portsim::PortController controller_;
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
    EXPECT_EQ(kOk, line.Open({9600, 'N', 8, 1}));
    h.line = &line;
    rig.p.com1 = &line;
  }
  Rig rig;
  ControllerLine line{rig.clock};
  DncHost h;
};

}  // namespace ncw::test
