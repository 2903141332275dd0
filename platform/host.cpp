#include "platform/host.h"

#include <cstdlib>
#include <filesystem>

#include "platform/terminal.h"

namespace ncw {

std::unique_ptr<HostPlatform> OpenHostPlatform() {
  auto host = std::make_unique<HostPlatform>();
  std::filesystem::path start = std::filesystem::current_path();

  Terminal term = OpenTerminal();
  host->display = std::move(term.display);
  host->keys = std::move(term.keys);
  host->clock = std::make_unique<SystemClock>();
  host->speaker = std::make_unique<BellSpeaker>(*host->display, *host->clock);
  host->dos = std::make_unique<Dos>(Dos::FromEnvironment(std::getenv("NCW_DRIVES"), start));
  const char* printer = std::getenv("NCW_PRINTER");
  host->printer = std::make_unique<HostPrinter>(printer && *printer ? std::string(printer)
                                                                    : (start / "LPT1.PRN").string());
  auto launcher = std::make_unique<ExecLauncher>();
  HostPlatform* raw = host.get();
  launcher->beforeExec = [raw] { CloseHostTerminal(*raw); };
  host->launcher = std::move(launcher);

  Platform& p = host->p;
  p.display = host->display.get();
  p.keys = host->keys.get();
  p.clock = host->clock.get();
  p.speaker = host->speaker.get();
  p.dos = host->dos.get();
  p.printer = host->printer.get();
  p.launcher = host->launcher.get();
  return host;
}

void CloseHostTerminal(HostPlatform& host) {
  host.p.display = nullptr;
  host.speaker.reset();
  host.p.speaker = nullptr;
  host.keys.reset();
  host.p.keys = nullptr;
  host.display.reset();
}

}  // namespace ncw
