/*
 * Connects a simulated device to its host over a pseudo-terminal or a serial device, and gathers
 * everything it waits for into one poll. Opening fills a SimLink, and CloseLink undoes whatever
 * part of it was set up. The link's descriptors are non-blocking, so reading and writing go as far
 * as the line allows and WaitSim does the sleeping. A stop signal reaches that wait as a byte in a
 * process-wide pipe, which InstallStopSignals has to create first.
 */
#include "platform/sim_link.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/serial_port.h"

namespace ncw {
namespace {

int stopPipe[2] = {-1, -1};

// Only write is called here, because little else is allowed in a signal handler. Nothing reads the
// byte out again, so after one signal every later wait that gets events reports the stop.
void OnStop(int) {
  const char b = 1;
  (void)!write(stopPipe[1], &b, 1);
}

bool MakeRaw(int fd, const SerialSettings& settings) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  MakeRawTermios(settings, t);
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

// Reads errno, so it has to run before CloseLink, whose own calls may overwrite the cause.
std::string Why(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

bool OpenPtyLink(const std::string& linkPath, SimLink& link, std::string& error) {
  // The old contents are dropped without being closed, so an open link must go through CloseLink
  // first.
  link = SimLink{};
  link.fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (link.fd < 0 || grantpt(link.fd) != 0 || unlockpt(link.fd) != 0) {
    error = Why("cannot open a pseudo-terminal");
    CloseLink(link);
    return false;
  }
  link.path = ptsname(link.fd);
  // Held open so that the line does not hang up while no host has it open;
  // raw, so that the host's bytes reach us as they are.
  link.slaveFd = open(link.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (link.slaveFd < 0 || !MakeRaw(link.slaveFd, SerialSettings{})) {
    error = Why("cannot set up " + link.path);
    CloseLink(link);
    return false;
  }
  if (!linkPath.empty()) {
    std::error_code ec;
    // Only a symlink is replaced. An ordinary file at linkPath stays, and symlink() then fails
    // because the name is taken.
    if (std::filesystem::is_symlink(linkPath, ec)) std::filesystem::remove(linkPath, ec);
    if (symlink(link.path.c_str(), linkPath.c_str()) != 0) {
      error = Why("cannot link " + linkPath);
      CloseLink(link);
      return false;
    }
    // Recorded only once the symlink exists, so that CloseLink never unlinks a path this link did
    // not make.
    link.link = linkPath;
  }
  return true;
}

bool OpenDeviceLink(const std::string& path, int baud, SimLink& link, std::string& error) {
  link = SimLink{};
  link.fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (link.fd < 0) {
    error = Why("cannot open " + path);
    return false;
  }
  SerialSettings settings;
  settings.baud = baud;
  // The check comes first because MakeRawTermios needs accepted settings. It need not set errno,
  // so the message gives none.
  if (CheckSerialSettings(settings) != 0 || !MakeRaw(link.fd, settings)) {
    error = "cannot set " + path + " to " + std::to_string(baud) + " baud, 8 data bits, no parity";
    CloseLink(link);
    return false;
  }
  link.path = path;
  return true;
}

// Works on a half-opened link too, and the reset at the end makes a second call do nothing.
void CloseLink(SimLink& link) {
  if (!link.link.empty()) unlink(link.link.c_str());
  if (link.slaveFd >= 0) close(link.slaveFd);
  if (link.fd >= 0) close(link.fd);
  link = SimLink{};
}

bool ReadLink(SimLink& link, std::string& out) {
  char buf[4096];
  for (;;) {
    const ssize_t n = read(link.fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A terminal in raw mode reads 0 when nothing waits; a hang-up shows in
    // the wait.
    return n == 0 || errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// A full line returns true with bytes still in `pending`; the caller then waits with wantWrite. If
// 4 of 6 bytes are taken, the last 2 are tried at once.
bool WriteLink(SimLink& link, std::string& pending) {
  while (!pending.empty()) {
    const ssize_t n = write(link.fd, pending.data(), pending.size());
    if (n > 0) {
      pending.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
  return true;
}

void InstallStopSignals() {
  if (stopPipe[0] < 0 && pipe(stopPipe) == 0) {
    // Non-blocking, so that the handler cannot get stuck on a full pipe.
    for (const int fd : stopPipe) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

SimEvents WaitSim(const SimLink& link, bool wantWrite, bool watchInput, int timeoutMs) {
  // poll skips a negative descriptor, which switches off standard input here, and the stop pipe
  // while it does not exist.
  pollfd fds[3] = {{link.fd, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0},
                   {stopPipe[0], POLLIN, 0},
                   {watchInput ? STDIN_FILENO : -1, POLLIN, 0}};
  SimEvents e;
  // A wait interrupted by a signal looks like a time-out; the byte from OnStop shows at the next
  // call.
  if (poll(fds, 3, timeoutMs) <= 0) return e;
  // Room for output sets no flag: the caller simply tries WriteLink again.
  e.line = (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
  e.hangup = (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  e.stop = (fds[1].revents & POLLIN) != 0;
  e.input = (fds[2].revents & (POLLIN | POLLHUP)) != 0;
  return e;
}

bool ReadInputLines(std::string& partial, std::vector<std::string>& lines) {
  char buf[1024];
  ssize_t n;
  do n = read(STDIN_FILENO, buf, sizeof buf);
  while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  partial.append(buf, static_cast<size_t>(n));
  // With "ab" in `partial`, reading "c\nde\nf" yields the lines "abc" and "de" and keeps "f".
  for (std::size_t nl; (nl = partial.find('\n')) != std::string::npos;) {
    lines.push_back(partial.substr(0, nl));
    partial.erase(0, nl + 1);
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

bool AppendToFile(const std::string& path, std::string_view bytes) {
  std::error_code ec;
  const std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace ncw
