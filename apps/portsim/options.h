// portsim's command line.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "apps/portsim/controller.h"
#include "apps/portsim/machine.h"

namespace ncw::portsim {

struct MachineOptions {
  std::string script;  // path of its script file; empty: none
  int code = kHostEvenParity;
  XoffRule xoff;
  DripRule drip;
};

struct Options {
  std::string link;    // --link PATH: a symlink to the pseudo-terminal
  std::string device;  // --device PATH: a serial device instead of a pseudo-terminal
  int baud = 9600;     // --baud N: the device's speed
  std::string outDir;  // --out DIR: DIR/machineN.out
  bool interactive = false;
  bool help = false;
  bool version = false;                                    // --version
  std::array<MachineOptions, kMachinePorts + 1> machines;  // [port]
};

// The options of argv[1..]; nullopt and a message for a bad one.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);

// The text of --help.
const char* UsageText();

}  // namespace ncw::portsim
