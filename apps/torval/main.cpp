// The DNC host.
#include <cstdio>
#include <exception>

#include "dnc/startup.h"
#include "dncedit/editor_side.h"
#include "platform/command_line.h"
#include "platform/host.h"

namespace {

// What --help prints, and an unknown argument shows on stderr.
constexpr const char* kUsage =
    "usage: torval [--help | --version]\n"
    "The DNC host: serves up to eight CNC machines through an RS-232 port\n"
    "controller on NCW_COM1, full screen in an 80 x 25 terminal, with DNCDATA\n"
    "in the directory it starts in.\n"
    "  --help     this text\n"
    "  --version  the version of the NC workstation\n";

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> answered = ncw::AnswerCommandLine("torval", kUsage, argc, argv)) return *answered;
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
