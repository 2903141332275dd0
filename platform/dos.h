// DOS drives, directories and files on the host. Drive letters map to host
// directories; each drive has its own current directory; names are found
// case-insensitively and created in upper case; a path never leaves its drive's
// directory. Every failure is a platform error number (platform/errors.h).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ncw {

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
  // Up to `max` bytes into `buf`; `got` is 0 at the end of the file.
  // 0 or the platform error number.
  int Read(char* buf, size_t max, size_t& got);
  void Close();

 private:
  friend class Dos;
  int fd_ = -1;
};

class Dos;

// A file written piece by piece that takes the place of another in one step
// once it is complete (Dos::OpenStaging, Dos::PublishStaging). Its bytes go
// into a temporary file of the writer in the same directory, named as the
// atomic writes name theirs (".ncw-<n>.<writer>"); dropped, or gone without
// being published, the temporary file is deleted.
class DosStagingFile {
 public:
  DosStagingFile() = default;
  DosStagingFile(const DosStagingFile&) = delete;
  DosStagingFile& operator=(const DosStagingFile&) = delete;
  ~DosStagingFile() { Drop(); }

  bool IsOpen() const { return fd_ >= 0; }
  // 0 or the platform error number; after an error the file is dropped.
  int Append(std::string_view bytes);
  uint64_t Size() const { return size_; }  // the bytes appended so far
  void Drop();

 private:
  friend class Dos;
  Dos* dos_ = nullptr;
  int fd_ = -1;
  std::filesystem::path path_;
  uint64_t size_ = 0;
  int fault_ = 0;  // an injected write fault: it strikes where the file passes faultAfter_
  uint64_t faultAfter_ = 0;
};

class Dos {
 public:
  // drives: letter (A-Z) to host directory. current: the current drive.
  Dos(std::map<char, std::filesystem::path> drives, char current);
  // From NCW_DRIVES ("A=/media/floppy;C=/home/nc"); C: is the start directory
  // unless mapped otherwise, and C: is current.
  static Dos FromEnvironment(const char* ncwDrives, const std::filesystem::path& startDir);

  // Drives.
  char CurrentDrive() const { return current_; }
  // Makes a drive current. Any letter with a mapping can be selected, ready or not.
  int SelectDrive(char letter);
  bool DriveReady(char letter) const;  // mapped and its directory exists
  // The drive's current directory without the leading backslash ("" at the
  // root, "NC" or "NC\OLD" below it). 71 when the drive is not ready.
  int CurrentDir(char letter, std::string& dir) const;
  // Changes the current directory of the drive named in the path (or the
  // current drive). 0, 71 or 76.
  int ChangeDir(std::string_view dosPath);

  // Files. A path may carry a drive prefix ("B:") and directories ("\NC\",
  // "..\"); the last part may hold the wildcards ? and * where noted.
  // Reads the whole file; a wildcard name opens the first match in sorted order.
  int ReadFile(std::string_view dosPath, std::string& bytes) const;
  // Opens the file for reading piece by piece, found as ReadFile finds it.
  int OpenForReading(std::string_view dosPath, DosReadFile& file) const;
  // Writes a temporary file in the same directory, flushes it and renames it
  // over the old one, so a failure part-way leaves the old file as it was.
  // The new file keeps the old one's mode (and owner where the host allows).
  // A file without any write permission bit is read-only: writing or
  // appending to it gives 70, whoever runs the program; so does a file that
  // this user may not write.
  int WriteFileAtomic(std::string_view dosPath, std::string_view bytes);
  // 0 when the file may be written (or does not exist yet); 70 for a
  // read-only file, for root too; else the error writing it would give.
  int CheckWritable(std::string_view dosPath) const;
  int AppendFile(std::string_view dosPath, std::string_view bytes);
  bool Exists(std::string_view dosPath) const;
  // Deletes every file matching the pattern; 53 when none matched.
  int Delete(std::string_view pattern, int* deleted = nullptr);
  // Names of the files (not directories) matching the pattern, sorted.
  int List(std::string_view pattern, std::vector<std::string>& names) const;
  // Names of the directories matching the pattern, sorted.
  int ListDirs(std::string_view pattern, std::vector<std::string>& names) const;
  int64_t FreeBytes(char letter) const;

  // Runs fn while holding the lock of the data directory of dosPath, so that
  // two programs changing the directory file at once lose no record: a POSIX
  // record lock on the directory's hidden lock file, which network file
  // systems carry between their clients. It waits while another program
  // holds the lock. When the lock cannot be taken, fn is not run and the
  // error is returned (57 for a lock call that fails).
  int WithDirectoryLock(std::string_view dosPath, const std::function<int()>& fn);
  static constexpr std::string_view kLockFileName = ".NCW-LOCK";

  // A writer on a shared data disk: the host name and the process id of the
  // program ("HOST.4711"), which stand in the names of the hidden files it
  // writes, so that no two programs on any hosts write the same one.
  static std::string WriterTag();
  // Whether the writer of a hidden file is gone. On this host it is gone when
  // its process no longer exists; the tag of another host (or no tag) is
  // gone once the file has not changed for the lease, as a transaction lasts
  // seconds. The running program itself is not gone.
  static constexpr int kWriterLeaseSeconds = 600;
  bool WriterGone(std::string_view dosDir, std::string_view hiddenName, std::string_view tag) const;

  // The host path a DOS path resolves to (for an existing file or one to be
  // created). Error 64, 71, 75 or 76 when it cannot be resolved.
  int Resolve(std::string_view dosPath, std::filesystem::path& host, bool forCreate = false) const;

  // Test hook: the next `count` writes fail with `error` after writing
  // `afterBytes` bytes of the temporary file.
  void InjectWriteFault(int error, size_t afterBytes = 0, int count = 1);

  // Hidden files: a directory's private files (names beginning with a point),
  // which the calls above neither list nor open. dosDir names the directory as
  // a path prefix ("", "B:", "C:\NC\"); a hidden name holds no separator.
  // Written like WriteFileAtomic: all or nothing.
  int WriteHiddenAtomic(std::string_view dosDir, std::string_view name, std::string_view bytes);
  int ReadHidden(std::string_view dosDir, std::string_view name, std::string& bytes) const;
  bool HiddenExists(std::string_view dosDir, std::string_view name) const;
  // 53 when there is no such file.
  int DeleteHidden(std::string_view dosDir, std::string_view name);
  // The hidden names that begin with prefix, sorted.
  int ListHidden(std::string_view dosDir, std::string_view prefix, std::vector<std::string>& names) const;
  // Renames a hidden file over an ordinary file name of the same directory
  // (created in upper case when it does not exist yet), in one step.
  int PublishHidden(std::string_view dosDir, std::string_view hidden, std::string_view name);
  // A staging file in the directory dosDir names, to be written piece by
  // piece and put in place of a hidden file of that directory by
  // PublishStaging: flushed and renamed over the hidden name in one step.
  // The staging file is closed either way; a failure drops it.
  int OpenStaging(std::string_view dosDir, DosStagingFile& file);
  int PublishStaging(DosStagingFile& file, std::string_view dosDir, std::string_view hidden);

  // Test hook: a simulated crash. After `steps` more changes to the disk
  // (creating and filling a file, renaming, deleting, appending) every further
  // change fails with error 57 and leaves the disk as it is, as if the program
  // had died there. A negative count ends the crash.
  void InjectCrashAfter(int steps);
  bool Crashed() const { return crashAfter_ == 0; }
  // Test hook: after `steps` more changes to the disk the next one fails with
  // `error` and changes nothing; the changes after it work again.
  void InjectStepFault(int error, int steps = 0);
  // Test hook: the next `count` lock calls fail as the host's would with
  // errno `hostErrno`.
  void InjectLockFault(int hostErrno, int count = 1) {
    lockFaultErrno_ = hostErrno;
    lockFaultCount_ = count;
  }
  int StepsTaken() const { return stepsTaken_; }  // changes to the disk so far

  // DOS wildcard match (? one character, * the rest of the name or extension), case-insensitive.
  static bool WildcardMatch(std::string_view pattern, std::string_view name);

 private:
  friend class DosStagingFile;
  struct Drive {
    std::filesystem::path root;
    std::vector<std::string> cwd;  // host names of the directories below the root
  };
  struct Split {
    char drive;
    std::vector<std::string> dirs;  // resolved host names of the directories
    std::string leaf;               // the last part as typed
  };
  int SplitPath(std::string_view dosPath, Split& out, bool leafIsDir) const;
  std::filesystem::path DirPath(const Split& s) const;
  int Matches(std::string_view pattern, bool wantDirs, std::vector<std::string>& names, std::filesystem::path* dir) const;
  int TakeFault(size_t& afterBytes);
  int Step();  // before each change to the disk: 0, or 57 once crashed
  int HiddenHostPath(std::string_view dosDir, std::string_view name, std::filesystem::path& host) const;
  // `old`: the status of the file replaced (st_mode 0 for none), whose owner and mode the new one takes.
  int WriteHostAtomic(const std::filesystem::path& host, std::string_view bytes, const struct stat& old);
  int OpenHostStaging(const std::filesystem::path& dir, const struct stat& old, DosStagingFile& file);
  int CommitStaging(DosStagingFile& file, const std::filesystem::path& host);

  std::map<char, Drive> drives_;
  char current_;
  int faultError_ = 0;
  size_t faultAfter_ = 0;
  int faultCount_ = 0;
  int crashAfter_ = -1;
  int stepFaultError_ = 0;
  int stepFaultAfter_ = -1;
  int stepsTaken_ = 0;
  int lockFaultErrno_ = 0;
  int lockFaultCount_ = 0;
};

}  // namespace ncw
