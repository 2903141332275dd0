// The simulated CNC machines behind portsim's controller: each sends request
// lines from a script or from the keyboard in its tape code, records what it
// receives, and can hold the line with XOFF for a while.
//
// Script format, one step a line:
//   # text          a comment (blank lines are skipped too)
//   @MS             wait MS milliseconds before the next step
//   @MS TEXT        wait MS milliseconds, then send TEXT
//   wait-for-eor    wait until the machine has received an end of record
//                   (a "%") that no earlier wait-for-eor took
//   TEXT            send TEXT and the machine's end of block
// Text is sent in the machine's tape code; a character without a code in it
// is left out. Lines may end in CR LF or LF.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dnc/tables.h"

namespace ncw::portsim {

struct ScriptStep {
  enum class Kind { Send, Delay, WaitForEor };
  Kind kind = Kind::Send;
  int64_t ms = 0;    // Delay
  std::string text;  // Send
};

// The steps of a script text; nullopt and a message naming the line for a
// line that is no step.
std::optional<std::vector<ScriptStep>> ParseScript(std::string_view text, std::string& error);

// XOFF after `afterBytes` received bytes (counted from the start and again
// after each XON), XON `forMs` later. afterBytes 0: never.
struct XoffRule {
  int64_t afterBytes = 0;
  int64_t forMs = 0;
};

// A drip-feeding control: it runs the program out of a buffer as it comes
// in. It sends XOFF when the buffer holds `highBytes` and XON when it is
// down to `lowBytes`; it runs `blocksPerSecond` blocks a second out of it;
// after every `stopEvery` blocks run (0: never) it stops running for
// `stopMs`, so the line stays held that long (a tool change, a stop by the
// operator). bufferBytes 0: no drip control. Bytes beyond the buffer are
// counted as overflow (a host that sent past the XOFF).
struct DripRule {
  int64_t bufferBytes = 0;
  int64_t highBytes = 0;
  int64_t lowBytes = 0;
  int64_t blocksPerSecond = 0;
  int64_t stopEvery = 0;
  int64_t stopMs = 0;
};

struct DripState {
  std::deque<int64_t> blocks;  // the bytes of each whole block in the buffer
  int64_t partial = 0;         // of the block still coming
  int64_t held = 0;            // bytes in the buffer, the partial block too
  bool stopped = false;        // XOFF sent, no XON yet
  int64_t runAtMs = 0;         // when the next block may run
  int64_t run = 0;             // blocks run
  int64_t overflow = 0;
};

struct Machine {
  int port = 0;
  int code = kHostEvenParity;  // tape code 0-3 of what it sends
  std::vector<ScriptStep> steps;
  std::size_t next = 0;  // the script step to run
  int64_t dueMs = 0;     // when it may run (a delay)
  int eorsPending = 0;   // ends of record received and not yet waited for
  XoffRule xoff;
  int64_t receivedSinceXon = 0;
  std::optional<int64_t> xonAtMs;  // XOFF sent, XON due then
  DripRule drip;
  DripState dripState;
};

// The bytes of `text` followed by the machine's end of block, through the
// host's send table in the machine's tape code.
std::string Encode(const Machine& m, const HostTables& tables, std::string_view text);

// Starts the script at `nowMs`.
void StartScript(Machine& m, int64_t nowMs);

// What the machine sends by `nowMs`: the script steps that are due, and XON
// when its XOFF time is up. The script's lines it sent are added to `sent`.
std::string MachineTick(Machine& m, const HostTables& tables, int64_t nowMs, std::vector<std::string>* sent = nullptr);

// The machine has received `bytes` at `nowMs`: counts ends of record, and
// returns the XOFF it sends when its rule says so (else empty).
std::string MachineReceive(Machine& m, const HostTables& tables, std::string_view bytes, int64_t nowMs);

// When MachineTick next has something to do (nullopt: only on input).
std::optional<int64_t> MachineDueMs(const Machine& m);

}  // namespace ncw::portsim
