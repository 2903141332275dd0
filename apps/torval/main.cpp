// The DNC host.
#include <cstdio>
#include <exception>

#include "dnc/startup.h"
#include "dncedit/editor_side.h"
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
  // The editor side keeps its data drive from one visit to the next.
  ncw::StationSettings station;
  int rc = ncw::RunTorval(host->p, report, [&station](ncw::DncHost& h) { ncw::RunEditorSide(h, station); });
  ncw::CloseHostTerminal(*host);
  if (!report.empty()) std::fprintf(stderr, "%s\n", report.c_str());
  return rc;
}
