// A data directory shared by several programs, on one host or on several (a
// disk on a file server). A program that changes it holds the directory's
// record lock, and keeps its work in hidden files there (names beginning with
// a point, which the file calls neither list nor open) whose names end with
// its writer tag, so that no two programs write the same one and the files of
// a writer that is gone can be told apart. Every failure is a platform error
// number (platform/errors.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/result.h"

namespace ncw {

class SharedDisk {
 public:
  explicit SharedDisk(Dos& dos) : dos_(dos) {}

  // Runs fn while holding the lock of the data directory of dosPath, so that
  // two programs changing the directory file at once lose no record: a POSIX
  // record lock on the directory's hidden lock file, which network file
  // systems carry between their clients. While another program holds the
  // lock it waits in steps, as the Dos's lock waiter says (Dos::LockWaiter);
  // the other's lock is never broken. When the lock cannot be taken, fn is
  // not run and the error is returned (57 for a lock call that fails, 75
  // when the waiter gave up).
  Status WithDirectoryLock(std::string_view dosPath, const std::function<Status()>& fn);
  static constexpr std::string_view kLockFileName = ".NCW-LOCK";

  // A writer on a shared data disk: the host name and the process id of the
  // program ("HOST.4711"), which stand in the names of the hidden files it
  // writes, so that no two programs on any hosts write the same one.
  static std::string WriterTag();
  // The host name of the tag: letters, digits and "-" only.
  static std::string HostName();
  static long ProcessId();
  // Whether the writer of a hidden file is gone. A writer holds a lock on
  // each of its hidden files for as long as it lives (platform/writer_lock.h),
  // which ends with its process on whatever host it ran: it is gone when no
  // program holds the file's lock, or the file is not there. No clock and no
  // process id decides it. When the locks give no answer it is not gone. The
  // running program itself is not gone.
  bool WriterGone(std::string_view dosDir, std::string_view hiddenName, std::string_view tag) const;
  // Deletes a hidden file whose writer is gone, under a lock of its own so
  // that no writer takes it up meanwhile: 0; 53 when there is no such file;
  // 75 when a writer holds it (or the locks give no answer).
  Status DeleteAbandoned(std::string_view dosDir, std::string_view name);

  // Hidden files: dosDir names the directory as a path prefix ("", "B:",
  // "C:\NC\"); a hidden name holds no separator.
  // Written like Dos::WriteFileAtomic: all or nothing. The writer keeps its
  // lock on a hidden file it writes or publishes until it deletes or renames it.
  Status WriteHiddenAtomic(std::string_view dosDir, std::string_view name, std::string_view bytes,
                           DirFlush flush = DirFlush::Now);
  Status ReadHidden(std::string_view dosDir, std::string_view name, std::string& bytes) const;
  bool HiddenExists(std::string_view dosDir, std::string_view name) const;
  // 53 when there is no such file.
  Status DeleteHidden(std::string_view dosDir, std::string_view name);
  // The hidden names that begin with prefix, sorted.
  Status ListHidden(std::string_view dosDir, std::string_view prefix, std::vector<std::string>& names) const;
  // Renames a hidden file over an ordinary file name of the same directory
  // (created in upper case when it does not exist yet), in one step.
  Status PublishHidden(std::string_view dosDir, std::string_view hidden, std::string_view name,
                       DirFlush flush = DirFlush::Now);
  // A staging file in the directory dosDir names, to be written piece by
  // piece and put in place of a hidden file of that directory by
  // PublishStaging: flushed and renamed over the hidden name in one step.
  // The staging file is closed either way; a failure drops it.
  Status OpenStaging(std::string_view dosDir, DosStagingFile& file);
  Status PublishStaging(DosStagingFile& file, std::string_view dosDir, std::string_view hidden,
                        DirFlush flush = DirFlush::Now);
  // Flushes the directory, so that the names written, renamed and deleted
  // there with DirFlush::Later (and any others) are on the disk.
  Status FlushDirectory(std::string_view dosDir);

  // A hidden folder of the directory and the folders below it: `folder` is
  // a hidden name, then any further folder names, each after a "/"
  // (".NCW-VERSIONS/0012"). No name in it, nor a file name in it, holds a
  // separator or is "." or "..". The file calls never see inside it.
  // Makes the folder, and the folders above it, where they are missing.
  Status MakeHiddenFolder(std::string_view dosDir, std::string_view folder);
  // The names in the folder (files and folders), sorted; 76 when there is no such folder.
  Status ListHiddenFolder(std::string_view dosDir, std::string_view folder, std::vector<std::string>& names) const;
  Status ReadInHiddenFolder(std::string_view dosDir, std::string_view folder, std::string_view name,
                            std::string& bytes) const;
  // 53 when there is no such file.
  Status DeleteInHiddenFolder(std::string_view dosDir, std::string_view folder, std::string_view name);
  // Moves a hidden file of the directory into the folder under `name`, in one
  // step; a file of that name is replaced. The folder is flushed; the name
  // taken away from the directory goes with its next flush (FlushDirectory).
  Status MoveIntoHiddenFolder(std::string_view dosDir, std::string_view hidden, std::string_view folder,
                              std::string_view name);

 private:
  Status HiddenHostPath(std::string_view dosDir, std::string_view name, std::filesystem::path& host) const;
  Status HiddenFolderPath(std::string_view dosDir, std::string_view folder, std::filesystem::path& host) const;

  Dos& dos_;
};

}  // namespace ncw
