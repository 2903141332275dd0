// ncw, the shop's command line: the subcommands over shop/, each printing
// what a shop function returns as text or, with --json, as JSON.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/result.h"
#include "shop/versions.h"

namespace ncw::cli {

// The exit statuses scripts can test.
inline constexpr int kExitOk = 0;
inline constexpr int kExitRefused = 1;  // not found, bad input, a damaged history, a disk error
inline constexpr int kExitUsage = 2;    // a command line that is not one
inline constexpr int kExitBroken = 3;   // log: broken lines were met (and told); the rest was read

struct Outcome {
  int exitStatus = kExitOk;
  std::string out;  // for the standard output
  std::string err;  // for the standard error
};

// Opens the data directory given by -C (empty: the current one).
using OpenData = std::function<Result<std::unique_ptr<Dos>>(const std::string& dir)>;

// What log and status need of the world besides the data directory.
struct Services {
  std::function<int64_t()> epochNow;  // seconds since 1970-01-01 00:00 UTC
  std::function<int64_t()> localNow;  // the local clock in the same count (shop::LocalSeconds)
  // For log --follow: writes at once, false when nobody reads any more; and
  // sleeps about `ms` between looks, false when the program is to end.
  std::function<bool(std::string_view)> write;
  std::function<void(std::string_view)> writeErr;
  std::function<bool(int64_t ms)> pause;
};

// Why a request about a program is refused, as the command line tells it.
std::string RefusalText(const shop::Failure& f);

// Runs the command line (the arguments after the program's name).
Outcome RunNcw(const std::vector<std::string>& args, const OpenData& open);
Outcome RunNcw(const std::vector<std::string>& args, const OpenData& open, const Services& services);

}  // namespace ncw::cli
