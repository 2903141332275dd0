#include "dnc/controller.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/text.h"
#include "common/ui.h"
#include "dnc/delay.h"
#include "tapeio/line.h"

namespace ncw {

namespace {

constexpr int kBoxTop = 1, kBoxBottom = 9, kBoxLeft = 10, kBoxRight = 70;

struct PacingStep {
  int baud;
  int64_t wait;
};
constexpr std::array<PacingStep, 8> kPacing{{
    {110, 84},
    {135, 68},
    {300, 27},
    {600, 10},
    {1200, 2},
    {2400, 0},
    {4800, 0},
    {9600, 0},
}};

// One byte from the line as it came; false when none could be read.
bool ReadFlowByte(SerialPort& line, uint8_t& byte) {
  std::string got;
  if (line.Read(got, 1) != 0 || got.empty()) return false;
  byte = static_cast<uint8_t>(got[0]);
  return true;
}

// How a flow-control check ended.
enum class FlowEnd { Go, TimedOut, Ended };

// The flow-control check before a character: reads the machine's XON/XOFF
// (other bytes wait in readAhead for the port's next request) and, while
// stopped, waits in 100-unit steps for XON. Input wakes the wait at once, but
// a step counts only when its 100 units have passed, so a machine that
// chatters while stopped does not shorten the time-out. TimedOut when still
// stopped after the last step; a drip feed has no last step, wakes for keys
// too and ends on ESC.
FlowEnd FlowCheck(DncHost& h, const HostTransfer& t) {
  SerialPort& line = *h.line;
  Platform& p = *h.p;
  bool stopped = false;
  int tries = 0;
  int64_t stepEnd = -1;
  int64_t heldFrom = -1;
  for (;;) {
    // One byte at a time: the check ends as soon as the machine is not stopped.
    bool lineFailed = false;
    if (line.Waiting() > 0) {
      uint8_t b = 0;
      if (ReadFlowByte(line, b)) {
        const FlowSignal flow = FlowSignalOf(b);
        if (flow == FlowSignal::Xoff)
          stopped = true;
        else if (flow == FlowSignal::Xon)
          stopped = false;
        // Anything else is the machine's own words (its next request, sent
        // as the host ends): kept in order for the port, not lost.
        else if (h.readAhead.size() < kKeptInput)
          h.readAhead.push_back(static_cast<char>(b));
      } else {
        lineFailed = true;  // ignored; the step is slept out
      }
    }
    if (!stopped) {
      if (heldFrom >= 0 && t.held) t.held(0);
      return FlowEnd::Go;
    }
    if (t.drip && EscapeTyped(p)) return FlowEnd::Ended;
    if (heldFrom < 0) heldFrom = p.clock->Millis();
    if (stepEnd < 0) stepEnd = p.clock->Millis() + kFlowWaitUnits * kDelayUnitMs;
    const int64_t now = p.clock->Millis();
    if (now < stepEnd) {
      if (lineFailed) {
        p.Wait(stepEnd - now);
      } else if (line.Waiting() == 0) {
        p.WaitForInput(&line, stepEnd - now, t.drip);
      }
      if (p.clock->Millis() < stepEnd) continue;  // input came: look at it
    }
    stepEnd = -1;
    if (t.held) t.held(p.clock->Millis() - heldFrom);
    if (t.drip) continue;
    if (tries >= kFlowTries) return FlowEnd::TimedOut;
    ++tries;
  }
}

}  // namespace

void DrawControllerPicture(Platform& p) {
  Screen& s = p.screen;
  const std::string edge = Repeat(static_cast<char>(196), kBoxRight - kBoxLeft - 1);
  s.PutText(kBoxTop, kBoxLeft, std::string(1, static_cast<char>(218)) + edge + static_cast<char>(191), kFrameAttr);
  for (int row = kBoxTop + 1; row < kBoxBottom; ++row) {
    s.PutText(row, kBoxLeft, std::string(1, static_cast<char>(179)), kFrameAttr);
    s.PutText(row, kBoxRight, std::string(1, static_cast<char>(179)), kFrameAttr);
  }
  s.PutText(kBoxBottom, kBoxLeft, std::string(1, static_cast<char>(192)) + edge + static_cast<char>(217), kFrameAttr);
  s.PutText(3, 31, "RS-232 PORT CONTROLLER", kNormalAttr);
  std::string labels = "POWER         ";
  for (int port = 1; port <= kMaxDncPorts; ++port) labels += NumItem(port) + "  ";
  s.PutText(6, 14, labels, kNormalAttr);
  s.PutText(kLampRow, kPowerLampCol, std::string(1, static_cast<char>(kLampOn)), kPowerAttr);
  for (int port = 1; port <= kMaxDncPorts; ++port)
    s.PutText(kLampRow, LampColumn(port), std::string(1, static_cast<char>(kLampOff)), kLampAttr);
  s.SetAttr(kNormalAttr);
}

namespace {

// Every byte waiting on the line, appended to `to` up to `cap` bytes (the
// rest is read and dropped).
void TakeWaiting(SerialPort& line, std::string& to, size_t cap) {
  std::string got;
  for (int n = line.Waiting(); n > 0; n = line.Waiting()) {
    if (line.Read(got, n) != 0 || got.empty()) return;
    if (to.size() < cap) to.append(got, 0, cap - to.size());
  }
}

}  // namespace

void DiscardInput(DncHost& h) {
  std::string junk;
  TakeWaiting(*h.line, junk, 0);
  h.readAhead.clear();
  for (PortState& state : h.portState) state.kept.clear();
}

bool InputWaiting(DncHost& h) { return !h.readAhead.empty() || h.line->Waiting() > 0; }

Result<bool> ReadInputByte(DncHost& h, int64_t ms, uint8_t& byte) {
  if (!h.readAhead.empty()) {
    byte = static_cast<uint8_t>(h.readAhead.front());
    h.readAhead.erase(0, 1);
    return {kOk, true};
  }
  SerialPort& line = *h.line;
  if (line.Waiting() == 0 && (ms <= 0 || !h.p->WaitForInput(&line, ms, false))) return {kOk, false};
  std::string got;
  if (const Status err = line.Read(got, 1); err != kOk || got.empty()) return {err, false};
  byte = static_cast<uint8_t>(got[0]);
  h.selectedOpen = true;  // a byte after the poll: the controller opened the port
  return {kOk, true};
}

std::string SelectString(int port) { return {kDc4, static_cast<char>('0' + port), '\r'}; }

namespace {

// After the select of another port, what the controller had already put on
// its way from the port before (its transmitter, the wire, a device
// server's or a pseudo-terminal's buffer) still comes: read into `to` (up
// to `cap`, the rest dropped) until the line has been quiet for
// kSwitchQuietMs after the select has left, kSwitchLimitMs at most.
void TakeInFlight(DncHost& h, std::string& to, size_t cap) {
  Platform& p = *h.p;
  SerialPort& line = *h.line;
  const int64_t limit = p.clock->Millis() + kSwitchLimitMs;
  for (;;) {
    TakeWaiting(line, to, cap);
    const int queued = line.OutputQueued();
    const int64_t quiet = kSwitchQuietMs + (queued > 0 ? QueueWaitMs(h.link, queued) : 0);
    const int64_t left = limit - p.clock->Millis();
    if (left <= 0 || !p.WaitForInput(&line, std::min(quiet, left), false)) return;
  }
}

}  // namespace

Status SelectPort(DncHost& h, int port) {
  Screen& s = h.p->screen;
  const int before = h.selected;
  const bool open = std::exchange(h.selectedOpen, false);
  // Input still waiting when another port is selected is the port's before:
  // what its machine sent while the port stayed open after a request, such
  // as its next request. It waits for that port's next turn.
  std::string junk;
  std::string* keep = &h.readAhead;  // the same port again: its own input stays its own
  size_t cap = std::string::npos;
  if (port != before) {
    const bool known = before >= 1 && before <= kMaxDncPorts;
    keep = known ? &h.State(before).kept : &junk;
    cap = known ? kKeptInput : 0;
    if (known) keep->append(h.readAhead, 0, kKeptInput - std::min(kKeptInput, keep->size()));
    h.readAhead.clear();
    TakeWaiting(*h.line, *keep, cap);
  }
  h.selected = port;
  s.PutText(kLampRow, h.previousLampColumn, std::string(1, static_cast<char>(kLampOff)), kLampAttr);
  s.PutText(kLampRow, LampColumn(port), std::string(1, static_cast<char>(kLampOn)), kLampAttr);
  s.SetAttr(kNormalAttr);
  h.previousLampColumn = LampColumn(port);
  h.port = port;
  const std::string select = SelectString(port);
  Status err = kOk;
  if (open) {
    // The port before was open: the poll's CR goes only once what was on its
    // way from that port has come, so that none of it is taken for this one's.
    err = h.line->Write(select.substr(0, 2));
    if (err == kOk) TakeInFlight(h, *keep, cap);
    if (err == kOk) err = h.line->Write(select.substr(2));
  } else {
    err = h.line->Write(select);
  }
  if (port != before) {
    h.readAhead = std::move(h.State(port).kept);
    h.State(port).kept.clear();
  }
  return err;
}

bool EscapeTyped(Platform& p) {
  for (std::optional<Key> k = p.Inkey(); k; k = p.Inkey())
    if (k->Is(keys::kEsc)) return true;
  return false;
}

int64_t PacingOfBaud(long baud) {
  int64_t wait = 0;
  for (const PacingStep& step : kPacing)
    if (baud >= step.baud) wait = step.wait;
  return wait;
}

void ComputePacing(DncHost& h) {
  for (int pair = 1; pair <= kMaxDncPorts / 2; ++pair) {
    const int64_t wait = PacingOfBaud(h.config.Port(2 * pair - 1).baud);
    h.State(2 * pair - 1).pacing = static_cast<int>(wait);
    h.State(2 * pair).pacing = static_cast<int>(wait);
  }
}

Result<SendResult> SendRaw(DncHost& h, const HostTransfer& t, std::string_view bytes) {
  SerialPort& line = *h.line;
  const int pacing = (t.port >= 1 && t.port <= kMaxDncPorts) ? h.State(t.port).pacing : 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Only the characters of a few milliseconds wait in the driver, so that
    // the machine's XOFF stops the line within a few characters; the wait
    // sleeps until there is room and ends early when a byte comes in.
    for (int queued = line.OutputQueued(); queued >= QueueAllowance(h.link) && line.Waiting() == 0;
         queued = line.OutputQueued())
      h.p->WaitForInput(&line, QueueWaitMs(h.link, queued), false);
    if ((line.ModemStatus() & kMsrCts) == 0 || line.Waiting() > 0) {
      if (const FlowEnd flow = FlowCheck(h, t); flow != FlowEnd::Go)
        return {kOk, flow == FlowEnd::Ended ? SendResult::Ended : SendResult::TimedOut};
    }
    if (const Status err = line.Write(bytes.substr(i, 1)); err != kOk) return {err, SendResult::LineFailed};
    h.selectedOpen = true;  // host data opens the port
    if (pacing != 0) DncPace(*h.p, pacing);
  }
  return {kOk, SendResult::Sent};
}

void ClearBuffers(DncHost& h) {
  Platform& p = *h.p;
  DrawControllerPicture(p);
  p.screen.PutText(kClearingRow, CentreColumn(kClearingText.size()), kClearingText, kNormalAttr);
  for (int port = 1; port <= kMaxDncPorts; ++port) {
    // A failed line ends the round: the next pass selects a port again and
    // hands the error to the fatal-error handler.
    if (SelectPort(h, port) != kOk) break;
    DncWait(p, kClearWaitUnits);
  }
  DiscardInput(h);
}

}  // namespace ncw
