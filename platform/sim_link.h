// The operating-system side of portsim, the port-controller simulator: its
// line to the host (a new pseudo-terminal, or a serial device), the operator's
// lines on standard input, the stop signals, the clock and the files it
// reads and appends to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ncw {

struct SimLink {
  int fd = -1;       // what portsim reads and writes
  int slaveFd = -1;  // a pseudo-terminal's slave, held open so the line stays up between hosts
  std::string path;  // the device the host opens
  std::string link;  // the symlink made to it (removed on close)
};

// A new pseudo-terminal, raw, its slave path in link.path; with a non-empty
// `linkPath` a symlink there to the slave (an old symlink is replaced). False
// and a message when it cannot be made.
bool OpenPtyLink(const std::string& linkPath, SimLink& link, std::string& error);
// A serial device, raw at `baud` with 8 data bits, no parity, 1 stop bit.
bool OpenDeviceLink(const std::string& path, int baud, SimLink& link, std::string& error);
void CloseLink(SimLink& link);

// Appends every waiting byte of the line to `out`; false when reading fails.
bool ReadLink(SimLink& link, std::string& out);
// Writes what the line takes now and removes that from `pending`; false when
// the line is gone.
bool WriteLink(SimLink& link, std::string& pending);

// Makes SIGTERM and SIGINT stop the wait below instead of the program, and
// keeps a vanished peer's SIGPIPE away.
void InstallStopSignals();

struct SimEvents {
  bool line = false;    // the line has bytes, or has hung up
  bool hangup = false;  // the line is down (with no bytes left, it is gone)
  bool input = false;   // standard input has a line or more (or its end)
  bool stop = false;    // SIGTERM or SIGINT came
};
// Sleeps in poll until the line has bytes (or takes bytes, with `wantWrite`),
// standard input has something (with `watchInput`), a stop signal comes, or
// timeoutMs have passed (-1: no limit).
SimEvents WaitSim(const SimLink& link, bool wantWrite, bool watchInput, int timeoutMs);

// Reads what standard input has and appends its complete lines to `lines`
// (`partial` keeps the start of an unfinished one). False at its end.
bool ReadInputLines(std::string& partial, std::vector<std::string>& lines);

bool ReadWholeFile(const std::string& path, std::string& out);
// Appends to the file, creating it (and its directory) if need be.
bool AppendToFile(const std::string& path, std::string_view bytes);

}  // namespace ncw
