// The DNC host.
#include <cstdio>
#include <exception>

#include "dnc/startup.h"
#include "platform/host.h"

int main() {
  std::unique_ptr<ncw::HostPlatform> host;
  try {
    host = ncw::OpenHostPlatform();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "torval: cannot use this terminal: %s\n", e.what());
    return 1;
  }
  std::string report;
  int rc = ncw::RunTorval(host->p, report);
  ncw::CloseHostTerminal(*host);
  if (!report.empty()) std::fprintf(stderr, "%s\n", report.c_str());
  return rc;
}
