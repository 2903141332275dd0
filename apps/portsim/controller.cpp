#include "apps/portsim/controller.h"

#include <algorithm>
#include <utility>

namespace ncw::portsim {
namespace {

void Release(PortController& c, int port, ControllerOutput& out) {
  out.toHost += c.held[port];
  c.held[port].clear();
}

void Data(PortController& c, char b, ControllerOutput& out);

bool IsCommandLetter(char b) {
  return (b >= '1' && b <= '8') || b == 'Q' || b == 'J' || b == 'I' || (b >= 'A' && b <= 'D');
}

// The byte after a DC4. A byte that is no command letter makes the DC4 data
// for the selected port (a punch's "punch off"), and is then taken as usual.
void Command(PortController& c, char b, ControllerOutput& out) {
  c.after = PortController::After::Data;
  if (!IsCommandLetter(b)) {
    if (c.selected != 0) {
      if (!c.open) Release(c, c.selected, out);
      c.open = true;
      out.toMachine[c.selected] += kDc4;
    }
    Data(c, b, out);
    return;
  }
  c.open = false;
  if (c.selected != 0) {
    std::string& held = c.held[c.selected];
    std::string back = std::move(c.unsent) + std::exchange(out.toHost, {});
    c.unsent.clear();
    held.insert(0, back);
    // Beyond the buffer the newest bytes are dropped, as when they come in.
    if (held.size() > kHeldBytes) held.resize(kHeldBytes);
  }
  if (b >= '1' && b <= '8') {
    c.selected = b - '0';
    c.after = PortController::After::Select;
  } else if (b == 'Q') {
    if (c.selected != 0) {
      Release(c, c.selected, out);
      c.open = true;
    }
  } else if (b == 'J') {
    c.after = PortController::After::DumpHalf;
  } else if (b >= 'A' && b <= 'D') {
    c.after = PortController::After::Pair;
  }
  // "I": nothing.
}

// Host data for the selected machine. It opens the port as well (what the
// machine held comes first), so that a host talking to a machine without
// polling it, as in terminal mode after a bare select, hears its answers.
void Data(PortController& c, char b, ControllerOutput& out) {
  if (b == kDc4) {
    c.after = PortController::After::Dc4;
    return;
  }
  if (c.selected == 0) return;
  if (!c.open) {
    Release(c, c.selected, out);
    c.open = true;
  }
  out.toMachine[c.selected] += b;
}

}  // namespace

void FromHost(PortController& c, std::string_view bytes, ControllerOutput& out) {
  using After = PortController::After;
  for (const char b : bytes) {
    switch (c.after) {
      case After::Data: Data(c, b, out); break;
      case After::Dc4: Command(c, b, out); break;
      case After::Select:
        c.after = After::Data;
        if (b == kCr) {
          if (!c.held[c.selected].empty()) {
            Release(c, c.selected, out);
            c.open = true;
          }
        } else {
          Data(c, b, out);
        }
        break;
      case After::Pair:
        c.after = After::Data;
        if (b < '2' || b > '5') Data(c, b, out);
        break;
      case After::DumpHalf:
        c.after = After::Data;
        if (b == kDc4)
          c.after = After::DumpHalfDc4;
        else
          Data(c, b, out);
        break;
      case After::DumpHalfDc4:
        if (b == 'K') {
          c.after = After::Data;
          for (std::string& h : c.held) h.clear();
        } else {
          Command(c, b, out);
        }
        break;
    }
  }
}

void FromMachine(PortController& c, int port, std::string_view bytes, ControllerOutput& out) {
  if (port < 1 || port > kMachinePorts) return;
  if (port == c.selected && c.open) {
    out.toHost += bytes;
    return;
  }
  std::string& held = c.held[port];
  held.append(bytes.substr(0, kHeldBytes - std::min(kHeldBytes, held.size())));
}

}  // namespace ncw::portsim
