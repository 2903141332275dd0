/*
 * Works out from the serial settings how much may wait in the driver and how long to sleep beyond
 * that, and sorts flow bytes and stored characters for a sender. Nothing is kept here between
 * calls; the suppression switch lives in the caller's SendState.
 */
#include "tapeio/line.h"

#include <algorithm>

#include "store/program_store.h"

namespace ncw {
namespace {

constexpr uint8_t kDc1 = 17;
constexpr uint8_t kDc2 = 18;
constexpr uint8_t kDc3 = 19;
constexpr uint8_t kDc4 = 20;

// The bits of one character on the line.
int CharacterBits(const SerialSettings& s) { return 1 + s.dataBits + (s.parity == 'N' ? 0 : 1) + s.stopBits; }

}  // namespace

int QueueAllowance(const SerialSettings& s) {
  if (s.baud <= 0) return kMaxQueuedBytes;
  const int64_t perWindow = 1000LL * CharacterBits(s);  // bit-milliseconds a character takes
  // Rounded up to whole characters: 9600 baud at 10 bits gives 28800 / 10000, so 3; 300 baud gives
  // 1, raised to 2.
  return std::max(kMaxQueuedBytes, static_cast<int>((int64_t{s.baud} * kQueuedLineMs + perWindow - 1) / perWindow));
}

int64_t QueueWaitMs(const SerialSettings& s, int queued) {
  if (s.baud <= 0) return 1;
  // The + 1 makes room for the next character: with 5 queued and 3 allowed, 3 must leave.
  const int64_t over = std::max(1, queued - QueueAllowance(s) + 1);
  // Rounded down: the line must not run dry while the sender sleeps.
  return std::max<int64_t>(1, over * CharacterBits(s) * 1000 / s.baud);
}

FlowSignal FlowSignalOf(uint8_t byte) {
  const uint8_t flow = byte & 0x7F;
  if (flow == kDc3) return FlowSignal::Xoff;
  if (flow == kDc1) return FlowSignal::Xon;
  return FlowSignal::None;
}

bool LeftOut(SendState& state, uint8_t c, PunchControls controls) {
  const bool real = controls == PunchControls::StoredAndReal;
  // Sections do not nest: a second punch-off is swallowed here, and the first punch-on ends the
  // section.
  if (state.suppressing) {
    if (c == kStoredPunchOn || (real && c == kDc2)) state.suppressing = false;
    return true;
  }
  if (c == kStoredPunchOff || (real && c == kDc4)) {
    state.suppressing = true;
    return true;
  }
  return false;
}

bool CutContinuation(std::string& block) {
  // The empty test must come first, as back() needs a character.
  if (block.empty() || static_cast<uint8_t>(block.back()) != kContinuationMark) return false;
  block.pop_back();
  return true;
}

}  // namespace ncw
