// A testing aid, never part of the programs: loaded with LD_PRELOAD into a
// program under test, it makes the disk slow and tells of lock waits, so that
// the stores of two programs on one shared disk are made to overlap.
//   NCW_TEST_SLOW_IO_MS   every fsync() and rename() takes this many
//                         milliseconds longer;
//   NCW_TEST_LOCK_LOG     a file to which a line is appended whenever a
//                         program waits for a record lock that another holds
//                         (a blocking call, or a try for a write lock that fails).
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void Slow() {
  static const int ms = [] {
    const char* v = std::getenv("NCW_TEST_SLOW_IO_MS");
    return v ? std::atoi(v) : 0;
  }();
  if (ms > 0) ::poll(nullptr, 0, ms);
}

using FcntlFn = int (*)(int, int, ...);

void LogWait() {
  if (const char* log = std::getenv("NCW_TEST_LOCK_LOG")) {
    const int out = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out >= 0) {
      char line[64];
      const int n = std::snprintf(line, sizeof line, "wait %d\n", static_cast<int>(::getpid()));
      (void)!::write(out, line, static_cast<size_t>(n));
      ::close(out);
    }
  }
}

// A write lock that another holds: a blocking call that would wait, or a
// try that fails (the programs wait in steps of tries).
int LockCall(FcntlFn real, int fd, int cmd, struct flock* fl) {
  if (cmd == F_SETLKW || cmd == F_OFD_SETLKW) {
    struct flock probe = *fl;
    if (real(fd, cmd == F_SETLKW ? F_SETLK : F_OFD_SETLK, &probe) == 0) return 0;
    if (errno == EAGAIN || errno == EACCES) LogWait();
    return real(fd, cmd, fl);
  }
  const short type = fl->l_type;
  const int rc = real(fd, cmd, fl);
  if (rc != 0 && (cmd == F_SETLK || cmd == F_OFD_SETLK) && type == F_WRLCK && (errno == EAGAIN || errno == EACCES)) {
    const int saved = errno;
    LogWait();
    errno = saved;
  }
  return rc;
}

int Fcntl(const char* name, int fd, int cmd, va_list ap) {
  static FcntlFn real = Next<FcntlFn>(name);
  switch (cmd) {
    case F_SETLK:
    case F_SETLKW:
    case F_GETLK:
    case F_OFD_SETLK:
    case F_OFD_SETLKW:
    case F_OFD_GETLK: return LockCall(real, fd, cmd, va_arg(ap, struct flock*));
    default: return real(fd, cmd, va_arg(ap, void*));
  }
}

}  // namespace

extern "C" {

int fsync(int fd) {
  static auto real = Next<int (*)(int)>("fsync");
  Slow();
  return real(fd);
}

int rename(const char* from, const char* to) {
  static auto real = Next<int (*)(const char*, const char*)>("rename");
  Slow();
  return real(from, to);
}

int fcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  const int rc = Fcntl("fcntl", fd, cmd, ap);
  va_end(ap);
  return rc;
}

int fcntl64(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  const int rc = Fcntl("fcntl64", fd, cmd, ap);
  va_end(ap);
  return rc;
}

}  // extern "C"
