// The machine data program.
#include <cstdio>
#include <exception>

#include "apps/rigtable/rigtable.h"
#include "platform/command_line.h"
#include "platform/host.h"

namespace {

// What --help prints, and an unknown argument shows on stderr.
constexpr const char* kUsage =
    "usage: rigtable [--help | --version]\n"
    "Writes, edits and erases the machine descriptions (MDF-name) of the checker\n"
    "and the plot, full screen in an 80 x 25 terminal, in the directory it starts in.\n"
    "  --help     this text\n"
    "  --version  the version of the NC workstation\n";

}  // namespace

int main(int argc, char** argv) {
  // A value here means the command line has been answered in full; it becomes the exit status
  // before the terminal is opened.
  if (const std::optional<int> answered = ncw::AnswerCommandLine("rigtable", kUsage, argc, argv)) return *answered;
  std::unique_ptr<ncw::HostPlatform> host;
  try {
    host = ncw::OpenHostPlatform();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rigtable: cannot use this terminal: %s\n", e.what());
    return 1;
  }
  // The status waits in rc so that the terminal is closed before main returns. If a launcher
  // replaces the process, control does not come back here.
  int rc = ncw::RunRigtable(host->p);
  ncw::CloseHostTerminal(*host);
  return rc;
}
