// The host's status record: a small file of its own on the data disk, beside
// the activity log, that tells a shop what each port is doing, how far a
// transfer has got, and the last request, event and error of each port with
// their times. The host only writes it (atomically, at each event, during a
// transfer at most once a second, and every half minute while it scans), and
// never reads it back; docs/status.md gives its format and the rule by which
// a reader tells a host that is gone.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "dnc/activity_log.h"
#include "dnc/config.h"
#include "platform/result.h"

namespace ncw {

struct DncHost;
struct HostFault;

enum class PortActivity { Idle, Sending, Receiving, LineLost };
std::string_view ActivityName(PortActivity a);  // "idle", "sending", "receiving", "line lost"

// A text and the time it came (seconds since the epoch; 0: never).
struct Stamped {
  std::string text;
  int64_t at = 0;
};

struct PortStatus {
  PortActivity state = PortActivity::Idle;
  bool receiving = false;  // the last transfer came from the machine
  std::string program;     // the program number, or CONTENTS for the directory
  std::string unit;        // what done and total count: "bytes" or "blocks"
  uint64_t done = 0;
  uint64_t total = 0;  // 0: not known (a program coming in)
  // A drip feed: the block being sent ("N1234", or its count when it has no
  // number) and how long the machine has held the line (0: it is not held).
  std::string block;
  int64_t heldMs = 0;
  Stamped request, event, error;
};

// What the host's mode is, for the record's mode line.
enum class HostMode { StartMenu, Scanning, Terminal, Editor, Stopped };
std::string_view HostModeName(HostMode m);  // "start menu", "scanning", "terminal", "editor", "stopped"

struct HostStatus {
  int64_t started = 0;  // epoch seconds; 0 until the first record
  std::string startedText;
  HostMode mode = HostMode::StartMenu;
  std::array<PortStatus, kMaxDncPorts + 1> ports{};  // by port (index 0 unused)
  uint64_t sequence = 0;                             // records written
  int64_t writtenAtMs = 0;                           // the clock's Millis at the last record
  bool written = false;
};

// How often the record is written: during a transfer at most once a second,
// while scanning at least every half minute; a reader takes a record older
// than kStatusStaleSeconds for a host that is gone.
constexpr int64_t kStatusProgressMs = 1000;
constexpr int64_t kStatusHeartbeatMs = 30000;
constexpr int64_t kStatusStaleSeconds = 90;

// The record's name for a host (".torval-" + the host's name, letters,
// digits and "-" kept, + ".status") and the directory it stands in: that of
// the activity log file, else the current directory of the current drive.
std::string StatusFileName(std::string_view hostName);
std::string StatusDirectory(const LogDestination& log);

// The record's text: one "key=value" a line. Pure.
struct StatusHeader {
  std::string_view host;
  long pid = 0;
  int64_t now = 0;
  std::string_view nowText;  // "MM-DD-YYYY HH:MM:SS"
  int ports = 0;
};
std::string StatusRecordText(const HostStatus& s, const StatusHeader& header);

// What a failure entry of a shared log adds after its text: the program and
// how far it got ("program 0012, 1536 of 4096 bytes sent"); empty when the
// port had no program on the way.
std::string FailureDetail(const PortStatus& s);

// Whether an entry tells of a transfer that failed.
bool IsFailure(LogCode code);

// Why the record is written now: an event (always), progress (once a
// second at most), or a pass of the scanning loop (every half minute).
enum class StatusWrite { Event, Progress, Pass };
// Writes the record when it is due. A host whose platform has no process id
// keeps none. A record that cannot be written is left for the next one: the
// status never stops the host.
void WriteStatusRecord(DncHost& h, StatusWrite why);

// Logs an event as LogEvent does (with the host's name and the failure's
// facts when the log is shared) and notes it in the status record: the
// request, the event, the error, and the port's state after it.
Status LogHostEvent(DncHost& h, LogCode code, const LogFacts& facts);

// A transfer on `port` has got `done` of `total` (0: not known) in `unit`.
void NoteProgress(DncHost& h, int port, PortActivity state, std::string_view program, std::string_view unit,
                  uint64_t done, uint64_t total, std::string_view block = {}, int64_t heldMs = 0);

// The scanning loop's own events: a pass in a mode (a port that answered its
// selection is no longer lost; while the controller line is away, no port
// answers), and a fault, which leaves the port it struck with its error (a
// line that failed: "line lost").
void NoteScanPass(DncHost& h, HostMode mode, bool lineThere = true);
// The controller line went away (every port is lost with it) or came back
// (every port is idle again), with the log's entry as each port's event.
void NoteControllerLine(DncHost& h, bool there);
void NoteHostFault(DncHost& h, const HostFault& fault);
void NoteHostMode(DncHost& h, HostMode mode);
// The host has started: its start time, and the first record.
void NoteHostStarted(DncHost& h);

}  // namespace ncw
