#include "apps/portsim/controller.h"

namespace ncw::portsim {
namespace {

void Release(PortController& c, int port, ControllerOutput& out) {
  out.toHost += c.held[port];
  c.held[port].clear();
}

// The byte after a DC4.
void Command(PortController& c, char b, ControllerOutput& out) {
  c.open = false;
  c.after = PortController::After::Data;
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
  // "I" and every other byte: nothing.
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

bool IsFlowControl(unsigned char b) {
  const unsigned char low = b & 0x7F;
  return low == kDc1 || low == kDc3;
}

void FromHost(PortController& c, std::string_view bytes, ControllerOutput& out) {
  using After = PortController::After;
  for (const char b : bytes) {
    switch (c.after) {
      case After::Data:
        Data(c, b, out);
        break;
      case After::Dc4:
        Command(c, b, out);
        break;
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
  const bool selected = port == c.selected;
  for (const char b : bytes) {
    if (selected && c.open) {
      out.toHost += b;
    } else if (IsFlowControl(static_cast<unsigned char>(b))) {
      if (selected) out.toHost += b;
    } else if (c.held[port].size() < kHeldBytes) {
      c.held[port] += b;
    }
  }
}

}  // namespace ncw::portsim
