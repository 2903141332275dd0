// ncw, the shop's command line: the subcommands over shop/, each printing
// what a shop function returns as text or, with --json, as JSON.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/result.h"

namespace ncw::cli {

// The exit statuses scripts can test.
inline constexpr int kExitOk = 0;
inline constexpr int kExitRefused = 1;  // not found, bad input, a damaged history, a disk error
inline constexpr int kExitUsage = 2;    // a command line that is not one

struct Outcome {
  int exitStatus = kExitOk;
  std::string out;  // for the standard output
  std::string err;  // for the standard error
};

// Opens the data directory given by -C (empty: the current one).
using OpenData = std::function<Result<std::unique_ptr<Dos>>(const std::string& dir)>;

// Runs the command line (the arguments after the program's name).
Outcome RunNcw(const std::vector<std::string>& args, const OpenData& open);

}  // namespace ncw::cli
