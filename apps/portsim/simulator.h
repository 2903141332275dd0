// portsim's world: the controller and the eight machines behind it, stepped by
// the bytes the host writes, the operator's lines and the time. Pure: the
// program around it owns the line, the keyboard, the clock and the files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/portsim/controller.h"
#include "apps/portsim/machine.h"
#include "dnc/tables.h"

namespace ncw::portsim {

struct Simulator {
  HostTables tables = BuildHostTables(/*quotedFormat=*/false);
  PortController controller;
  std::array<Machine, kMachinePorts + 1> machines;  // [port], index 0 unused
};

struct SimOutput {
  std::string toHost;
  std::array<std::string, kMachinePorts + 1> received;           // [port]: what each machine got
  std::array<std::vector<std::string>, kMachinePorts + 1> sent;  // [port]: the script lines each machine sent
};

// Machines numbered 1-8, in even parity, with no script.
Simulator MakeSimulator();

// Bytes from the host line at `nowMs`; what the machines had due by then
// was sent before them.
// `out.toHost` holds on entry what the line has not taken yet: a command
// takes it back for its port's next poll (PortController::unsent).
void SimFromHost(Simulator& s, std::string_view bytes, int64_t nowMs, SimOutput& out);
// Whatever is due at `nowMs`: script steps and XONs.
void SimTick(Simulator& s, int64_t nowMs, SimOutput& out);
// An operator's line "N TEXT": machine N sends TEXT and its end of block.
// False and a message for a line of another form.
bool SimKeyboardLine(Simulator& s, std::string_view line, SimOutput& out, std::string& error);
// When SimTick next has something to do (nullopt: only on input).
std::optional<int64_t> SimDueMs(const Simulator& s);

}  // namespace ncw::portsim
