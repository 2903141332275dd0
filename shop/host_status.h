// Reading the status records the torval hosts keep on the data disk
// (docs/status.md): one record a host, its ports, and whether the host is
// live, gone (its record stale) or stopped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/result.h"

namespace ncw::shop {

struct PortStatus {
  int port = 0;
  std::string state;    // idle, sending, receiving, line lost
  std::string program;  // "0012", "CONTENTS", or empty
  std::string unit;     // bytes or blocks
  int64_t done = 0, total = 0;
  std::string block;  // a drip feed: the block being sent
  int64_t held = 0;   // a drip feed: seconds the machine has held the line (XOFF)
  std::string request;
  int64_t requestTime = 0;
  std::string event;
  int64_t eventTime = 0;  // seconds since 1970 UTC, 0: never
  std::string error;
  int64_t errorTime = 0;
};

// What the reader makes of the host.
enum class Liveness {
  Live,     // renewing its record, or someone working at it (terminal, editor)
  Stale,    // scanning or at its start menu, and its record too old: gone
  Stopped,  // it ended
};
std::string_view LivenessName(Liveness l);

struct HostStatus {
  std::string file;  // the record's name (".torval-MILL-A.status")
  std::string host;
  long pid = 0;
  int64_t started = 0, time = 0;  // seconds since 1970 UTC
  int64_t sequence = 0;
  int64_t staleAfter = 90;
  std::string mode;
  Liveness liveness = Liveness::Live;
  bool clockAhead = false;  // the record is from the reader's future: one of the clocks is off
  std::vector<PortStatus> ports;
};

// Seconds a record's time may be ahead of the reader's clock before the
// reader says a clock is off.
inline constexpr int64_t kClockSlack = 5;

// One record's text read at `now` (seconds since 1970 UTC); why it is none
// when it is not a record of this format or is damaged.
struct ParsedStatus {
  std::optional<HostStatus> status;
  std::string why;
};
ParsedStatus ParseStatusRecord(std::string_view text, int64_t now);

struct StatusRead {
  std::vector<HostStatus> hosts;                             // by host name
  std::vector<std::pair<std::string, std::string>> skipped;  // a record and why it is skipped
  Status failure;                                            // the directory could not be listed
};
// Every `.torval-HOST.status` of the data directory.
StatusRead ReadHostStatuses(Dos& dos, int64_t now);
// The host whose log stands in the directory, for the entries of a log that
// names none: the host of its one status record; empty when there are none or
// several.
std::string OnlyHost(Dos& dos);

}  // namespace ncw::shop
