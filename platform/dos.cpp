#include "platform/dos.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <tuple>

#include <algorithm>
#include <cerrno>
#include <random>
#include <utility>

#include "platform/by_name.h"
#include "platform/disk_counts.h"
#include "platform/disk_faults.h"
#include "platform/errors.h"
#include "platform/result.h"
#include "platform/shared_disk.h"
#include "platform/writer_lock.h"

namespace fs = std::filesystem;

namespace ncw {
namespace {

Status WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrorFromErrno(errno);
    }
    done += static_cast<size_t>(n);
  }
  return kOk;
}

// A file without any write permission bit carries the PC's read-only
// attribute: it refuses to be written, also for root, which access() would let
// through. *st gets the existing file's status (st_mode 0 when there is none).
Status HostWritable(const fs::path& host, struct stat* st) {
  *st = {};
  if (by_name::Stat(host.c_str(), st) != 0) {
    *st = {};
    return errno == ENOENT ? kOk : ErrorFromErrno(errno);
  }
  if (!S_ISREG(st->st_mode)) return kPathAccessError;
  if ((st->st_mode & 0222) == 0) return kPermissionDenied;
  // The rename needs only the directory: a file this user may not write is
  // refused here, as opening it for writing would be.
  if (by_name::Access(host.c_str(), W_OK) != 0) return ErrorFromErrno(errno);
  return kOk;
}

// A new file that takes the place of an old one gets its owner and mode. Only
// root may give a file away; anyone else keeps the file as their own.
void TakeOver(int fd, const struct stat& old) {
  if (old.st_mode == 0) return;
  // The owner is changed before the mode because fchown may clear the set-user and set-group bits,
  // which fchmod then restores.
  if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) (void)::fchown(fd, old.st_uid, old.st_gid);
  ::fchmod(fd, old.st_mode & 07777);
}

// The writer's lock on a file it has just made under a name of its own. False
// when the file is no longer its own: a recovery that took the name for one
// of a writer that is gone holds it, or has deleted it, and the writer makes
// another. A file system without locks leaves it unlocked.
bool HoldNewFile(int fd, const fs::path& path) {
  const int err = writer_lock::Take(fd);
  if (err == EAGAIN) return false;
  if (err) return true;
  struct stat mine {
  }, named{};
  return ::fstat(fd, &mine) == 0 && by_name::Lstat(path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
         mine.st_ino == named.st_ino;
}

// Several programs, on several PCs, appending to one file (the activity
// log the hosts of a shop share) each write whole entries only when they take
// turns: the clients of a network disk do not append atomically, and two
// entries written at once can run into each other. An append takes the
// file's write lock first, tried in steps; a holder that keeps it past
// kAppendTurnMs (one that hangs), or a disk without locks, does not keep the
// entry from being written. The lock goes with the descriptor.
constexpr int kAppendStepMs = 5;
constexpr int kAppendTurnMs = 2000;

void TakeAppendTurn(int fd) {
  for (int waited = 0; writer_lock::Take(fd) == EAGAIN && waited < kAppendTurnMs; waited += kAppendStepMs)
    std::ignore = ::poll(nullptr, 0, kAppendStepMs);  // a signal may end it early
}

}  // namespace

// A name made, renamed or deleted in a directory is on the disk once the
// directory is flushed.
void Dos::SyncHostDir(const fs::path& dir) {
  const int fd = by_name::Open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
  if (counts_) ++counts_->fsyncs;
}

Status Dos::OpenRegular(const fs::path& host, int flags, int& fd) {
  fd = by_name::Open(host.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return errno == ENXIO ? kPathAccessError : ErrorFromErrno(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fd = -1;
    return kPathAccessError;
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return kOk;
}

Status Dos::CheckWritable(std::string_view dosPath) const {
  fs::path host;
  if (int err = Resolve(dosPath, host, true)) return err;
  struct stat st {};
  return HostWritable(host, &st);
}

// Takes the descriptor and leaves the other object closed, so that only one of them closes it; the
// test for self-assignment keeps the file open then.
DosReadFile& DosReadFile::operator=(DosReadFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Result<size_t> DosReadFile::Read(char* buf, size_t max) {
  if (fd_ < 0) return {kFileNotFound};
  for (;;) {
    ssize_t n = ::read(fd_, buf, max);
    if (n >= 0) return {kOk, static_cast<size_t>(n)};
    if (errno != EINTR) return {ErrorFromErrno(errno)};
  }
}

Result<size_t> DosReadFile::ReadAt(uint64_t offset, char* buf, size_t max) const {
  if (fd_ < 0) return {kFileNotFound};
  for (;;) {
    ssize_t n = ::pread(fd_, buf, max, static_cast<off_t>(offset));
    if (n >= 0) return {kOk, static_cast<size_t>(n)};
    if (errno != EINTR) return {ErrorFromErrno(errno)};
  }
}

Result<uint64_t> DosReadFile::Size() const {
  if (fd_ < 0) return {kFileNotFound};
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return {ErrorFromErrno(errno)};
  return {kOk, static_cast<uint64_t>(st.st_size)};
}

void DosReadFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Status Dos::OpenForReading(std::string_view dosPath, DosReadFile& file) const {
  file.Close();
  fs::path host;
  if (int err = FindFile(dosPath, host)) return err;
  int fd = -1;
  if (int err = OpenRegular(host, O_RDONLY, fd)) return err;
  file.fd_ = fd;
  return kOk;
}

Status Dos::ReadFile(std::string_view dosPath, std::string& bytes) const {
  fs::path host;
  if (int err = FindFile(dosPath, host)) return err;
  return ReadHost(host, bytes);
}

Status Dos::ReadHost(const fs::path& host, std::string& bytes) const {
  DosReadFile file;
  if (int err = OpenRegular(host, O_RDONLY, file.fd_)) return err;
  if (counts_) {
    ++counts_->filesRead;
    ++counts_->readsOf[host.filename().string()];
  }
  bytes.clear();
  char buf[65536];
  for (;;) {
    const Result<size_t> got = file.Read(buf, sizeof buf);
    if (!got.Ok()) return got.status;
    if (got.value == 0) return kOk;
    bytes.append(buf, got.value);
  }
}

bool Dos::Exists(std::string_view dosPath) const {
  fs::path host;
  if (Resolve(dosPath, host) != kOk) return false;
  std::error_code ec;
  return fs::is_regular_file(host, ec);
}

Status Dos::Step() { return faults_ ? faults_->BeforeChange() : kOk; }

Result<size_t> Dos::WriteFault() { return faults_ ? faults_->BeforeWrite() : Result<size_t>{kOk}; }

int Dos::LockFault() { return faults_ ? faults_->BeforeLock() : 0; }

Status Dos::WriteFileAtomic(std::string_view dosPath, std::string_view bytes, DirFlush flush) {
  fs::path host;
  if (int err = Resolve(dosPath, host, true)) return err;
  struct stat old {};
  if (int err = HostWritable(host, &old)) return err;
  return WriteHostAtomic(host, bytes, old, false, flush);
}

Status Dos::WriteHostAtomic(const fs::path& host, std::string_view bytes, const struct stat& old, bool hold,
                            DirFlush flush) {
  DosStagingFile file;
  if (int err = OpenHostStaging(host.parent_path(), old, file)) return err;
  if (int err = file.Append(bytes)) return err;
  return CommitStaging(file, host, hold, flush);
}

Status Dos::OpenHostStaging(const fs::path& dir, const struct stat& old, DosStagingFile& file) {
  file.Drop();
  if (int err = Step()) return err;

  static std::mt19937_64 rng{std::random_device{}()};
  fs::path tmp;
  int fd = -1;
  for (int tries = 0; tries < 16 && fd < 0; ++tries) {
    tmp = dir / (".ncw-" + std::to_string(rng() % 100000000) + "." + SharedDisk::WriterTag());
    fd = by_name::Open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return ErrorFromErrno(errno);
    if (fd >= 0 && !HoldNewFile(fd, tmp)) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) return kTooManyFiles;
  NoteMade(tmp);
  TakeOver(fd, old);
  file.dos_ = this;
  file.fd_ = fd;
  file.path_ = tmp;
  file.size_ = 0;
  const Result<size_t> fault = WriteFault();
  file.fault_ = fault.status;
  file.faultAfter_ = fault.value;
  return kOk;
}

Status DosStagingFile::Append(std::string_view bytes) {
  if (fd_ < 0) return kFileNotFound;
  Status err = kOk;
  if (fault_ && size_ + bytes.size() > faultAfter_) {
    // The bytes up to the fault go out as the disk would take them; the
    // fault is what is told.
    std::ignore = WriteAll(fd_, bytes.substr(0, static_cast<size_t>(faultAfter_ - size_)));
    err = fault_;
  } else {
    err = WriteAll(fd_, bytes);
  }
  if (err) {
    Drop();
    return err;
  }
  size_ += bytes.size();
  return kOk;
}

void DosStagingFile::Drop() {
  if (fd_ < 0) return;
  // Deleted while its lock still holds. A disk that took no more changes
  // keeps it, as a program that died there would.
  if (!dos_->Step() && by_name::Unlink(path_.c_str()) == 0) dos_->NoteGone(path_);
  ::close(fd_);
  fd_ = -1;
}

Status Dos::CommitStaging(DosStagingFile& file, const fs::path& host, bool hold, DirFlush flush) {
  if (host.parent_path() != file.path_.parent_path()) {
    file.Drop();
    return kPathAccessError;
  }
  if (!file.IsOpen()) return kFileNotFound;
  // A fault the bytes did not reach strikes when the file is flushed.
  // It is renamed while still open, so that its writer's lock holds on to it
  // until it has its new name; the bytes are on the disk by then.
  int err = file.fault_;
  // This flush stays: without it the new name could reach the disk before
  // the bytes it names, and a crash would leave an empty or a torn file in
  // place of a whole one. An empty file has no bytes to wait for.
  if (!err && file.size_ > 0) {
    if (::fsync(file.fd_) != 0) err = ErrorFromErrno(errno);
    if (counts_) ++counts_->fsyncs;
  }
  if (!err) err = Step();
  if (!err && by_name::Rename(file.path_.c_str(), host.c_str()) != 0) err = ErrorFromErrno(errno);
  const int fd = std::exchange(file.fd_, -1);
  if (err) {
    if (!Step() && by_name::Unlink(file.path_.c_str()) == 0) NoteGone(file.path_);
    ::close(fd);
    return err;
  }
  NoteGone(file.path_);
  NoteMade(host);
  if (hold)
    writer_lock::Keep(host, fd);
  else
    ::close(fd);  // flushed: a failure to close loses nothing
  if (flush == DirFlush::Now) SyncHostDir(host.parent_path());
  return kOk;
}

Status Dos::RenameOver(const fs::path& from, const fs::path& to, DirFlush flush) {
  // A read-only file stays as it is; a replaced one keeps its owner and mode.
  struct stat old {};
  if (int err = HostWritable(to, &old)) return err;
  if (old.st_mode != 0) {
    int fd = -1;
    if (int err = OpenRegular(from, O_RDONLY, fd)) return err;
    TakeOver(fd, old);
    ::close(fd);
  }
  if (int err = Step()) return err;
  if (by_name::Rename(from.c_str(), to.c_str()) != 0) return ErrorFromErrno(errno);
  NoteGone(from);
  NoteMade(to);
  writer_lock::Release(from);
  if (flush == DirFlush::Now) SyncHostDir(from.parent_path());
  return kOk;
}

Status Dos::DeleteHost(const fs::path& host) {
  if (int err = Step()) return err;
  if (by_name::Unlink(host.c_str()) != 0) return ErrorFromErrno(errno);
  NoteGone(host);
  writer_lock::Release(host);
  return kOk;
}

Status Dos::AppendFile(std::string_view dosPath, std::string_view bytes) {
  fs::path host;
  if (int err = Resolve(dosPath, host, true)) return err;
  struct stat old {};
  if (int err = HostWritable(host, &old)) return err;
  if (int err = Step()) return err;
  int fd = -1;
  if (int err = OpenRegular(host, O_WRONLY | O_CREAT | O_APPEND, fd)) return err;
  NoteMade(host);
  TakeAppendTurn(fd);
  const Result<size_t> fault = WriteFault();
  Status err = fault.status;
  if (err)
    std::ignore = WriteAll(fd, bytes.substr(0, std::min(fault.value, bytes.size())));  // as above: the fault is told
  else
    err = WriteAll(fd, bytes);
  if (::close(fd) != 0 && !err) err = ErrorFromErrno(errno);
  return err;
}

Result<int> Dos::Delete(std::string_view pattern) {
  std::vector<std::string> names;
  fs::path dir;
  if (Status err = Matches(pattern, false, names, &dir)) return {err};
  int count = 0;
  for (const auto& name : names) {
    if (Status err = DeleteHost(dir / name)) return {err, count};
    ++count;
  }
  return {count ? kOk : kFileNotFound, count};
}

Status Dos::List(std::string_view pattern, std::vector<std::string>& names) const {
  names.clear();
  return Matches(pattern, false, names, nullptr);
}

Status Dos::ListDirs(std::string_view pattern, std::vector<std::string>& names) const {
  names.clear();
  return Matches(pattern, true, names, nullptr);
}

}  // namespace ncw
