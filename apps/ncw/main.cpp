// ncw: opens the data directory and runs the command line over it.
#include <cstdio>
#include <string>
#include <vector>

#include "apps/ncw/ncw.h"
#include "platform/host.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const ncw::cli::Outcome outcome = ncw::cli::RunNcw(args, ncw::OpenDataDirectory);
  std::fwrite(outcome.out.data(), 1, outcome.out.size(), stdout);
  std::fwrite(outcome.err.data(), 1, outcome.err.size(), stderr);
  return outcome.exitStatus;
}
