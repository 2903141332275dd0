// The rules of a line that every sender of programs keeps, whatever its
// tables and screens: how much may wait in the serial driver, what a byte
// from the far end means for the flow, which characters a suppressed section
// leaves out, and where a block goes on in the next one. kelm's punch and the
// DNC host's sender both go by these.
#pragma once

#include <cstdint>
#include <string>

#include "platform/serial.h"

namespace ncw {

// While the sender runs, the characters of kQueuedLineMs on the line (and at
// least kMaxQueuedBytes) may wait in the driver: XOFF, a dropped line and
// ESC stop the line within as many characters, and the line does not run
// dry while the sender sleeps, which it does in whole milliseconds.
constexpr int kMaxQueuedBytes = 2;
constexpr int kQueuedLineMs = 3;
int QueueAllowance(const SerialSettings& settings);
// The sleep (whole milliseconds, rounded down, at least 1) until the line has
// taken enough of `queued` waiting characters for the next one to be written.
int64_t QueueWaitMs(const SerialSettings& settings, int queued);

// A byte from the far end while a sender runs: XOFF (DC3) stops the sender,
// XON (DC1) lets it go on, with or without bit 7; any other byte is none of
// the two.
enum class FlowSignal { None, Xoff, Xon };
FlowSignal FlowSignalOf(uint8_t byte);

// The stored forms of DC4 (punch off) and DC2 (punch on), which bound the
// suppressed sections of a text.
constexpr uint8_t kStoredPunchOff = 220;
constexpr uint8_t kStoredPunchOn = 218;

// The suppression switch: off at the start of a transfer, kept from one block
// to the next of the same transfer.
struct SendState {
  bool suppressing = false;
};

// Which characters bound a suppressed section: the stored DC4 (220) and DC2
// (218) only, or the real DC4 (20) and DC2 (18) as well.
enum class PunchControls { Stored, StoredAndReal };
// Takes the next character of a text through the switch; true when it is
// left out: a DC4 turns suppression on, a DC2 turns it off, neither of the
// two is sent while they do so, and nothing is sent while suppression is on.
// A DC2 outside a suppressed section is sent.
bool LeftOut(SendState& state, uint8_t c, PunchControls controls);

// A block whose last character is the continuation mark goes on in the next
// one: the mark is taken off, and the block is sent without an end of block.
// True when the block goes on.
bool CutContinuation(std::string& block);

}  // namespace ncw
