/*
 * Works on dot-named host files and folders that sit beside the DOS files of a directory, and lets
 * several programs share that directory. A caller gives a DOS directory and a name; HiddenHostPath
 * or HiddenFolderPath checks the name and turns the pair into a host path, and dos_ or a by_name
 * call then does the disk work. New content is written to a hidden or staging file first and takes
 * its final name by a later step. WithDirectoryLock runs a callback while holding the directory's
 * lock file; the other methods do not call it themselves, so steps that other programs must see as
 * one belong inside that callback.
 */
#include "platform/shared_disk.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "platform/by_name.h"
#include "platform/errors.h"
#include "platform/writer_lock.h"

namespace fs = std::filesystem;

namespace ncw {
namespace {

// Worked out once per process. Each byte that is not a letter or digit becomes '-', so "pc-1.lan"
// gives "pc-1-lan" and the name holds no dot of its own. The buffer is zeroed and one byte is held
// back, so a cut-off name still ends in a zero.
const std::string& TagHostName() {
  static const std::string name = [] {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return std::string("HOST");
    std::string out;
    for (const char* c = buf; *c; ++c) out += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '-';
    return out;
  }();
  return name;
}

}  // namespace

namespace {

// One try at the lock of fd without waiting: 0, EAGAIN while another program
// holds it, or the errno of a lock call that fails. A lock of the open file
// itself where the host has it, so that it does not go with another
// descriptor of the same file; else the process's.
int TryLock(int fd, short type) {
  // Zeroed, so start and length are 0, which means the whole file; a lock of the open file also
  // requires l_pid to be 0.
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
    if (errno == EINTR) continue;
    // EINVAL is how a host without open-file locks answers, and only then is the process lock
    // tried. If a signal interrupts that one, the loop starts over.
    if (errno != EINVAL) break;
    if (::fcntl(fd, F_SETLK, &lock) == 0) return 0;
    if (errno != EINTR) break;
  }
  // A lock held elsewhere may be reported as EACCES or EAGAIN; folding them into one lets the wait
  // loop test a single value.
  return errno == EACCES ? EAGAIN : errno;
}

}  // namespace

// Runs fn under a write lock on the directory's lock file and returns fn's result; fn does not run
// if the lock is not obtained. fn must not lock the same directory again: the second open is a
// separate lock owner, so it would wait for the first.
Status SharedDisk::WithDirectoryLock(std::string_view dosPath, const std::function<Status()>& fn) {
  fs::path dir;
  if (int err = dos_.ContainingDir(dosPath, dir)) return err;
  int fd = -1;
  if (int err = Dos::OpenRegular(dir / std::string(kLockFileName), O_RDWR | O_CREAT, fd)) return err;
  int rc = dos_.LockFault();
  // Another program's lock is waited for in steps, each a try and a sleep,
  // so that the waiter can show it and give up; it is never broken.
  Dos::LockWaiter* waiter = dos_.lockWaiter_;
  // Counts steps of kLockStepMs, not clock time. The waiter is told 0 on its first call, and the
  // pause between tries is then left to it.
  int64_t waited = 0;
  bool gaveUp = false;
  if (rc == 0) {
    while ((rc = TryLock(fd, F_WRLCK)) == EAGAIN) {
      if (!waiter) {
        ::poll(nullptr, 0, static_cast<int>(Dos::kLockStepMs));
      } else if (!waiter->Wait(waited)) {
        gaveUp = true;
        break;
      }
      waited += Dos::kLockStepMs;
    }
    // A waiter that gives up on its very first call has waited 0 and gets no Ended.
    if (waiter && waited > 0) waiter->Ended();
  }
  if (rc != 0) {
    ::close(fd);
    return gaveUp ? kPathAccessError : kDeviceIoError;
  }
  // Under the lock the directory is read at most once (DosDrives::KeepListing).
  int result = kOk;
  {
    // The inner scope drops the kept listing before the unlock, after which other programs may
    // change the directory.
    const Dos::ListingKept listing(dos_, dir);
    result = fn();
  }
  struct flock unlock {};
  unlock.l_type = F_UNLCK;
  unlock.l_whence = SEEK_SET;
  // Same order as in TryLock, so whichever kind of lock was taken is released.
  if (::fcntl(fd, F_OFD_SETLK, &unlock) != 0) ::fcntl(fd, F_SETLK, &unlock);
  ::close(fd);
  return result;
}

// Host and process joined by the tag's only dot, as in "pc-1-lan.4711".
std::string SharedDisk::WriterTag() { return TagHostName() + "." + std::to_string(::getpid()); }

std::string SharedDisk::HostName() { return TagHostName(); }

long SharedDisk::ProcessId() { return static_cast<long>(::getpid()); }

// The tag serves only to recognise this process; for another writer the lock probe on its file
// decides. A name that cannot be resolved counts as not gone.
bool SharedDisk::WriterGone(std::string_view dosDir, std::string_view hiddenName, std::string_view tag) const {
  if (tag == WriterTag()) return false;
  fs::path host;
  if (HiddenHostPath(dosDir, hiddenName, host) != kOk) return false;
  return writer_lock::Probe(host) == writer_lock::Holder::None;
}

Status SharedDisk::DeleteAbandoned(std::string_view dosDir, std::string_view name) {
  fs::path host;
  if (int err = HiddenHostPath(dosDir, name, host)) return err;
  int held = -1;
  const writer_lock::Holder holder = writer_lock::Probe(host, &held);
  if (holder != writer_lock::Holder::None) return kPathAccessError;
  // No holder and no descriptor either: there was no file to take the lock on.
  if (held < 0) return kFileNotFound;
  // Deleted under the lock of the probe: a writer that takes its file up
  // again in the meantime finds it held and makes another.
  const Status err = dos_.DeleteHost(host);
  ::close(held);
  return err;
}

// Accepts a single path component that starts with a dot, so the result cannot leave the
// directory: "." fails on length, ".." by name, and separators and control bytes are refused.
// `host` is set only on success.
Status SharedDisk::HiddenHostPath(std::string_view dosDir, std::string_view name, fs::path& host) const {
  if (name.size() < 2 || name[0] != '.' || name == "..") return kBadFileName;
  for (unsigned char c : name)
    if (c < 32 || c == '/' || c == '\\') return kBadFileName;
  fs::path dir;
  if (int err = dos_.ResolveDir(dosDir, dir)) return err;
  host = dir / std::string(name);
  return kOk;
}

Status SharedDisk::WriteHiddenAtomic(std::string_view dosDir, std::string_view name, std::string_view bytes,
                                     DirFlush flush) {
  fs::path host;
  if (int err = HiddenHostPath(dosDir, name, host)) return err;
  return dos_.WriteHostAtomic(host, bytes, {}, true, flush);
}

Status SharedDisk::ReadHidden(std::string_view dosDir, std::string_view name, std::string& bytes) const {
  fs::path host;
  if (int err = HiddenHostPath(dosDir, name, host)) return err;
  return dos_.ReadHost(host, bytes);
}

// Lstat does not follow links, so a symbolic link or a folder of that name counts as absent.
bool SharedDisk::HiddenExists(std::string_view dosDir, std::string_view name) const {
  fs::path host;
  if (HiddenHostPath(dosDir, name, host) != kOk) return false;
  struct stat st {};
  return by_name::Lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Status SharedDisk::DeleteHidden(std::string_view dosDir, std::string_view name) {
  fs::path host;
  // Resolved here first so that a bad name returns its own error; HiddenExists would only say
  // false.
  if (int err = HiddenHostPath(dosDir, name, host)) return err;
  if (!HiddenExists(dosDir, name)) return kFileNotFound;
  return dos_.DeleteHost(host);
}

Status SharedDisk::ListHidden(std::string_view dosDir, std::string_view prefix, std::vector<std::string>& names) const {
  names.clear();
  fs::path dir;
  if (int err = dos_.ResolveDir(dosDir, dir)) return err;
  std::vector<DirEntry> entries;
  if (int err = dos_.ListHost(dir, entries)) return err;
  // An empty prefix matches every dot name.
  for (DirEntry& e : entries)
    if (e.name.size() >= 2 && e.name[0] == '.' && e.name.starts_with(prefix)) names.push_back(std::move(e.name));
  std::sort(names.begin(), names.end());
  return kOk;
}

Status SharedDisk::PublishHidden(std::string_view dosDir, std::string_view hidden, std::string_view name,
                                 DirFlush flush) {
  fs::path from;
  if (int err = HiddenHostPath(dosDir, hidden, from)) return err;
  if (name.find_first_of("\\/:") != std::string_view::npos) return kBadFileName;
  fs::path to;
  // The name is appended as it stands, so dosDir must end in its separator: "C:\DATA\" and "A.DAT"
  // give "C:\DATA\A.DAT", while "C:\DATA" would give "C:\DATAA.DAT", which the parent comparison
  // below turns away.
  if (int err = dos_.Resolve(std::string(dosDir) + std::string(name), to, true)) return err;
  if (to.parent_path() != from.parent_path()) return kPathAccessError;
  return dos_.RenameOver(from, to, flush);
}

Status SharedDisk::OpenStaging(std::string_view dosDir, DosStagingFile& file) {
  fs::path dir;
  if (int err = dos_.ResolveDir(dosDir, dir)) return err;
  return dos_.OpenHostStaging(dir, {}, file);
}

Status SharedDisk::PublishStaging(DosStagingFile& file, std::string_view dosDir, std::string_view hidden,
                                  DirFlush flush) {
  fs::path host;
  if (int err = HiddenHostPath(dosDir, hidden, host)) {
    // A refused name never reaches CommitStaging, so the staging file is dropped here.
    file.Drop();
    return err;
  }
  return dos_.CommitStaging(file, host, true, flush);
}

Status SharedDisk::FlushDirectory(std::string_view dosDir) {
  fs::path dir;
  if (int err = dos_.ResolveDir(dosDir, dir)) return err;
  dos_.SyncHostDir(dir);
  return kOk;
}

// The hidden folders.

namespace {

// For parts below the first, which need no leading dot.
bool PlainPart(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  for (unsigned char c : part)
    if (c < 32 || c == '/' || c == '\\') return false;
  return true;
}

}  // namespace

// The first part must be a hidden name, the rest plain ones. For ".v/a/b" the first slash is at 2,
// so ".v" is checked, then "a" (next slash at 4), then "b", where no further slash ends the loop.
// ".v/" and ".v//a" fail on their empty part. After an error `host` may hold a partial path.
Status SharedDisk::HiddenFolderPath(std::string_view dosDir, std::string_view folder, fs::path& host) const {
  const size_t slash = folder.find('/');
  if (int err = HiddenHostPath(dosDir, folder.substr(0, slash), host)) return err;
  for (size_t at = slash; at != std::string_view::npos;) {
    const size_t next = folder.find('/', at + 1);
    const std::string_view part = folder.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
    if (!PlainPart(part)) return kBadFileName;
    host /= std::string(part);
    at = next;
  }
  return kOk;
}

Status SharedDisk::MakeHiddenFolder(std::string_view dosDir, std::string_view folder) {
  fs::path host;
  if (int err = HiddenFolderPath(dosDir, folder, host)) return err;
  fs::path dir;
  if (int err = dos_.ResolveDir(dosDir, dir)) return err;
  // Only the parts below the DOS directory are walked, parent first: ".v", then "a".
  for (const fs::path& part : host.lexically_relative(dir)) {
    dir /= part;
    struct stat st {};
    if (by_name::Lstat(dir.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return kPathNotFound;
      continue;
    }
    // An error here leaves the levels already made; a repeated call passes over them.
    if (int err = dos_.Step()) return err;
    // EEXIST means another program made the folder since the Lstat, which serves as well.
    if (by_name::Mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return ErrorFromErrno(errno);
    dos_.NoteMade(dir, true);
    // Stays: a version moved into a folder whose own name is not yet on the
    // disk could be lost with it.
    dos_.SyncHostDir(dir.parent_path());
  }
  return kOk;
}

// Unlike ListHidden it returns names with or without a dot, and a missing folder is an error, not
// an empty list.
Status SharedDisk::ListHiddenFolder(std::string_view dosDir, std::string_view folder,
                                    std::vector<std::string>& names) const {
  names.clear();
  fs::path host;
  if (int err = HiddenFolderPath(dosDir, folder, host)) return err;
  struct stat st {};
  if (by_name::Lstat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kPathNotFound;
  std::vector<DirEntry> entries;
  if (int err = dos_.ListHost(host, entries)) return err;
  for (DirEntry& e : entries) names.push_back(std::move(e.name));
  std::sort(names.begin(), names.end());
  return kOk;
}

Status SharedDisk::ReadInHiddenFolder(std::string_view dosDir, std::string_view folder, std::string_view name,
                                      std::string& bytes) const {
  fs::path host;
  if (int err = HiddenFolderPath(dosDir, folder, host)) return err;
  if (!PlainPart(name)) return kBadFileName;
  return dos_.ReadHost(host / std::string(name), bytes);
}

Status SharedDisk::DeleteInHiddenFolder(std::string_view dosDir, std::string_view folder, std::string_view name) {
  fs::path host;
  if (int err = HiddenFolderPath(dosDir, folder, host)) return err;
  if (!PlainPart(name)) return kBadFileName;
  host /= std::string(name);
  struct stat st {};
  if (by_name::Lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kFileNotFound;
  return dos_.DeleteHost(host);
}

// The folder must already exist, by MakeHiddenFolder for instance; it is not created here, and the
// rename fails without it.
Status SharedDisk::MoveIntoHiddenFolder(std::string_view dosDir, std::string_view hidden, std::string_view folder,
                                        std::string_view name) {
  fs::path from, to;
  if (int err = HiddenHostPath(dosDir, hidden, from)) return err;
  if (int err = HiddenFolderPath(dosDir, folder, to)) return err;
  if (!PlainPart(name)) return kBadFileName;
  if (!HiddenExists(dosDir, hidden)) return kFileNotFound;
  to /= std::string(name);
  if (int err = dos_.Step()) return err;
  if (by_name::Rename(from.c_str(), to.c_str()) != 0) return ErrorFromErrno(errno);
  dos_.NoteGone(from);
  // Stays: the version's name in its folder is on the disk before the
  // transaction that filed it lets its journal go.
  dos_.SyncHostDir(to.parent_path());
  return kOk;
}

}  // namespace ncw
