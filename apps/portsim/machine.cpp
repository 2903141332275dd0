#include "apps/portsim/machine.h"

#include <algorithm>
#include <charconv>

#include "apps/portsim/controller.h"

namespace ncw::portsim {
namespace {

// Guards from_chars, which would accept a minus sign and stop without an error at the first
// character that is no digit.
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A flow-control byte in the machine's code: with its parity bit in the
// ASCII codes; an EIA control sends it as plain ASCII.
std::string FlowByte(const Machine& m, const HostTables& tables, char b) {
  const uint16_t code = tables.send[static_cast<unsigned char>(b)][m.code];
  return std::string(1, code != 0 ? static_cast<char>(code) : b);
}

}  // namespace

std::optional<std::vector<ScriptStep>> ParseScript(std::string_view text, std::string& error) {
  std::vector<ScriptStep> steps;
  int lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line == "wait-for-eor") {
      steps.push_back({ScriptStep::Kind::WaitForEor, 0, {}});
      continue;
    }
    if (line.front() == '@') {
      const std::size_t blank = line.find(' ');
      // The count leaves out the @: in "@250 T0012" the blank is at 4, so 3 characters are taken
      // from index 1.
      const std::string_view digits = line.substr(1, blank == std::string_view::npos ? line.npos : blank - 1);
      int64_t ms = 0;
      // A number too large for 64 bits passes AllDigits and is refused by from_chars.
      if (!AllDigits(digits) || std::from_chars(digits.data(), digits.data() + digits.size(), ms).ec != std::errc()) {
        error = "line " + std::to_string(lineNo) + ": a delay is @ and milliseconds";
        return std::nullopt;
      }
      steps.push_back({ScriptStep::Kind::Delay, ms, {}});
      if (blank != std::string_view::npos && blank + 1 < line.size())
        steps.push_back({ScriptStep::Kind::Send, 0, std::string(line.substr(blank + 1))});
      continue;
    }
    steps.push_back({ScriptStep::Kind::Send, 0, std::string(line)});
  }
  return steps;
}

std::string Encode(const Machine& m, const HostTables& tables, std::string_view text) {
  std::string out;
  const std::string block = std::string(text) + HostEndOfBlock(m.code);
  for (const char c : block) {
    // The end of block goes through the table like the text; code 0 marks a character that is left
    // out.
    const uint16_t code = tables.send[static_cast<unsigned char>(c)][m.code];
    if (code != 0) out += static_cast<char>(code);
  }
  return out;
}

void StartScript(Machine& m, int64_t nowMs) {
  m.next = 0;
  m.dueMs = nowMs;
}

namespace {

// A drip control runs the blocks that are due out of its buffer, and sends
// XON once it is down to its low-water mark.
void DripTick(Machine& m, const HostTables& tables, int64_t nowMs, std::string& out) {
  const DripRule& r = m.drip;
  DripState& d = m.dripState;
  if (r.bufferBytes == 0) return;
  const int64_t interval = r.blocksPerSecond > 0 ? std::max<int64_t>(1, 1000 / r.blocksPerSecond) : 0;
  while (!d.blocks.empty() && nowMs >= d.runAtMs) {
    d.held -= d.blocks.front();
    d.blocks.pop_front();
    ++d.run;
    d.runAtMs = nowMs + interval;
    if (r.stopEvery > 0 && d.run % r.stopEvery == 0) d.runAtMs = nowMs + r.stopMs;
  }
  if (d.stopped && d.held <= r.lowBytes) {
    d.stopped = false;
    out += FlowByte(m, tables, kDc1);
  }
}

// Bytes into a drip control's buffer; XOFF at its high-water mark.
void DripReceive(Machine& m, const HostTables& tables, uint8_t decoded, std::string& out) {
  const DripRule& r = m.drip;
  DripState& d = m.dripState;
  ++d.partial;
  ++d.held;
  if (d.held > r.bufferBytes) ++d.overflow;
  if (decoded == '\n') {
    d.blocks.push_back(d.partial);
    d.partial = 0;
  }
  if (!d.stopped && d.held >= r.highBytes) {
    d.stopped = true;
    out += FlowByte(m, tables, kDc3);
  }
}

}  // namespace

std::string MachineTick(Machine& m, const HostTables& tables, int64_t nowMs, std::vector<std::string>* sent) {
  std::string out;
  DripTick(m, tables, nowMs, out);
  if (m.xonAtMs && nowMs >= *m.xonAtMs) {
    m.xonAtMs.reset();
    m.receivedSinceXon = 0;
    out += FlowByte(m, tables, kDc1);
  }
  while (m.next < m.steps.size() && nowMs >= m.dueMs) {
    const ScriptStep& s = m.steps[m.next];
    if (s.kind == ScriptStep::Kind::WaitForEor) {
      if (m.eorsPending == 0) break;
      --m.eorsPending;
      m.dueMs = nowMs;  // a delay after it counts from now
    } else if (s.kind == ScriptStep::Kind::Delay) {
      m.dueMs += s.ms;  // from when the step was due, however late it runs
    } else {
      out += Encode(m, tables, s.text);
      if (sent) sent->push_back(s.text);
    }
    ++m.next;
  }
  return out;
}

std::string MachineReceive(Machine& m, const HostTables& tables, std::string_view bytes, int64_t nowMs) {
  std::string out;
  const int column = ReceiveColumn(m.code);
  for (const char b : bytes) {
    const uint8_t decoded = tables.receive[static_cast<unsigned char>(b)][column];
    if (decoded == '%') ++m.eorsPending;
    if (m.drip.bufferBytes > 0) DripReceive(m, tables, decoded, out);
    ++m.receivedSinceXon;
    if (m.xoff.afterBytes > 0 && !m.xonAtMs && m.receivedSinceXon >= m.xoff.afterBytes) {
      m.xonAtMs = nowMs + m.xoff.forMs;
      out += FlowByte(m, tables, kDc3);
    }
  }
  return out;
}

std::optional<int64_t> MachineDueMs(const Machine& m) {
  std::optional<int64_t> due = m.xonAtMs;
  if (m.drip.bufferBytes > 0 && !m.dripState.blocks.empty() && (!due || m.dripState.runAtMs < *due))
    due = m.dripState.runAtMs;
  if (m.next < m.steps.size()) {
    // A wait for an end of record is woken by input; once one is in, the
    // step waits for the time of the delay before it only.
    const bool ready = m.steps[m.next].kind != ScriptStep::Kind::WaitForEor || m.eorsPending > 0;
    if (ready && (!due || m.dueMs < *due)) due = m.dueMs;
  }
  return due;
}

}  // namespace ncw::portsim
