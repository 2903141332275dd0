#include "platform/devices.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/errors.h"

namespace ncw {

void RecordingSpeaker::Tone(int hz, int ms) {
  tones.push_back({hz, ms});
  if (onTone) onTone(tones.back());
  clock_.SleepMs(ms);
}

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

int MemoryPrinter::Write(std::string_view bytes) {
  if (failWith) return failWith;
  output.append(bytes);
  return kOk;
}

namespace {

std::filesystem::path SelfDirectory() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = 0;
  return std::filesystem::path(buf).parent_path();
}

}  // namespace

bool ExecLauncher::Exec(std::string_view program) {
  std::string name(program);
  std::filesystem::path beside = SelfDirectory() / name;
  if (beforeExec) beforeExec();
  char* argv[] = {name.data(), nullptr};
  if (!beside.empty() && access(beside.c_str(), X_OK) == 0) execv(beside.c_str(), argv);
  // Not beside this program: look on PATH.
  if (name.find('/') == std::string::npos) execvp(name.c_str(), argv);
  if (afterFailure) afterFailure();
  return false;
}

bool FakeLauncher::Exec(std::string_view program) {
  attempts.emplace_back(program);
  for (const auto& name : available)
    if (name == program) throw ProgramReplaced{std::string(program)};
  return false;
}

}  // namespace ncw
