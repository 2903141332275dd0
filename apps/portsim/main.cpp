// portsim: an RS-232 port controller with up to eight CNC machines behind it,
// on a new pseudo-terminal or a serial device, for trying the DNC host and the
// programming system without a shop floor.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "apps/portsim/options.h"
#include "apps/portsim/simulator.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/sim_link.h"

using namespace ncw;
using namespace ncw::portsim;

namespace {

// Hands what the machines received to their files and the host's bytes to
// the line. False when the line is gone.
bool Deliver(const Options& o, SimOutput& out, SimLink& link, std::string& pending) {
  for (int p = 1; p <= kMachinePorts; ++p) {
    if (out.received[p].empty() || o.outDir.empty()) continue;
    const std::string file = o.outDir + "/machine" + std::to_string(p) + ".out";
    if (!AppendToFile(file, out.received[p])) std::fprintf(stderr, "portsim: cannot write %s\n", file.c_str());
  }
  // The time of day each script line left its machine, as the host's log
  // tells the time: how long a request waited for its turn.
  for (int p = 1; p <= kMachinePorts; ++p) {
    if (out.sent[p].empty() || o.outDir.empty()) continue;
    SystemClock clock;
    const std::string now = clock.Date() + " " + clock.Time();
    std::string lines;
    for (const std::string& text : out.sent[p]) lines += now + " " + text + "\n";
    const std::string file = o.outDir + "/machine" + std::to_string(p) + ".sent";
    if (!AppendToFile(file, lines)) std::fprintf(stderr, "portsim: cannot write %s\n", file.c_str());
  }
  pending += out.toHost;
  out = SimOutput{};
  return WriteLink(link, pending);
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const std::optional<Options> parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!parsed) {
    std::fprintf(stderr, "portsim: %s\n%s", error.c_str(), UsageText());
    return 2;
  }
  const Options& o = *parsed;
  if (o.help) {
    std::fputs(UsageText(), stdout);
    return 0;
  }
  if (o.version) {
    std::printf("portsim %s\n", SystemVersion());
    return 0;
  }

  Simulator sim = MakeSimulator();
  for (int p = 1; p <= kMachinePorts; ++p) {
    Machine& m = sim.machines[p];
    m.code = o.machines[p].code;
    m.xoff = o.machines[p].xoff;
    m.drip = o.machines[p].drip;
    if (o.machines[p].script.empty()) continue;
    std::string text;
    if (!ReadWholeFile(o.machines[p].script, text)) {
      std::fprintf(stderr, "portsim: cannot read the script %s\n", o.machines[p].script.c_str());
      return 2;
    }
    std::optional<std::vector<ScriptStep>> steps = ParseScript(text, error);
    if (!steps) {
      std::fprintf(stderr, "portsim: %s, %s\n", o.machines[p].script.c_str(), error.c_str());
      return 2;
    }
    m.steps = std::move(*steps);
  }

  InstallStopSignals();
  SimLink link;
  const bool opened = o.device.empty() ? OpenPtyLink(o.link, link, error)
                                       : OpenDeviceLink(o.device, o.baud, link, error);
  if (!opened) {
    std::fprintf(stderr, "portsim: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", link.path.c_str());
  std::fflush(stdout);

  const int64_t start = MonotonicMs();
  for (int p = 1; p <= kMachinePorts; ++p) StartScript(sim.machines[p], start);

  std::string pending, partial;
  bool watchInput = o.interactive;
  int status = 0;
  SimOutput out;
  for (;;) {
    SimTick(sim, MonotonicMs(), out);
    if (!Deliver(o, out, link, pending)) {
      std::fprintf(stderr, "portsim: the line %s is gone\n", link.path.c_str());
      status = 1;
      break;
    }
    int timeout = -1;
    if (const std::optional<int64_t> due = SimDueMs(sim))
      timeout = static_cast<int>(std::clamp<int64_t>(*due - MonotonicMs(), 0, 60000));
    const SimEvents e = WaitSim(link, !pending.empty(), watchInput, timeout);
    if (e.stop) break;
    if (e.line) {
      std::string bytes;
      const bool alive = ReadLink(link, bytes);
      // What the line has not taken yet the controller can still take back
      // when the host selects another port.
      out.toHost = std::exchange(pending, {});
      // The clock counts whole milliseconds: bytes that came in during the
      // current one are stamped with its end, so a time counted from them
      // (an XOFF's hold) is never short.
      SimFromHost(sim, bytes, MonotonicMs() + 1, out);
      if (!alive || (e.hangup && bytes.empty())) {
        std::fprintf(stderr, "portsim: the line %s is gone\n", link.path.c_str());
        status = 1;
        break;
      }
    }
    if (e.input) {
      std::vector<std::string> lines;
      watchInput = ReadInputLines(partial, lines);
      for (const std::string& line : lines) {
        if (line.empty()) continue;
        if (!SimKeyboardLine(sim, line, out, error)) std::fprintf(stderr, "portsim: %s\n", error.c_str());
      }
    }
  }
  CloseLink(link);
  return status;
}
