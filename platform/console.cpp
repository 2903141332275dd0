/*
 * Lets a long-running program end in an orderly way and do its plain input and output. Stop
 * signals are taken in one of two ways: a handler sets a flag that the program polls, or the
 * signals stay blocked until one thread collects them with sigwait. Both ways end in the same
 * flag, which StopRequested reads.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <tuple>

#include "platform/errors.h"

namespace ncw {
namespace {

// The handler can interrupt the program anywhere, so the flag has a type that is written in one
// step.
volatile std::sig_atomic_t stopSignal = 0;

void NoteStop(int /*signal*/) { stopSignal = 1; }

}  // namespace

void CatchStopSignals() {
  struct sigaction act {};
  act.sa_handler = NoteStop;
  sigemptyset(&act.sa_mask);
  sigaction(SIGINT, &act, nullptr);
  sigaction(SIGTERM, &act, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

bool StopRequested() { return stopSignal != 0; }

Status WriteOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrorFromErrno(errno);
    }
    // A write may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return kOk;
}

bool OutputClosed() {
  // No events are asked for: poll reports errors and hang-ups regardless, and the zero timeout
  // makes it return at once.
  pollfd fd{STDOUT_FILENO, 0, 0};
  if (::poll(&fd, 1, 0) <= 0) return false;
  return (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}

void PauseMs(int64_t ms) {
  if (ms > 0) std::ignore = ::poll(nullptr, 0, static_cast<int>(ms));  // a signal may end the pause early
}

namespace {
sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}
}  // namespace

void BlockStopSignals() {
  const sigset_t set = StopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

void WaitForStopSignal() {
  const sigset_t set = StopSet();
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  // Signal numbers are not 0, so StopRequested is true from here on.
  stopSignal = sig;
}

void SendStopSignal() { ::kill(::getpid(), SIGTERM); }

Status ReadSmallHostFile(const std::string& path, size_t max, std::string& bytes) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ErrorFromErrno(errno);
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Taken before close, which may change errno.
      const Status err = ErrorFromErrno(errno);
      ::close(fd);
      return err;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
    // Checked after each block, so a file of exactly `max` bytes passes and a huge one is given up
    // early.
    if (bytes.size() > max) {
      ::close(fd);
      bytes.clear();
      return kBadFileName;
    }
  }
  ::close(fd);
  return kOk;
}

}  // namespace ncw
