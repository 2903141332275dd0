// DOS files on the drives (platform/dos_drives.h): reading, writing in one
// step (atomic and staged writes), appending, deleting and listing. Names are
// found as the drives find them; a hidden file (a name beginning with a point)
// is neither listed nor opened here (platform/shared_disk.h has those). Every
// failure is a platform error number (platform/errors.h).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_drives.h"
#include "platform/result.h"

namespace ncw {

class DiskFaults;

// When a name that a write or a rename puts in a directory is flushed to the
// disk. Now: the directory is flushed before the call returns. Later: it goes
// with the next flush of that directory, which a caller of several changes
// makes once, at the point where they must be on the disk
// (SharedDisk::FlushDirectory). The bytes of a file are flushed before its
// rename either way.
enum class DirFlush { Now, Later };

// A file opened for reading piece by piece; it is closed when it goes.
class DosReadFile {
 public:
  DosReadFile() = default;
  DosReadFile(DosReadFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  DosReadFile& operator=(DosReadFile&& other) noexcept;
  DosReadFile(const DosReadFile&) = delete;
  DosReadFile& operator=(const DosReadFile&) = delete;
  ~DosReadFile() { Close(); }

  bool IsOpen() const { return fd_ >= 0; }
  // Up to `max` bytes into `buf`; the value is how many, 0 at the end of
  // the file.
  Result<size_t> Read(char* buf, size_t max);
  // Up to `max` bytes from byte `offset` of the file, without moving where
  // Read goes on; 0 at or past the end.
  Result<size_t> ReadAt(uint64_t offset, char* buf, size_t max) const;
  // The file's length in bytes.
  Result<uint64_t> Size() const;
  void Close();

 private:
  friend class Dos;
  int fd_ = -1;
};

class Dos;

// A file written piece by piece that takes the place of another in one step
// once it is complete (SharedDisk::OpenStaging, SharedDisk::PublishStaging).
// Its bytes go into a temporary file of the writer in the same directory,
// named as the atomic writes name theirs (".ncw-<n>.<writer>"); dropped, or
// gone without being published, the temporary file is deleted.
class DosStagingFile {
 public:
  DosStagingFile() = default;
  DosStagingFile(const DosStagingFile&) = delete;
  DosStagingFile& operator=(const DosStagingFile&) = delete;
  ~DosStagingFile() { Drop(); }

  bool IsOpen() const { return fd_ >= 0; }
  // 0 or the platform error number; after an error the file is dropped.
  Status Append(std::string_view bytes);
  uint64_t Size() const { return size_; }  // the bytes appended so far
  void Drop();

 private:
  friend class Dos;
  Dos* dos_ = nullptr;
  int fd_ = -1;
  std::filesystem::path path_;
  uint64_t size_ = 0;
  Status fault_;  // the error DiskFaults::BeforeWrite gave: it strikes where the file passes faultAfter_
  uint64_t faultAfter_ = 0;
};

// The files of the drives. Made as DosDrives are, or from them.
class Dos : public DosDrives {
 public:
  using DosDrives::DosDrives;
  explicit Dos(DosDrives drives) : DosDrives(std::move(drives)) {}

  // A path is found as Resolve finds it; its last part may hold the
  // wildcards ? and * where noted.
  // Reads the whole file; a wildcard name opens the first match in sorted order.
  Status ReadFile(std::string_view dosPath, std::string& bytes) const;
  // Opens the file for reading piece by piece, found as ReadFile finds it.
  Status OpenForReading(std::string_view dosPath, DosReadFile& file) const;
  // Writes a temporary file in the same directory, flushes it and renames it
  // over the old one, so a failure part-way leaves the old file as it was.
  // The new file keeps the old one's mode (and owner where the host allows).
  // A file without any write permission bit is read-only: writing or
  // appending to it gives 70, whoever runs the program; so does a file that
  // this user may not write.
  Status WriteFileAtomic(std::string_view dosPath, std::string_view bytes, DirFlush flush = DirFlush::Now);
  // 0 when the file may be written (or does not exist yet); 70 for a
  // read-only file, for root too; else the error writing it would give.
  Status CheckWritable(std::string_view dosPath) const;
  Status AppendFile(std::string_view dosPath, std::string_view bytes);
  bool Exists(std::string_view dosPath) const;
  // Deletes every file matching the pattern; 53 when none matched. The
  // value is how many were deleted (before a failure, too).
  Result<int> Delete(std::string_view pattern);
  // Names of the files (not directories) matching the pattern, sorted.
  Status List(std::string_view pattern, std::vector<std::string>& names) const;
  // Names of the directories matching the pattern, sorted.
  Status ListDirs(std::string_view pattern, std::vector<std::string>& names) const;

  // The faults the disk is to fail with (not owned; null, as in the
  // programs, for none).
  void SetFaults(DiskFaults* faults) { faults_ = faults; }

  // How the program waits while another one (on this host or another) holds
  // the data directory's lock (SharedDisk::WithDirectoryLock): the lock is
  // tried without waiting, and between tries the waiter waits a step of
  // about kLockStepMs (sleeping) and says whether to go on. Without one the
  // program waits, a step at a time, until the lock is free. Not owned.
  class LockWaiter {
   public:
    virtual ~LockWaiter() = default;
    // waitedMs: how long it has waited so far. False gives up: the lock is
    // not taken and the call is refused with 75.
    virtual bool Wait(int64_t waitedMs) = 0;
    // The wait is over (the lock taken, or given up).
    virtual void Ended() {}
  };
  static constexpr int64_t kLockStepMs = 50;
  LockWaiter* SetLockWaiter(LockWaiter* waiter) { return std::exchange(lockWaiter_, waiter); }

 private:
  friend class DosStagingFile;
  friend class SharedDisk;
  // The steps on host paths that the file calls and the shared disk share.
  // What the faults say, 0 without them: before each change to the disk, the
  // error it fails with; before a write's bytes, the error it fails with after
  // afterBytes; before a lock call, the host errno it fails with.
  Status Step();
  Result<size_t> WriteFault();
  int LockFault();
  // Opens a host file without waiting on it (a FIFO with no writer, a
  // device), and keeps it only when it is a regular file.
  static Status OpenRegular(const std::filesystem::path& host, int flags, int& fd);
  Status ReadHost(const std::filesystem::path& host, std::string& bytes) const;
  // Flushes a directory, so that the names made, renamed and deleted in it
  // are on the disk.
  void SyncHostDir(const std::filesystem::path& dir);
  Status DeleteHost(const std::filesystem::path& host);
  // Renames `from` over `to` of the same directory in one step; a file
  // replaced gives the new one its owner and mode, and a read-only one stays.
  Status RenameOver(const std::filesystem::path& from, const std::filesystem::path& to, DirFlush flush);
  // `old`: the status of the file replaced (st_mode 0 for none), whose owner and mode the new one takes.
  // With `hold`, the writer keeps its lock on the new file (writer_lock.h)
  // until it deletes or renames it, or ends.
  Status WriteHostAtomic(const std::filesystem::path& host, std::string_view bytes, const struct stat& old, bool hold,
                         DirFlush flush);
  Status OpenHostStaging(const std::filesystem::path& dir, const struct stat& old, DosStagingFile& file);
  // Flushes the staging file and renames it over `host`, which must be in its
  // own directory (else 75); the file is closed either way (kept open under
  // its lock with `hold`) and dropped on a failure.
  Status CommitStaging(DosStagingFile& file, const std::filesystem::path& host, bool hold, DirFlush flush);

  DiskFaults* faults_ = nullptr;
  LockWaiter* lockWaiter_ = nullptr;
};

}  // namespace ncw
