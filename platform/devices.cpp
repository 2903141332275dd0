#include "platform/devices.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/errors.h"

namespace ncw {

void BellSpeaker::Tone(int hz, int ms) {
  display_.Bell();
  clock_.SleepMs(ms);
}

HostPrinter::~HostPrinter() { Close(); }

int HostPrinter::Write(std::string_view bytes) {
  if (!out_) {
    if (!target_.empty() && target_[0] == '|') {
      // A printer command that dies must not take the program with it.
      std::signal(SIGPIPE, SIG_IGN);
      out_ = popen(target_.c_str() + 1, "w");
      pipe_ = true;
    } else {
      out_ = std::fopen(target_.c_str(), "ab");
      pipe_ = false;
    }
    if (!out_) return kDeviceUnavailable;
  }
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size()) {
    int err = ErrorFromErrno(errno);
    Close();
    return err == kFileNotFound ? kDeviceFault : err;
  }
  if (std::fflush(out_) != 0) {
    int err = ErrorFromErrno(errno);
    Close();
    return err;
  }
  return kOk;
}

int HostPrinter::Close() {
  if (!out_) return kOk;
  int rc = pipe_ ? pclose(out_) : std::fclose(out_);
  out_ = nullptr;
  if (pipe_) return rc == 0 ? kOk : kDeviceFault;
  return rc == 0 ? kOk : kDeviceIoError;
}

namespace {

std::filesystem::path SelfDirectory() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = 0;
  return std::filesystem::path(buf).parent_path();
}

bool IsExecutableFile(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && access(path.c_str(), X_OK) == 0;
}

// Where a sibling program is: beside the running executable, then on PATH,
// each executable file once, in that order.
std::vector<std::filesystem::path> FindProgram(std::string_view program) {
  std::vector<std::filesystem::path> found;
  auto consider = [&found](const std::filesystem::path& path) {
    if (!IsExecutableFile(path)) return;
    std::error_code ec;
    for (const auto& f : found)
      if (std::filesystem::equivalent(f, path, ec)) return;
    found.push_back(path);
  };
  const std::string name(program);
  if (name.empty()) return found;
  if (name.find('/') != std::string::npos) {
    consider(name);
    return found;
  }
  std::filesystem::path self = SelfDirectory();
  if (!self.empty()) consider(self / name);
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t start = 0;;) {
    size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    consider(std::filesystem::path(dir.empty() ? "." : dir) / name);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return found;
}

}  // namespace

bool ExecLauncher::Exec(std::string_view program) {
  // The terminal is handed over only when there is something to start, and
  // taken back when no start works.
  const std::vector<std::filesystem::path> found = FindProgram(program);
  if (found.empty()) return false;
  std::string name(program);
  char* argv[] = {name.data(), nullptr};
  if (beforeExec) beforeExec();
  for (const auto& path : found) execv(path.c_str(), argv);
  if (afterFailure) afterFailure();
  return false;
}

}  // namespace ncw
