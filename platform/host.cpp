/*
 * Builds the set of devices a program runs on, choosing each from environment variables with a
 * fallback. OpenHostPlatform creates the owning objects in HostPlatform, then fills the Platform
 * inside it with plain pointers to them, so the HostPlatform must outlive every use of that
 * Platform. CloseHostTerminal takes the terminal part down again before the rest.
 */
#include "platform/host.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/rfc2217_port.h"
#include "platform/serial_port.h"
#include "platform/shared_disk.h"
#include "platform/tcp_port.h"
#include "platform/terminal.h"

namespace ncw {
namespace {

namespace fs = std::filesystem;

// The host device of a COM port: the environment variable, else the default.
std::string DevicePath(const char* variable, const char* fallback) {
  // A variable that is set but empty counts as not set.
  const char* value = std::getenv(variable);
  return value && *value ? std::string(value) : std::string(fallback);
}

}  // namespace

std::string InstalledSampleDisk() {
  std::error_code ec;
  // The link names the running program, so a tree moved as a whole still finds its disk; if it
  // cannot be read, the configured prefix is used.
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path beside = (program.parent_path() / NCW_SHARE_FROM_BIN / "disk").lexically_normal();
    if (fs::exists(beside / "DNCDATA", ec)) return beside.string();
  }
  return (fs::path(NCW_SHARE_DIR) / "disk").string();
}

double PauseScaleFrom(const char* value) {
  if (!value || !*value) return 1.0;
  char* end = nullptr;
  const double f = std::strtod(value, &end);
  // Trailing text such as "0.5x" gives 1. The negated range test also turns away NaN, which strtod
  // accepts and which fails both comparisons.
  if (*end != '\0' || !(f >= 0.0 && f <= 1.0)) return 1.0;
  return f;
}

int KeptVersionsFrom(const char* value) {
  if (!value || !*value) return kDefaultKeptVersions;
  char* end = nullptr;
  const long n = std::strtol(value, &end, 10);
  // A number too large for long comes back from strtol as its limit, so the range test catches it
  // too.
  if (*end != '\0' || n < 1 || n > 9999) return kDefaultKeptVersions;
  return static_cast<int>(n);
}

int KeptVersions() { return KeptVersionsFrom(std::getenv("NCW_VERSIONS")); }

Result<std::unique_ptr<Dos>> OpenDataDirectory(const std::string& dir) {
  std::error_code ec;
  const std::filesystem::path path = dir.empty() ? std::filesystem::current_path(ec) : std::filesystem::path(dir);
  if (ec || !std::filesystem::is_directory(path, ec)) return {kPathNotFound, nullptr};
  // Made absolute with links resolved, so a later change of the working directory does not move
  // the drive.
  const std::filesystem::path full = std::filesystem::canonical(path, ec);
  if (ec) return {kPathNotFound, nullptr};
  return {kOk, std::make_unique<Dos>(DosDrives({{'C', full}}, 'C'))};
}

std::unique_ptr<SerialPort> MakeSerialPort(const std::string& device) {
  if (IsTcpAddress(device)) return std::make_unique<TcpPort>(device);
  if (IsRfc2217Address(device)) return std::make_unique<Rfc2217Port>(device);
  return std::make_unique<TermiosPort>(device);
}

std::unique_ptr<HostPlatform> OpenHostPlatform() {
  auto host = std::make_unique<HostPlatform>();
  std::filesystem::path start = std::filesystem::current_path();

  host->clock = std::make_unique<SystemClock>();
  // The clock has to exist before the terminal, and both before the speaker, which is built on the
  // display and the clock.
  Terminal term = OpenTerminal(*host->clock);
  host->display = std::move(term.display);
  host->keys = std::move(term.keys);
  host->speaker = std::make_unique<BellSpeaker>(*host->display, *host->clock);
  host->dos = std::make_unique<Dos>(DosDrives::FromEnvironment(std::getenv("NCW_DRIVES"), start));
  const char* printer = std::getenv("NCW_PRINTER");
  host->printer =
      std::make_unique<HostPrinter>(printer && *printer ? std::string(printer) : (start / "LPT1.PRN").string(),
                                    (start / "LPT1.LOG").string());
  auto launcher = std::make_unique<ExecLauncher>();
  launcher->beforeExec = term.suspend;
  launcher->afterFailure = term.resume;
  host->launcher = std::move(launcher);
  // The ports are only named here; a device is opened when a program opens its port.
  host->com1 = MakeSerialPort(DevicePath("NCW_COM1", "/dev/ttyS0"));
  host->com2 = MakeSerialPort(DevicePath("NCW_COM2", "/dev/ttyS1"));

  Platform& p = host->p;
  p.display = host->display.get();
  p.keys = host->keys.get();
  p.clock = host->clock.get();
  p.speaker = host->speaker.get();
  p.dos = host->dos.get();
  p.printer = host->printer.get();
  p.launcher = host->launcher.get();
  p.com1 = host->com1.get();
  p.com2 = host->com2.get();
  p.plotPictureDir = DevicePath("NCW_PLOT_PNG", "");
  p.sampleDiskDir = InstalledSampleDisk();
  p.pauseScale = PauseScaleFrom(std::getenv("NCW_DELAY_SCALE"));
  // DevicePath returns its own string, so the pointer from c_str() is needed only within this
  // statement.
  p.identity.hostName = DevicePath("NCW_HOST_NAME", SharedDisk::HostName().c_str());
  p.identity.processId = SharedDisk::ProcessId();
  p.identity.sharedLog = DevicePath("NCW_SHARED_LOG", "") == "1";
  return host;
}

void CloseHostTerminal(HostPlatform& host) {
  host.p.display = nullptr;
  // The speaker was built on the display, so it goes first.
  host.speaker.reset();
  host.p.speaker = nullptr;
  host.keys.reset();
  host.p.keys = nullptr;
  host.display.reset();
  // Printed last, once the display is gone, so the notices land on the shell's screen.
  for (const std::string& text : host.p.shellNotices) std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace ncw
