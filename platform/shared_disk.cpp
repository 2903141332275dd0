#include "platform/shared_disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>

#include "platform/errors.h"

namespace fs = std::filesystem;

namespace ncw {
namespace {

// The host name as it stands in a writer tag: letters, digits and "-" only.
const std::string& HostName() {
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

Status SharedDisk::WithDirectoryLock(std::string_view dosPath, const std::function<Status()>& fn) {
  fs::path dir;
  if (int err = dos_.ContainingDir(dosPath, dir)) return err;
  int fd = -1;
  if (int err = Dos::OpenRegular(dir / std::string(kLockFileName), O_RDWR | O_CREAT, fd)) return err;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  int rc = 0;
  if (const int fault = dos_.LockFault()) {
    errno = fault;
    rc = -1;
  } else {
    // A lock of the open file itself where the host has it, so that it does
    // not go with another descriptor of the same file; else the process's.
    while ((rc = ::fcntl(fd, F_OFD_SETLKW, &lock)) != 0 && errno == EINTR) {
    }
    if (rc != 0 && errno == EINVAL)
      while ((rc = ::fcntl(fd, F_SETLKW, &lock)) != 0 && errno == EINTR) {
      }
  }
  if (rc != 0) {
    ::close(fd);
    return kDeviceIoError;
  }
  const int result = fn();
  lock.l_type = F_UNLCK;
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) ::fcntl(fd, F_SETLK, &lock);
  ::close(fd);
  return result;
}

std::string SharedDisk::WriterTag() { return HostName() + "." + std::to_string(::getpid()); }

bool SharedDisk::WriterGone(std::string_view dosDir, std::string_view hiddenName, std::string_view tag) const {
  if (tag == WriterTag()) return false;
  const size_t dot = tag.rfind('.');
  if (dot != std::string_view::npos && tag.substr(0, dot) == HostName()) {
    const std::string pid(tag.substr(dot + 1));
    if (!pid.empty() && pid.size() < 10 && pid.find_first_not_of("0123456789") == std::string::npos) {
      const long n = std::stol(pid);
      return n <= 0 || (::kill(static_cast<pid_t>(n), 0) != 0 && errno == ESRCH);
    }
  }
  fs::path host;
  if (HiddenHostPath(dosDir, hiddenName, host) != kOk) return false;
  struct stat st {};
  if (::lstat(host.c_str(), &st) != 0) return errno == ENOENT;
  return ::time(nullptr) - st.st_mtime > kWriterLeaseSeconds;
}

Status SharedDisk::HiddenHostPath(std::string_view dosDir, std::string_view name, fs::path& host) const {
  if (name.size() < 2 || name[0] != '.' || name == "..") return kBadFileName;
  for (unsigned char c : name)
    if (c < 32 || c == '/' || c == '\\') return kBadFileName;
  fs::path dir;
  if (int err = dos_.ResolveDir(dosDir, dir)) return err;
  host = dir / std::string(name);
  return kOk;
}

Status SharedDisk::WriteHiddenAtomic(std::string_view dosDir, std::string_view name, std::string_view bytes) {
  fs::path host;
  if (int err = HiddenHostPath(dosDir, name, host)) return err;
  return dos_.WriteHostAtomic(host, bytes, {});
}

Status SharedDisk::ReadHidden(std::string_view dosDir, std::string_view name, std::string& bytes) const {
  fs::path host;
  if (int err = HiddenHostPath(dosDir, name, host)) return err;
  return Dos::ReadHost(host, bytes);
}

bool SharedDisk::HiddenExists(std::string_view dosDir, std::string_view name) const {
  fs::path host;
  if (HiddenHostPath(dosDir, name, host) != kOk) return false;
  struct stat st {};
  return ::lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Status SharedDisk::DeleteHidden(std::string_view dosDir, std::string_view name) {
  fs::path host;
  if (int err = HiddenHostPath(dosDir, name, host)) return err;
  if (!HiddenExists(dosDir, name)) return kFileNotFound;
  return dos_.DeleteHost(host);
}

Status SharedDisk::ListHidden(std::string_view dosDir, std::string_view prefix, std::vector<std::string>& names) const {
  names.clear();
  fs::path dir;
  if (int err = dos_.ResolveDir(dosDir, dir)) return err;
  DIR* d = opendir(dir.c_str());
  if (!d) return errno == ENOENT || errno == ENOTDIR ? kPathNotFound : ErrorFromErrno(errno);
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() < 2 || name[0] != '.' || name == "..") continue;
    if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return kOk;
}

Status SharedDisk::PublishHidden(std::string_view dosDir, std::string_view hidden, std::string_view name) {
  fs::path from;
  if (int err = HiddenHostPath(dosDir, hidden, from)) return err;
  if (name.find_first_of("\\/:") != std::string_view::npos) return kBadFileName;
  fs::path to;
  if (int err = dos_.Resolve(std::string(dosDir) + std::string(name), to, true)) return err;
  if (to.parent_path() != from.parent_path()) return kPathAccessError;
  return dos_.RenameOver(from, to);
}

Status SharedDisk::OpenStaging(std::string_view dosDir, DosStagingFile& file) {
  fs::path dir;
  if (int err = dos_.ResolveDir(dosDir, dir)) return err;
  return dos_.OpenHostStaging(dir, {}, file);
}

Status SharedDisk::PublishStaging(DosStagingFile& file, std::string_view dosDir, std::string_view hidden) {
  fs::path host;
  if (int err = HiddenHostPath(dosDir, hidden, host)) {
    file.Drop();
    return err;
  }
  return dos_.CommitStaging(file, host);
}

// The hidden folders.

namespace {

bool PlainPart(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  for (unsigned char c : part)
    if (c < 32 || c == '/' || c == '\\') return false;
  return true;
}

void SyncFolder(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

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
  for (const fs::path& part : host.lexically_relative(dir)) {
    dir /= part;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return kPathNotFound;
      continue;
    }
    if (int err = dos_.Step()) return err;
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return ErrorFromErrno(errno);
    SyncFolder(dir.parent_path());
  }
  return kOk;
}

Status SharedDisk::ListHiddenFolder(std::string_view dosDir, std::string_view folder,
                                    std::vector<std::string>& names) const {
  names.clear();
  fs::path host;
  if (int err = HiddenFolderPath(dosDir, folder, host)) return err;
  struct stat st {};
  if (::lstat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kPathNotFound;
  DIR* d = opendir(host.c_str());
  if (!d) return errno == ENOENT || errno == ENOTDIR ? kPathNotFound : ErrorFromErrno(errno);
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return kOk;
}

Status SharedDisk::ReadInHiddenFolder(std::string_view dosDir, std::string_view folder, std::string_view name,
                                      std::string& bytes) const {
  fs::path host;
  if (int err = HiddenFolderPath(dosDir, folder, host)) return err;
  if (!PlainPart(name)) return kBadFileName;
  return Dos::ReadHost(host / std::string(name), bytes);
}

Status SharedDisk::DeleteInHiddenFolder(std::string_view dosDir, std::string_view folder, std::string_view name) {
  fs::path host;
  if (int err = HiddenFolderPath(dosDir, folder, host)) return err;
  if (!PlainPart(name)) return kBadFileName;
  host /= std::string(name);
  struct stat st {};
  if (::lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kFileNotFound;
  return dos_.DeleteHost(host);
}

Status SharedDisk::MoveIntoHiddenFolder(std::string_view dosDir, std::string_view hidden, std::string_view folder,
                                        std::string_view name) {
  fs::path from, to;
  if (int err = HiddenHostPath(dosDir, hidden, from)) return err;
  if (int err = HiddenFolderPath(dosDir, folder, to)) return err;
  if (!PlainPart(name)) return kBadFileName;
  if (!HiddenExists(dosDir, hidden)) return kFileNotFound;
  to /= std::string(name);
  if (int err = dos_.Step()) return err;
  if (::rename(from.c_str(), to.c_str()) != 0) return ErrorFromErrno(errno);
  SyncFolder(to.parent_path());
  SyncFolder(from.parent_path());
  return kOk;
}

}  // namespace ncw
