// Reading torval's activity logs: each line an entry (docs/torval.md), the
// lines of several hosts' logs merged by time and filtered, the last entries
// of a long log read from its end, and broken lines told apart from the rest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/result.h"

namespace ncw::shop {

// A local time of the host's clock as seconds since 1970-01-01 00:00 of its
// calendar (no time zone is applied: the log holds the host's local time).
using LocalSeconds = int64_t;
// "MM-DD-YYYY" and "HH:MM:SS" as torval writes them; nullopt when they are not.
std::optional<LocalSeconds> ParseLogTime(std::string_view date, std::string_view time);
// The ISO 8601 form of a local time: "2026-12-22T13:49:07".
std::string IsoLocalTime(LocalSeconds t);
// A time as typed for a range: "2026-12-22T13:49:07", "2026-12-22 13:49",
// "2026-12-22" (its midnight), or an age before `now`: "90s", "15m", "2h",
// "3d". Nullopt when it is none of these.
std::optional<LocalSeconds> ParseTypedTime(std::string_view typed, LocalSeconds now);

// One line of a log.
struct LogEntry {
  std::string host;                  // "[HOST] " of a shared log; else empty
  int port = 0;                      // "Port N:"; 0 for an entry of no port
  std::string text;                  // the event without its date and time ("Request for file 0012")
  std::string program;               // the program the entry names ("0012"), else empty
  std::optional<LocalSeconds> time;  // its own date and time, else the last one before it in its file
  bool timeOwn = false;              // the time is the entry's own
  std::string file;                  // the log it came from, as named
  uint64_t line = 0;                 // its line in that file (1, 2, ...); 0 when the log was read from its end
  uint64_t offset = 0;               // the byte where the line begins
};

// A line that is no entry: cut off, binary bytes, or no date where there must be one.
struct BrokenLine {
  std::string file;
  uint64_t line = 0;  // 0 when the log was read from its end: `offset` says where
  uint64_t offset = 0;
  std::string why;
};

// What a line holds: an entry, or why it is none. `lastTime` is the time of
// the entry before it (for an entry without a date of its own) and is moved on
// by an entry that has one.
struct ParsedLine {
  std::optional<LogEntry> entry;
  std::string broken;  // why the line is no entry, when it is none
};
ParsedLine ParseLogLine(std::string_view line, std::optional<LocalSeconds>& lastTime);

struct LogFilter {
  std::vector<int> ports;                    // empty: every port
  std::vector<std::string> programs;         // padded to four; empty: every program
  std::vector<std::string> hosts;            // empty: every host (case does not count)
  std::optional<LocalSeconds> since, until;  // until is exclusive
  std::string text;                          // only entries whose text holds it (case does not count); empty: all
  size_t last = 0;                           // only the last N entries that pass (0: all)
};
bool Passes(const LogEntry& e, const LogFilter& filter);

// One log to read, and where reading it goes on for --follow.
struct LogSource {
  const Dos* dos = nullptr;  // the directory it is in
  std::string dosPath;       // its name there
  std::string name;          // as the reader names it in messages and entries
  uint64_t readTo = 0;       // the bytes read so far (lines after it are new)
  std::optional<LocalSeconds> lastTime;
  uint64_t lineNumber = 0;  // the lines read so far; 0 after reading from the end
  bool numbered = true;
  std::string host;  // given to the entries of a log that names no host (a host's own log)
};

struct LogRead {
  std::vector<LogEntry> entries;  // merged by time, filtered
  std::vector<BrokenLine> broken;
  std::vector<std::pair<std::string, Status>> failed;  // logs that could not be read
};
// Reads the logs and merges them by time (entries of equal time keep the
// order of their files). With `filter.last` or `filter.since`, each log is
// read from its end only as far back as is needed. A last line without its
// line end is cut off; `keepUnfinished` leaves it for the next read instead
// (a host may be writing it).
LogRead ReadLogs(std::vector<LogSource>& sources, const LogFilter& filter, bool keepUnfinished = false);
// What came into the logs since they were read last (a log that became
// shorter was rotated: it is read from its start).
LogRead ReadNewEntries(std::vector<LogSource>& sources, const LogFilter& filter);

// The log of a data directory: the file DNCDATA's third line names
// ("ACTIVITY", "B:\LOGS\ACTIVITY"), ACTIVITY without a DNCDATA; nullopt when
// DNCDATA names the printer or no log.
std::optional<std::string> DataDirectoryLog(const Dos& dos);

}  // namespace ncw::shop
