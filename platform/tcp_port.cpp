/*
 * Makes a TCP connection stand in for a serial line. Open parses the address, resolves the host,
 * tries the addresses found in turn through ConnectOne and hands the connected socket to FdPort,
 * whose Line() clock goes along with what Write sends. The methods share closedByPeer_:
 * PeerClosed, a failed write or a stopped read sets it, it stays set until Close or the next
 * successful Open, and writing, draining and the modem status go by it.
 */
#include "platform/tcp_port.h"
#include "platform/result.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/clock.h"
#include "platform/errors.h"

namespace ncw {
namespace {

// A failed connection attempt as the platform numbers it: nobody there is a
// device that is not available.
Status ConnectError(int err) {
  switch (err) {
    case ECONNREFUSED:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
    case EADDRNOTAVAIL:
    case EAFNOSUPPORT:
    case ECONNRESET: return kDeviceUnavailable;
    default: return ErrorFromErrno(err);
  }
}

// One connection attempt to `ai` until `deadline`: the connected socket, or
// -1 with `err` set to the platform number.
int ConnectOne(const addrinfo& ai, int64_t deadline, int& err) {
  // Non-blocking, so that connect returns at once and the wait for it can be bounded by the
  // deadline.
  int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
  if (fd < 0) {
    err = ConnectError(errno);
    return -1;
  }
  int r;
  do r = ::connect(fd, ai.ai_addr, ai.ai_addrlen);
  while (r != 0 && errno == EINTR);
  if (r != 0 && errno != EINPROGRESS) {
    err = ConnectError(errno);
    ::close(fd);
    return -1;
  }
  // Runs while the connection is still being made. The time left is worked out anew on each pass,
  // so an interrupted poll does not lengthen the wait.
  while (r != 0) {
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0) {
      err = kDeviceTimeout;
      ::close(fd);
      return -1;
    }
    pollfd pfd{fd, POLLOUT, 0};
    int n = ::poll(&pfd, 1, static_cast<int>(left));
    if (n < 0 && errno != EINTR) {
      err = ErrorFromErrno(errno);
      ::close(fd);
      return -1;
    }
    if (n <= 0) continue;
    // A poll that returns tells only that the attempt has ended; SO_ERROR tells whether it
    // succeeded.
    int soError = 0;
    socklen_t len = sizeof soError;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) soError = errno;
    if (soError != 0) {
      err = ConnectError(soError);
      ::close(fd);
      return -1;
    }
    r = 0;
  }
  // Every byte goes out when it is written: a machine on the line waits for it.
  int one = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

// Brackets let an IPv6 host hold colons: after the scheme, [::1]:4000 gives host ::1 and port
// 4000. Without them the first colon ends the host, so a second one lands in the port and is
// refused. `out` is written only on success.
bool ParseTcpAddress(std::string_view text, TcpAddress& out) {
  std::string_view rest;
  if (IsTcpAddress(text))
    rest = text.substr(kTcpScheme.size());
  else if (IsRfc2217Address(text))
    rest = text.substr(kRfc2217Scheme.size());
  else
    return false;
  std::string_view host;
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    if (close == std::string_view::npos) return false;
    host = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
    if (rest.empty() || rest.front() != ':') return false;
  } else {
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return false;
    host = rest.substr(0, colon);
    if (host.find_first_of("[]") != std::string_view::npos) return false;
    rest.remove_prefix(colon);
  }
  rest.remove_prefix(1);  // the colon before the port
  if (host.empty() || host.find_first_of(" \t/") != std::string_view::npos) return false;
  // At most five digits keep the number well within an int before the range check. Leading zeros
  // are dropped: 00080 becomes 80.
  if (rest.empty() || rest.size() > 5) return false;
  int port = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return false;
  out.host = std::string(host);
  out.port = std::to_string(port);
  return true;
}

TcpPort::TcpPort(std::string address, int outputBuffer) : FdPort(outputBuffer, true), address_(std::move(address)) {}

Status TcpPort::Open(const SerialSettings& settings) {
  Close();
  TcpAddress where;
  if (!ParseTcpAddress(address_, where)) return kBadFileName;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  // A name goes to the system's resolver, which has time-outs of its own.
  if (::getaddrinfo(where.host.c_str(), where.port.c_str(), &hints, &found) != 0 || !found) return kDeviceUnavailable;
  // One deadline serves all the addresses and starts after the resolver is done. Once it is spent
  // the loop stops; when every address fails, the last one's error is returned.
  const int64_t deadline = MonotonicMs() + connectTimeoutMs_;
  int err = kDeviceUnavailable;
  int fd = -1;
  for (const addrinfo* ai = found; ai && fd < 0 && err != kDeviceTimeout; ai = ai->ai_next)
    fd = ConnectOne(*ai, deadline, err);
  ::freeaddrinfo(found);
  if (fd < 0) return err;
  closedByPeer_ = false;
  Opened(fd, settings);
  return kOk;
}

void TcpPort::Close() {
  FdPort::Close();
  closedByPeer_ = false;
}

bool TcpPort::PeerClosed() {
  if (!IsOpen() || closedByPeer_) return true;
  pollfd pfd{Fd(), POLLRDHUP, 0};
  if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR))) closedByPeer_ = true;
  return closedByPeer_;
}

Status TcpPort::Write(std::string_view bytes) { return WriteRaw(bytes, true); }

Status TcpPort::WriteRaw(std::string_view bytes, bool onTheLine) {
  if (!IsOpen()) return kBadFileNumber;
  if (PeerClosed()) return kDeviceFault;
  // Bytes that are not for the line go by a throwaway clock, so that Line() is left as it was.
  LineClock offTheLine;
  const int err = WriteOn(bytes, onTheLine ? Line() : offTheLine);
  // A write that timed out leaves the connection in use; after another error it counts as closed,
  // and the next write gets kDeviceFault.
  if (err != kOk && err != kDeviceTimeout) closedByPeer_ = true;
  return err;
}

Status TcpPort::ReadStopped(int err) {
  closedByPeer_ = true;
  return err == 0 ? kDeviceIoError : ErrorFromErrno(err);
}

int TcpPort::OutputFree() { return FreeOf(OutputQueued()); }

int TcpPort::OutputQueued() {
  if (!IsOpen()) return 0;
  int unsent = 0;
  if (::ioctl(Fd(), SIOCOUTQNSD, &unsent) != 0) unsent = 0;
  // The larger figure, not the sum: 100 bytes unsent and 300 queued by the line clock give 300.
  return std::max(unsent, Line().Queued());
}

Status TcpPort::Drain() {
  if (!IsOpen()) return kBadFileNumber;
  Line().SleepUntilFree();
  // The kernel tells of no moment when the last acknowledgement comes: look
  // again every few milliseconds, waking at once when the far end goes.
  constexpr int kLookMs = 5;
  // The limit covers the wait for acknowledgements alone, as it starts after the line clock has
  // run out.
  const int64_t deadline = MonotonicMs() + drainTimeoutMs_;
  for (;;) {
    if (PeerClosed()) return kDeviceIoError;
    int unacknowledged = 0;
    if (::ioctl(Fd(), SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0) return kOk;
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0) return kDeviceTimeout;
    pollfd pfd{Fd(), POLLRDHUP, 0};
    ::poll(&pfd, 1, static_cast<int>(std::min<int64_t>(left, kLookMs)));
  }
}

void TcpPort::DiscardOutput() {
  // Bytes the socket has already taken still go out; just the line clock is cleared.
  if (IsOpen()) Line().Clear();
}

uint8_t TcpPort::ModemStatus() { return PeerClosed() ? 0 : (kMsrCts | kMsrDsr); }

}  // namespace ncw
