// ncw: opens the data directory and runs the command line over it.
#include <cstdio>
#include <string>
#include <vector>

#include "apps/ncw/ncw.h"
#include "apps/ncw/serve.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/host.h"
#include "shop/activity.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  ncw::SystemClock clock;
  ncw::cli::Services services;
  services.epochNow = [&] { return clock.EpochSeconds(); };
  services.localNow = [&] { return ncw::shop::ParseLogTime(clock.Date(), clock.Time()).value_or(0); };
  services.write = [](std::string_view bytes) { return ncw::WriteOutput(bytes).Ok(); };
  services.writeErr = [](std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
  };
  bool catching = false;
  services.pause = [&catching](int64_t ms) {
    if (!catching) ncw::CatchStopSignals();  // from the first pause of --follow on
    catching = true;
    ncw::PauseMs(ms);
    return !ncw::StopRequested() && !ncw::OutputClosed();
  };
  if (ncw::cli::IsServeCommand(args)) return ncw::cli::Serve(args, ncw::OpenDataDirectory, services);
  const ncw::cli::Outcome outcome = ncw::cli::RunNcw(args, ncw::OpenDataDirectory, services);
  std::fwrite(outcome.out.data(), 1, outcome.out.size(), stdout);
  std::fwrite(outcome.err.data(), 1, outcome.err.size(), stderr);
  return outcome.exitStatus;
}
