// What a program of the command line that keeps running needs of its
// standard output and of the signals that end it: `ncw log --follow` writes
// as entries come, sleeps between its looks, and ends on SIGINT or SIGTERM
// or once nobody reads its output any more.
#pragma once

#include <cstdint>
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

}  // namespace ncw
