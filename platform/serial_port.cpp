#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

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

Status CheckSerialSettings(const SerialSettings& s) {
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

Status ApplyTermios(int fd, const termios& t) {
  if (tcsetattr(fd, TCSANOW, &t) == 0) return kOk;
  const int err = errno;
  // A pseudo-terminal forces its framing and then refuses (EINVAL) a setting
  // that would change nothing else; what it holds is compared with what was
  // asked, and a line that differs only in what it cannot do is taken.
  termios got{};
  if (err == EINVAL && tcgetattr(fd, &got) == 0 && TookAllButFraming(t, got)) return kOk;
  return err == EINVAL ? kBadFileName : kDeviceIoError;
}

namespace {

// The console names of a list: every blank-separated word, or with
// `firstColumn` the first word of every line.
std::vector<std::string> ConsoleNames(const std::string& file, bool firstColumn) {
  std::vector<std::string> names;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    for (std::string word; words >> word;) {
      names.push_back(word);
      if (firstColumn) break;
    }
  }
  return names;
}

}  // namespace

bool IsSystemConsole(const std::string& path) {
  struct stat device {};
  if (::stat(path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return false;
  std::vector<std::string> names;
  if (const char* test = std::getenv("NCW_TEST_CONSOLE_LIST"); test && *test) {
    names = ConsoleNames(test, false);
  } else {
    names = ConsoleNames("/sys/class/tty/console/active", false);
    for (std::string& name : ConsoleNames("/proc/consoles", true)) names.push_back(std::move(name));
  }
  for (const std::string& name : names) {
    struct stat console {};
    if (::stat(("/dev/" + name).c_str(), &console) == 0 && S_ISCHR(console.st_mode) &&
        console.st_rdev == device.st_rdev)
      return true;
  }
  return false;
}

TermiosPort::TermiosPort(std::string path, int outputBuffer) : FdPort(outputBuffer, false), path_(std::move(path)) {}

Status TermiosPort::Open(const SerialSettings& s) {
  Close();
  if (int err = CheckSerialSettings(s)) return err;
  if (IsSystemConsole(path_)) return kSystemConsole;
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
  Opened(fd, s);
  return kOk;
}

Status TermiosPort::ReadStopped(int err) { return err == 0 ? kOk : ErrorFromErrno(err); }

int TermiosPort::OutputFree() {
  if (!IsOpen()) return 0;
  int queued = 0;
  if (::ioctl(Fd(), TIOCOUTQ, &queued) != 0) queued = 0;
  return FreeOf(queued);
}

int TermiosPort::OutputQueued() {
  if (!IsOpen()) return 0;
  int queued = 0;
  if (::ioctl(Fd(), TIOCOUTQ, &queued) != 0) queued = 0;
  return std::max(queued, Line().Queued());
}

Status TermiosPort::Drain() {
  if (!IsOpen()) return kBadFileNumber;
  Line().SleepUntilFree();
  while (::tcdrain(Fd()) != 0) {
    if (errno != EINTR) return ErrorFromErrno(errno);
  }
  return kOk;
}

void TermiosPort::DiscardOutput() {
  if (!IsOpen()) return;
  ::tcflush(Fd(), TCOFLUSH);
  Line().Clear();
}

uint8_t TermiosPort::ModemStatus() {
  if (!IsOpen()) return 0;
  int lines = 0;
  if (::ioctl(Fd(), TIOCMGET, &lines) != 0) return (errno == ENOTTY || errno == EINVAL) ? (kMsrCts | kMsrDsr) : 0;
  return ((lines & TIOCM_CTS) ? kMsrCts : 0) | ((lines & TIOCM_DSR) ? kMsrDsr : 0);
}

bool TermiosPort::Gone() {
  if (!IsOpen()) return false;
  pollfd pfd{Fd(), 0, 0};
  if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) return true;
  // A device node taken away, or put back for another device (a new
  // pseudo-terminal behind the same link, say), is gone for this descriptor.
  struct stat open {
  }, named{};
  if (::fstat(Fd(), &open) != 0) return true;
  if (::stat(path_.c_str(), &named) != 0) return errno == ENOENT || errno == ENOTDIR || errno == ENODEV;
  return named.st_rdev != open.st_rdev || named.st_ino != open.st_ino;
}

void TermiosPort::SetModemControl(uint8_t bits) {
  if (!IsOpen()) return;
  int on = ((bits & kMcrDtr) ? TIOCM_DTR : 0) | ((bits & kMcrRts) ? TIOCM_RTS : 0);
  int off = (TIOCM_DTR | TIOCM_RTS) & ~on;
  // A device without modem lines refuses these; that is not an error here.
  if (on) (void)::ioctl(Fd(), TIOCMBIS, &on);
  if (off) (void)::ioctl(Fd(), TIOCMBIC, &off);
}

}  // namespace ncw
