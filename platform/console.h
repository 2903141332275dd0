// What a program of the command line that keeps running needs of its
// standard output and of the signals that end it: `ncw log --follow` writes
// as entries come, sleeps between its looks, and ends on SIGINT or SIGTERM
// or once nobody reads its output any more.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace ncw {

// From now on SIGINT and SIGTERM only note that the program is to end
// (StopRequested), and a write to a closed pipe fails instead of killing the
// program.
void CatchStopSignals();
bool StopRequested();

// Writes the bytes to the standard output at once: 0, or the error (a pipe
// whose reader is gone).
Status WriteOutput(std::string_view bytes);
// Whether the standard output is a pipe or socket whose reader has gone.
bool OutputClosed();

// Sleeps (in poll, on nothing) for up to `ms`; a signal ends it early.
void PauseMs(int64_t ms);

// For a server of many threads: SIGINT and SIGTERM blocked in the calling
// thread and in every thread it starts afterwards, SIGPIPE ignored.
void BlockStopSignals();
// Sleeps until SIGINT or SIGTERM arrives (blocked by BlockStopSignals).
void WaitForStopSignal();
// Sends this process SIGTERM, which ends WaitForStopSignal (when the server
// ends by itself).
void SendStopSignal();

// A small host file read whole (a token file, a credential): 0 or the error.
// More than `max` bytes is refused.
Status ReadSmallHostFile(const std::string& path, size_t max, std::string& bytes);

}  // namespace ncw
