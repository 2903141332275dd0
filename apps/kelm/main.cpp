// The programming system.
#include <cstdio>
#include <exception>

#include "apps/kelm/kelm.h"
#include "platform/command_line.h"
#include "platform/host.h"

namespace {

// What --help prints, and an unknown argument shows on stderr.
constexpr const char* kUsage =
    "usage: kelm [--help | --version]\n"
    "The NC programming system: the program editor and directory, printing,\n"
    "punching and loading over RS-232, the block checker and the toolpath plot,\n"
    "full screen in an 80 x 25 terminal. The directory it starts in is drive C:.\n"
    "  --help     this text\n"
    "  --version  the version of the NC workstation\n";

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> answered = ncw::AnswerCommandLine("kelm", kUsage, argc, argv)) return *answered;
  std::unique_ptr<ncw::HostPlatform> host;
  try {
    host = ncw::OpenHostPlatform();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelm: cannot use this terminal: %s\n", e.what());
    return 1;
  }
  int rc = ncw::kelm::RunKelm(host->p);
  ncw::CloseHostTerminal(*host);
  return rc;
}
