// Calls on the disk by a file's name, tried again when the name was stale.
//
// On a network disk a name another client has just replaced can still stand,
// in this client's caches, for the file it replaced. A call by that name then
// fails with ESTALE until the cached entry times out (a second on a
// GlusterFS mount by default), however often it is looked up meanwhile.
// ESTALE says the call did nothing, so it is tried again, with pauses that
// grow, for a few seconds before the failure counts. Calls on an open
// descriptor are not retried: a stale descriptor stays stale. Internal to
// platform/.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <tuple>

namespace ncw::by_name {

// The pauses between tries: the first after kFirstPauseMs, each twice the
// one before up to kLongestPauseMs, until kStaleBudgetMs have been waited.
constexpr int kFirstPauseMs = 10;
constexpr int kLongestPauseMs = 320;
constexpr int kStaleBudgetMs = 3000;

inline void SleepMs(int ms) { std::ignore = ::poll(nullptr, 0, ms); }  // a signal may end it early

// Runs call() until it succeeds, fails other than with ESTALE, or the pauses
// have come to kStaleBudgetMs. failed(r) tells a failed result; errno is the
// last call's. pause(ms) waits.
template <class Call, class Failed, class Pause = void (*)(int)>
auto Retried(Call call, Failed failed, Pause pause = SleepMs) {
  int waited = 0;
  for (int next = kFirstPauseMs;; next = std::min(2 * next, kLongestPauseMs)) {
    auto r = call();
    if (!failed(r) || errno != ESTALE || waited >= kStaleBudgetMs) return r;
    pause(next);
    waited += next;
    errno = ESTALE;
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
