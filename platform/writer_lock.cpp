#include "platform/writer_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string>

#include "platform/by_name.h"

namespace ncw::writer_lock {
namespace {

// A lock of the whole file, of the open file itself where the host has such
// locks (so that another descriptor of this process does not drop it), else
// of the process.
int SetLock(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  if (errno != EINVAL) return errno;
  return ::fcntl(fd, F_SETLK, &lock) == 0 ? 0 : errno;
}

struct Holds {
  std::mutex mutex;
  std::map<std::string, int> fds;
};

Holds& Kept() {
  static Holds* holds = new Holds;  // lives to the end of the process, as the locks do
  return *holds;
}

}  // namespace

int Take(int fd) {
  const int err = SetLock(fd, F_WRLCK);
  return err == EACCES ? EAGAIN : err;
}

void Keep(const std::filesystem::path& host, int fd) {
  Holds& holds = Kept();
  const std::lock_guard guard(holds.mutex);
  auto [it, fresh] = holds.fds.emplace(host.string(), fd);
  if (!fresh) {
    ::close(it->second);
    it->second = fd;
  }
}

void Release(const std::filesystem::path& host) {
  Holds& holds = Kept();
  const std::lock_guard guard(holds.mutex);
  const auto it = holds.fds.find(host.string());
  if (it == holds.fds.end()) return;
  ::close(it->second);
  holds.fds.erase(it);
}

Holder Probe(const std::filesystem::path& host, int* keep) {
  if (keep) *keep = -1;
  const int fd = by_name::Open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Holder::None : Holder::Unknown;
  const int err = SetLock(fd, F_RDLCK);
  if (err == 0 && keep) {
    *keep = fd;
    return Holder::None;
  }
  ::close(fd);
  if (err == 0) return Holder::None;
  return err == EAGAIN || err == EACCES ? Holder::Writer : Holder::Unknown;
}

}  // namespace ncw::writer_lock
