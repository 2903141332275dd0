/*
 * Paces and moves bytes for a port on one non-blocking descriptor. Write goes through WriteOn to
 * WriteAllWithin, which reports each accepted part to a LineClock, so the clock runs ahead of real
 * time by what cannot have left yet. Opened must come first, since it supplies both the descriptor
 * and the character time; Close sets the descriptor to -1, which the other calls test.
 */
#include "platform/fd_port.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/clock.h"
#include "platform/errors.h"

namespace ncw {

void LineClock::Start(const SerialSettings& s) {
  // Times are rounded up, so the count does not run ahead of the line: 8 data bits, no parity and
  // 1 stop bit make 10 bits, at 9600 baud 1042 us a byte.
  const int bits = 1 + s.dataBits + (s.parity == 'N' ? 0 : 1) + s.stopBits;
  byteUs_ = s.baud > 0 ? (bits * 1'000'000LL + s.baud - 1) / s.baud : 0;
  lineFreeAtUs_ = MonotonicUs();
}

// An idle line starts counting from now, a busy one from the end of what is already queued.
void LineClock::Sent(int64_t bytes) { lineFreeAtUs_ = std::max(lineFreeAtUs_, MonotonicUs()) + bytes * byteUs_; }

int LineClock::Queued() const {
  const int64_t left = UsUntilFree();
  // A character partly sent still counts: with 1042 us a byte, 1500 us left gives 2.
  return left > 0 && byteUs_ > 0 ? static_cast<int>((left + byteUs_ - 1) / byteUs_) : 0;
}

int64_t LineClock::UsUntilFree() const { return std::max<int64_t>(0, lineFreeAtUs_ - MonotonicUs()); }

void LineClock::SleepUntilFree() const {
  if (const int64_t left = UsUntilFree(); left > 0) ::poll(nullptr, 0, static_cast<int>((left + 999) / 1000));
}

void LineClock::Clear() { lineFreeAtUs_ = MonotonicUs(); }

Status WriteAllWithin(int fd, std::string_view bytes, int timeoutMs, bool socket, LineClock& line) {
  int64_t deadline = MonotonicMs() + timeoutMs;
  while (!bytes.empty()) {
    ssize_t n = socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) : ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      line.Sent(n);
      deadline = MonotonicMs() + timeoutMs;  // some were taken: wait afresh
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return ErrorFromErrno(errno);
    // The buffer is full: sleep until it drains, within the time-out.
    int64_t left = deadline - MonotonicMs();
    if (left <= 0) return kDeviceTimeout;
    pollfd pfd{fd, POLLOUT, 0};
    int r = ::poll(&pfd, 1, static_cast<int>(left));
    if (r < 0 && errno != EINTR) return ErrorFromErrno(errno);
    if (r > 0 && (pfd.revents & (POLLERR | POLLNVAL))) return kDeviceIoError;
  }
  return kOk;
}

FdPort::FdPort(int outputBuffer, bool socket) : outputBuffer_(outputBuffer), socket_(socket) {}

// Named in full because a virtual call in a destructor does not reach a derived class anyway.
FdPort::~FdPort() { FdPort::Close(); }

void FdPort::Opened(int fd, const SerialSettings& settings) {
  fd_ = fd;
  line_.Start(settings);
}

void FdPort::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Status FdPort::Write(std::string_view bytes) { return WriteOn(bytes, line_); }

Status FdPort::WriteOn(std::string_view bytes, LineClock& line) {
  if (fd_ < 0) return kBadFileNumber;
  return WriteAllWithin(fd_, bytes, writeTimeoutMs_, socket_, line);
}

int FdPort::Waiting() {
  int n = 0;
  if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &n) != 0) return 0;
  return n;
}

Status FdPort::Read(std::string& out, int max) {
  out.clear();
  if (fd_ < 0) return kBadFileNumber;
  char buf[1024];
  while (static_cast<int>(out.size()) < max) {
    // Limited by the buffer and by what is still wanted: a max of 1500 asks for 1024, then at most
    // 476.
    const size_t want = std::min(sizeof buf, static_cast<size_t>(max) - out.size());
    ssize_t n = socket_ ? ::recv(fd_, buf, want, MSG_DONTWAIT) : ::read(fd_, buf, want);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // A read that gives 0 bytes leaves errno unset, so 0 is passed in its place.
    const int err = ReadStopped(n == 0 ? 0 : errno);
    if (err == kOk) break;
    return out.empty() ? err : kOk;
  }
  return kOk;
}

int FdPort::FreeOf(int queued) const { return fd_ < 0 || queued >= outputBuffer_ ? 0 : outputBuffer_ - queued; }

}  // namespace ncw
