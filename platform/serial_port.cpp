/*
 * Drives a local terminal device as a serial port and keeps a clock that estimates when written
 * bytes will have left at the line's speed. Opening checks the settings, turns them into raw
 * termios values, applies them to a non-blocking descriptor and starts the clock. Each write that
 * the descriptor accepts advances the clock, which the queue count and the drain then consult
 * beside the kernel's own figures. The settings check, the termios helpers and the write loop are
 * free functions; the loop also serves sockets.
 */
#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/clock.h"
#include "platform/errors.h"

namespace ncw {
namespace {

// Leaves `out` untouched for a rate outside the table, so a caller can preset a fallback.
bool BaudConstant(int baud, speed_t& out) {
  switch (baud) {
    case 110: out = B110; return true;
    case 300: out = B300; return true;
    case 600: out = B600; return true;
    case 1200: out = B1200; return true;
    case 2400: out = B2400; return true;
    case 4800: out = B4800; return true;
    case 9600: out = B9600; return true;
    case 19200: out = B19200; return true;
    case 38400: out = B38400; return true;
    default: return false;
  }
}

}  // namespace

void LineClock::Start(const SerialSettings& s) {
  // One start bit, the data bits, an optional parity bit and the stop bits: 8N1 gives 1 + 8 + 0 +
  // 1 = 10.
  const int bits = 1 + s.dataBits + (s.parity == 'N' ? 0 : 1) + s.stopBits;
  // Rounded up to whole microseconds: 10 bits at 9600 baud take 1042, not 1041. A rate of zero or
  // less turns pacing off.
  byteUs_ = s.baud > 0 ? (bits * 1'000'000LL + s.baud - 1) / s.baud : 0;
  lineFreeAtUs_ = MonotonicUs();
}

// On an idle line the bytes start now; on a busy one they follow those already queued. Without the
// max, idle time would count as credit and later bytes would seem to leave too early.
void LineClock::Sent(int64_t bytes) { lineFreeAtUs_ = std::max(lineFreeAtUs_, MonotonicUs()) + bytes * byteUs_; }

// A byte partly sent still counts: with 1042 us a byte, 1500 us left gives 2.
int LineClock::Queued() const {
  const int64_t left = UsUntilFree();
  return left > 0 && byteUs_ > 0 ? static_cast<int>((left + byteUs_ - 1) / byteUs_) : 0;
}

int64_t LineClock::UsUntilFree() const { return std::max<int64_t>(0, lineFreeAtUs_ - MonotonicUs()); }

void LineClock::SleepUntilFree() const {
  // Rounded up to whole milliseconds, since rounding down would wake before the line is free: 1042
  // us sleeps 2 ms.
  if (const int64_t left = UsUntilFree(); left > 0) ::poll(nullptr, 0, static_cast<int>((left + 999) / 1000));
}

void LineClock::Clear() { lineFreeAtUs_ = MonotonicUs(); }

int CheckSerialSettings(const SerialSettings& s) {
  speed_t speed;
  if (!BaudConstant(s.baud, speed)) return kBadFileName;
  if (s.parity != 'N' && s.parity != 'E' && s.parity != 'O') return kBadFileName;
  if (s.dataBits != 7 && s.dataBits != 8) return kBadFileName;
  if (s.stopBits != 1 && s.stopBits != 2) return kBadFileName;
  return kOk;
}

void MakeRawTermios(const SerialSettings& s, termios& t) {
  cfmakeraw(&t);
  t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD | (s.dataBits == 7 ? CS7 : CS8);
  if (s.parity != 'N') t.c_cflag |= PARENB;
  if (s.parity == 'O') t.c_cflag |= PARODD;
  if (s.stopBits == 2) t.c_cflag |= CSTOPB;
  // With both at zero a read returns at once with 0 when no input waits, which Read takes as the
  // end of the data.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  speed_t speed = B9600;
  BaudConstant(s.baud, speed);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
}

namespace {

// What a pseudo-terminal cannot do: it keeps 8 data bits without parity.
constexpr tcflag_t kFraming = CSIZE | PARENB | PARODD;

// Whether the device took the settings asked for, apart from the framing.
bool TookAllButFraming(const termios& asked, const termios& got) {
  return asked.c_iflag == got.c_iflag && asked.c_oflag == got.c_oflag && asked.c_lflag == got.c_lflag &&
         (asked.c_cflag & ~kFraming) == (got.c_cflag & ~kFraming) && cfgetispeed(&asked) == cfgetispeed(&got) &&
         cfgetospeed(&asked) == cfgetospeed(&got) && asked.c_cc[VMIN] == got.c_cc[VMIN] &&
         asked.c_cc[VTIME] == got.c_cc[VTIME];
}

}  // namespace

int ApplyTermios(int fd, const termios& t) {
  if (tcsetattr(fd, TCSANOW, &t) == 0) return kOk;
  // Saved because the tcgetattr below may overwrite errno.
  const int err = errno;
  // A pseudo-terminal forces its framing and then refuses (EINVAL) a setting
  // that would change nothing else; what it holds is compared with what was
  // asked, and a line that differs only in what it cannot do is taken.
  termios got{};
  if (err == EINVAL && tcgetattr(fd, &got) == 0 && TookAllButFraming(t, got)) return kOk;
  return err == EINVAL ? kBadFileName : kDeviceIoError;
}

// The time-out limits each stretch without progress, not the whole write. On an error some bytes
// may already have gone out, and `line` has counted them.
int WriteAllWithin(int fd, std::string_view bytes, int timeoutMs, bool socket, LineClock& line) {
  int64_t deadline = MonotonicMs() + timeoutMs;
  while (!bytes.empty()) {
    ssize_t n = socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                       : ::write(fd, bytes.data(), bytes.size());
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
    // An interrupted poll goes round again with the old deadline, so signals do not extend the
    // wait.
    if (r < 0 && errno != EINTR) return ErrorFromErrno(errno);
    if (r > 0 && (pfd.revents & (POLLERR | POLLNVAL))) return kDeviceIoError;
  }
  return kOk;
}

TermiosPort::TermiosPort(std::string path, int outputBuffer)
    : path_(std::move(path)), outputBuffer_(outputBuffer) {}

TermiosPort::~TermiosPort() { Close(); }

int TermiosPort::Open(const SerialSettings& s) {
  // Closing comes first, so a failed Open leaves the port closed even if it was open before.
  Close();
  if (int err = CheckSerialSettings(s)) return err;
  int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return (errno == EACCES || errno == EPERM) ? kPermissionDenied : kDeviceUnavailable;
  termios t{};
  if (tcgetattr(fd, &t) != 0) {  // not a terminal device
    ::close(fd);
    return kDeviceUnavailable;
  }
  MakeRawTermios(s, t);
  if (int err = ApplyTermios(fd, t)) {
    ::close(fd);
    return err;
  }
  // Stored only once the settings are applied; the failure paths above close the local descriptor
  // themselves.
  fd_ = fd;
  line_.Start(s);
  return kOk;
}

void TermiosPort::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int TermiosPort::Write(std::string_view bytes) {
  if (fd_ < 0) return kBadFileNumber;
  return WriteAllWithin(fd_, bytes, writeTimeoutMs_, false, line_);
}

int TermiosPort::Waiting() {
  int n = 0;
  if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &n) != 0) return 0;
  return n;
}

int TermiosPort::Read(std::string& out, int max) {
  out.clear();
  if (fd_ < 0) return kBadFileNumber;
  char buf[1024];
  while (static_cast<int>(out.size()) < max) {
    size_t want = std::min(sizeof buf, static_cast<size_t>(max) - out.size());
    ssize_t n = ::read(fd_, buf, want);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) break;
    // Bytes already taken are handed over; the failure shows at the next Read.
    return out.empty() ? ErrorFromErrno(errno) : kOk;
  }
  return kOk;
}

int TermiosPort::OutputFree() {
  if (fd_ < 0) return 0;
  int queued = 0;
  if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) queued = 0;
  // Never negative, even if the kernel holds more than outputBuffer_.
  return queued >= outputBuffer_ ? 0 : outputBuffer_ - queued;
}

int TermiosPort::OutputQueued() {
  if (fd_ < 0) return 0;
  int queued = 0;
  if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) queued = 0;
  // The larger figure wins: if the kernel reports 0 but the clock still has 5 bytes to go, the
  // answer is 5.
  return std::max(queued, line_.Queued());
}

int TermiosPort::Drain() {
  if (fd_ < 0) return kBadFileNumber;
  // The clock's wait comes first, then tcdrain waits for whatever the kernel still holds.
  line_.SleepUntilFree();
  while (::tcdrain(fd_) != 0) {
    if (errno != EINTR) return ErrorFromErrno(errno);
  }
  return kOk;
}

void TermiosPort::DiscardOutput() {
  if (fd_ < 0) return;
  ::tcflush(fd_, TCOFLUSH);
  // Otherwise the discarded bytes would still count as queued and hold up Drain.
  line_.Clear();
}

uint8_t TermiosPort::ModemStatus() {
  if (fd_ < 0) return 0;
  int lines = 0;
  if (::ioctl(fd_, TIOCMGET, &lines) != 0)
    return (errno == ENOTTY || errno == EINVAL) ? (kMsrCts | kMsrDsr) : 0;
  return ((lines & TIOCM_CTS) ? kMsrCts : 0) | ((lines & TIOCM_DSR) ? kMsrDsr : 0);
}

void TermiosPort::SetModemControl(uint8_t bits) {
  if (fd_ < 0) return;
  int on = ((bits & kMcrDtr) ? TIOCM_DTR : 0) | ((bits & kMcrRts) ? TIOCM_RTS : 0);
  // Both lines are set on every call: kMcrDtr alone raises DTR and drops RTS.
  int off = (TIOCM_DTR | TIOCM_RTS) & ~on;
  // A device without modem lines refuses these; that is not an error here.
  if (on) (void)::ioctl(fd_, TIOCMBIS, &on);
  if (off) (void)::ioctl(fd_, TIOCMBIC, &off);
}

}  // namespace ncw
