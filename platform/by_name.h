// Calls on the disk by a file's name, tried again when the name was stale.
//
// On a network disk a name another client has just replaced can still stand,
// in this client's caches, for the file it replaced. A call by that name then
// fails with ESTALE until the client has looked the name up afresh. The
// kernel looks it up once more by itself; while other clients keep replacing
// files that look-up can meet a stale file again. ESTALE says the call did
// nothing, so it is tried again, a few times and after a short pause, before
// the failure counts. Calls on an open descriptor are not retried: a stale
// descriptor stays stale. Internal to platform/.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <tuple>

namespace ncw::by_name {

// Tries in all, and the pause before each try after the second.
constexpr int kStaleTries = 6;
constexpr int kStalePauseMs = 20;

// Runs call() until it succeeds, fails other than with ESTALE, or has been
// tried kStaleTries times. failed(r) tells a failed result; errno is the
// last call's.
template <class Call, class Failed>
auto Retried(Call call, Failed failed) {
  for (int attempt = 1;; ++attempt) {
    auto r = call();
    if (!failed(r) || errno != ESTALE || attempt == kStaleTries) return r;
    const int saved = errno;
    if (attempt > 1) std::ignore = ::poll(nullptr, 0, kStalePauseMs);  // a signal may end it early
    errno = saved;
  }
}

inline bool Negative(int r) { return r < 0; }

inline int Open(const char* path, int flags, mode_t mode = 0) {
  return Retried([&] { return ::open(path, flags, mode); }, Negative);
}
inline int Stat(const char* path, struct stat* st) {
  return Retried([&] { return ::stat(path, st); }, Negative);
}
inline int Lstat(const char* path, struct stat* st) {
  return Retried([&] { return ::lstat(path, st); }, Negative);
}
inline int Access(const char* path, int mode) {
  return Retried([&] { return ::access(path, mode); }, Negative);
}
inline int Rename(const char* from, const char* to) {
  return Retried([&] { return ::rename(from, to); }, Negative);
}
inline int Unlink(const char* path) {
  return Retried([&] { return ::unlink(path); }, Negative);
}
inline int Mkdir(const char* path, mode_t mode) {
  return Retried([&] { return ::mkdir(path, mode); }, Negative);
}
inline DIR* OpenDir(const char* path) {
  return Retried([&] { return ::opendir(path); }, [](DIR* d) { return d == nullptr; });
}

}  // namespace ncw::by_name
