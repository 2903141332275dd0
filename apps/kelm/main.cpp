// The programming system.
#include <cstdio>
#include <exception>

#include "apps/kelm/kelm.h"
#include "platform/host.h"

int main() {
  // Declared outside the try so that the host outlives it: p belongs to it and is used until
  // RunKelm returns.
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
