// The machine data program.
#include <cstdio>
#include <exception>

#include "apps/rigtable/rigtable.h"
#include "platform/host.h"

// Opens the terminal platform, runs the dialog on it, restores the terminal and returns the
// dialog's result; a failed opening exits with 1.
int main() {
  std::unique_ptr<ncw::HostPlatform> host;
  try {
    host = ncw::OpenHostPlatform();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rigtable: cannot use this terminal: %s\n", e.what());
    return 1;
  }
  int rc = ncw::RunRigtable(host->p);
  ncw::CloseHostTerminal(*host);
  return rc;
}
