#include "platform/devices.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <tuple>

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

HostPrinter::~HostPrinter() { std::ignore = Close(); }  // nobody is left to tell

Status HostPrinter::StartCommand() {
  // A printer command that dies must not take the program with it.
  std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return kDeviceUnavailable;
  int messages = messages_.empty() ? -1 : ::open(messages_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (messages < 0) messages = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(fds[0], STDIN_FILENO);
    if (messages >= 0) {
      ::dup2(messages, STDOUT_FILENO);
      ::dup2(messages, STDERR_FILENO);
    }
    std::signal(SIGPIPE, SIG_DFL);
    ::execl("/bin/sh", "sh", "-c", target_.c_str() + 1, static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(fds[0]);
  if (messages >= 0) ::close(messages);
  if (child < 0) {
    ::close(fds[1]);
    return kDeviceUnavailable;
  }
  pipe_ = fds[1];
  child_ = child;
  return kOk;
}

Status HostPrinter::Write(std::string_view bytes) {
  const bool command = !target_.empty() && target_[0] == '|';
  if (command ? pipe_ < 0 : !out_) {
    if (command) {
      if (int err = StartCommand()) return err;
    } else {
      out_ = std::fopen(target_.c_str(), "ab");
      if (!out_) return kDeviceUnavailable;
    }
  }
  if (command) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(pipe_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // The command is gone before it took the job.
        std::ignore = Close();  // the fault that ended the job is the one told
        return kDeviceFault;
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return kOk;
  }
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size()) {
    int err = ErrorFromErrno(errno);
    std::ignore = Close();  // the fault that ended the job is the one told
    return err == kFileNotFound ? kDeviceFault : err;
  }
  if (std::fflush(out_) != 0) {
    int err = ErrorFromErrno(errno);
    std::ignore = Close();  // the fault that ended the job is the one told
    return err;
  }
  return kOk;
}

Status HostPrinter::Close() {
  if (child_ >= 0) {
    ::close(pipe_);
    pipe_ = -1;
    int status = 0;
    pid_t r;
    do r = ::waitpid(child_, &status, 0);
    while (r < 0 && errno == EINTR);
    child_ = -1;
    return r > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? kOk : kDeviceFault;
  }
  if (!out_) return kOk;
  const int rc = std::fclose(out_);
  out_ = nullptr;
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
    // Compares the files themselves, so a link or a PATH directory named twice adds nothing.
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
    // An empty PATH entry, as in "/bin::/usr/bin", stands for the current directory.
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
  // execv returns only on failure, so each further pass means the one before did not start.
  for (const auto& path : found) execv(path.c_str(), argv);
  if (afterFailure) afterFailure();
  return false;
}

}  // namespace ncw
