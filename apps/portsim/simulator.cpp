#include "apps/portsim/simulator.h"

#include <utility>

namespace ncw::portsim {
namespace {

// Machine `port` sends `bytes` into the controller.
void Send(Simulator& s, int port, std::string_view bytes, SimOutput& out) {
  if (bytes.empty()) return;
  ControllerOutput c;
  FromMachine(s.controller, port, bytes, c);
  out.toHost += c.toHost;
}

}  // namespace

Simulator MakeSimulator() {
  Simulator s;
  for (int p = 1; p <= kMachinePorts; ++p) s.machines[p].port = p;
  return s;
}

void SimFromHost(Simulator& s, std::string_view bytes, int64_t nowMs, SimOutput& out) {
  SimTick(s, nowMs, out);  // what was due went out before these bytes came
  // Command by command: the machines answer the data before the next one, as
  // they would on a line.
  while (!bytes.empty()) {
    const std::size_t next = bytes.find(kDc4, 1);
    const std::string_view part = bytes.substr(0, next);
    bytes.remove_prefix(part.size());
    ControllerOutput c;
    // What is still for the host is the controller's to take back at a command.
    s.controller.unsent = std::exchange(out.toHost, {});
    FromHost(s.controller, part, c);
    out.toHost = std::exchange(s.controller.unsent, {}) + c.toHost;
    for (int p = 1; p <= kMachinePorts; ++p) {
      if (c.toMachine[p].empty()) continue;
      out.received[p] += c.toMachine[p];
      Send(s, p, MachineReceive(s.machines[p], s.tables, c.toMachine[p], nowMs), out);
    }
    SimTick(s, nowMs, out);  // and what they set going
  }
}

void SimTick(Simulator& s, int64_t nowMs, SimOutput& out) {
  for (int p = 1; p <= kMachinePorts; ++p) Send(s, p, MachineTick(s.machines[p], s.tables, nowMs, &out.sent[p]), out);
}

bool SimKeyboardLine(Simulator& s, std::string_view line, SimOutput& out, std::string& error) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.size() < 2 || line[0] < '1' || line[0] > '8' || line[1] != ' ') {
    error = "type a machine 1-8, a blank and its request, e.g. 3 T0012";
    return false;
  }
  const int port = line[0] - '0';
  Send(s, port, Encode(s.machines[port], s.tables, line.substr(2)), out);
  return true;
}

std::optional<int64_t> SimDueMs(const Simulator& s) {
  std::optional<int64_t> due;
  for (int p = 1; p <= kMachinePorts; ++p) {
    const std::optional<int64_t> d = MachineDueMs(s.machines[p]);
    if (d && (!due || *d < *due)) due = d;
  }
  return due;
}

}  // namespace ncw::portsim
