// The port controller as portsim plays it: one host line in front, machine
// ports 1-8 behind. Commands come in-band from the host (DC4 and one byte);
// what the machines send is held per port until the host polls the port, and
// then passes straight through until the host's next command. Pure: bytes in,
// bytes out, no clock and no device.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace ncw::portsim {

constexpr int kMachinePorts = 8;
// The bytes held for one port; beyond that the newest ones are dropped.
constexpr std::size_t kHeldBytes = 4096;

constexpr char kDc1 = 17, kDc3 = 19, kDc4 = 20, kCr = 13;

struct PortController {
  int selected = 0;                                 // 1-8, 0 before the first select
  bool open = false;                                // the selected port's bytes pass straight through
  std::array<std::string, kMachinePorts + 1> held;  // [port], index 0 unused

  // Where the command reader stands after a DC4.
  enum class After { Data, Dc4, Select, Pair, DumpHalf, DumpHalfDc4 };
  After after = After::Data;
  // Bytes for the host that the line has not taken yet, all of the selected
  // port's (the caller keeps them here between steps). A command takes them
  // back: they go to the front of the port's held bytes, for its next poll,
  // so that nothing of a port reaches the host after the host has selected
  // another. Only what is already on the line (a pseudo-terminal's buffer)
  // still comes.
  std::string unsent;
};

// What one step of the controller puts out: bytes to the host line and data
// to each machine port.
struct ControllerOutput {
  std::string toHost;
  std::array<std::string, kMachinePorts + 1> toMachine;  // [port]
};

// Bytes the host wrote on its line. Commands:
//   DC4 "1".."8"   select that port; a CR right after it polls the port:
//                  its held bytes go to the host and the port opens (when
//                  it held nothing nothing happens)
//   DC4 "Q"        ready: the selected port opens, for a caller that reads
//                  from a machine without polling
//   DC4 "J" DC4 "K" empty every held buffer
//   DC4 "I"        nothing
//   DC4 "A".."D"   a pair command, with an optional digit "2".."5"; ignored
//   DC4 other      no command: the DC4 goes to the selected port as data
//                  (a punch's "punch off"), and the other byte is taken as
//                  usual (a DC4 begins a command)
// Every command closes the open port and takes back what of it was unsent.
// Any other byte goes to the selected
// port and opens it (releasing what it held first), as a poll does.
void FromHost(PortController& c, std::string_view bytes, ControllerOutput& out);

// Bytes machine `port` sent. On the open port they pass through; otherwise
// they are held, every byte in order (in EIA the digit 3 is byte 19, XOFF's
// byte: which bytes are flow control only the host knows).
void FromMachine(PortController& c, int port, std::string_view bytes, ControllerOutput& out);

}  // namespace ncw::portsim
