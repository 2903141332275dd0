/*
 * Presents host directories as DOS drives with a current directory each, and reads, lists, writes
 * and deletes files through DOS paths without regard to case. A path goes through SplitPath, which
 * walks its directories, and then Resolve or Matches, which finds the file; symbolic links are
 * refused or passed over. Whole-file writes go to a hidden temporary file in the target's
 * directory, which is flushed and renamed over the target, so a reader sees the old or the new
 * contents. Creating, renaming and deleting files asks Step first, where injected faults strike.
 */
#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <random>
#include <utility>

#include "platform/errors.h"

namespace fs = std::filesystem;

namespace ncw {
namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool HasWildcard(std::string_view s) { return s.find_first_of("?*") != std::string_view::npos; }

// Entries of a host directory: name, and whether it is a directory. Symbolic
// links and hidden files (the temporary files of atomic writes) are left out.
struct Entry {
  std::string name;
  bool dir;
  // A link stays in the list with this flag: SplitPath and Resolve refuse it, Matches skips it.
  bool link;
};

int ReadEntries(const fs::path& dir, std::vector<Entry>& out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return errno == ENOENT || errno == ENOTDIR ? kPathNotFound : ErrorFromErrno(errno);
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.empty() || name[0] == '.') continue;
    // The kind as the directory tells it; only where it does not, from the file.
    if (e->d_type != DT_UNKNOWN) {
      out.push_back({name, e->d_type == DT_DIR, e->d_type == DT_LNK});
      continue;
    }
    struct stat st {};
    if (lstat((dir / name).c_str(), &st) != 0) continue;
    out.push_back({name, S_ISDIR(st.st_mode), S_ISLNK(st.st_mode)});
  }
  closedir(d);
  // Sorting regardless of case gives the same order however names are spelled, and decides which
  // file a wildcard opens in OpenForReading.
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return Upper(a.name) < Upper(b.name); });
  return kOk;
}

// Finds a name in a directory, exact spelling first, then regardless of case.
const Entry* FindEntry(const std::vector<Entry>& entries, std::string_view name) {
  // With part.nc and Part.nc side by side, a path typed as part.nc gets the first one, not
  // whichever sorts earlier.
  for (const auto& e : entries)
    if (e.name == name) return &e;
  for (const auto& e : entries)
    if (SameName(e.name, name)) return &e;
  return nullptr;
}

// A name looked up in a host directory without listing it: the name as
// typed, then in upper case (the case names are created in). Hidden names
// are never found. True with the status when one of them exists.
bool LookUpExact(const fs::path& dir, std::string_view name, std::string& found, struct stat& st) {
  if (name.empty() || name[0] == '.') return false;
  const std::string upper = Upper(name);
  for (const std::string& candidate : {std::string(name), upper}) {
    // lstat describes a link itself, so the caller can see it and refuse it.
    if (::lstat((dir / candidate).c_str(), &st) == 0) {
      found = candidate;
      return true;
    }
    if (candidate == upper) break;
  }
  return false;
}

// Opens a host file without waiting on it (a FIFO with no writer, a device),
// and keeps it only when it is a regular file. 0 or the platform error number.
int OpenRegular(const fs::path& host, int flags, int& fd) {
  fd = ::open(host.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return errno == ENXIO ? kPathAccessError : ErrorFromErrno(errno);
  struct stat st {};
  // The check is made on the open descriptor, so the file tested is the one that will be read or
  // written.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fd = -1;
    return kPathAccessError;
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return kOk;
}

// The host name as it stands in a writer tag: letters, digits and "-" only.
const std::string& HostName() {
  static const std::string name = [] {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return std::string("HOST");
    // Dots become "-" too, so "shop.pc" gives "shop-pc" and the last dot of a writer tag stands
    // before the process id.
    std::string out;
    for (const char* c = buf; *c; ++c)
      out += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '-';
    return out;
  }();
  return name;
}

// One part of a DOS name (the name or the extension) against its pattern:
// ? is any one character, or nothing at the end; * is the rest.
bool MatchPart(std::string_view pat, std::string_view s) {
  size_t i = 0;
  for (; i < pat.size(); ++i) {
    char p = pat[i];
    if (p == '*') return true;
    if (i >= s.size()) {
      // Only trailing ? or * may stand past the end of the name.
      for (size_t j = i; j < pat.size(); ++j)
        if (pat[j] != '?' && pat[j] != '*') return false;
      return true;
    }
    if (p != '?' && std::toupper(static_cast<unsigned char>(p)) != std::toupper(static_cast<unsigned char>(s[i])))
      return false;
  }
  return i == s.size();
}

// Checks a name before a file is created under it; existing files are found without this test. A
// leading dot is refused because such a file would never show up in a listing.
bool ValidLeaf(std::string_view leaf) {
  if (leaf.empty() || leaf == "." || leaf == ".." || leaf.size() > 255) return false;
  if (leaf[0] == '.') return false;
  for (unsigned char c : leaf)
    if (c < 32 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?') return false;
  return true;
}

int WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // write may accept fewer bytes than asked: of 100 bytes it may take 60, and the next pass
    // offers the last 40.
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
int HostWritable(const fs::path& host, struct stat* st) {
  *st = {};
  if (::stat(host.c_str(), st) != 0) {
    *st = {};
    return errno == ENOENT ? kOk : ErrorFromErrno(errno);
  }
  if (!S_ISREG(st->st_mode)) return kPathAccessError;
  if ((st->st_mode & 0222) == 0) return kPermissionDenied;
  // The rename needs only the directory: a file this user may not write is
  // refused here, as opening it for writing would be.
  if (::access(host.c_str(), W_OK) != 0) return ErrorFromErrno(errno);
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

}  // namespace

// Runs the checks WriteFileAtomic makes before it writes anything; a name not yet in use passes
// when its directory exists and the name is valid.
int Dos::CheckWritable(std::string_view dosPath) const {
  fs::path host;
  if (int err = Resolve(dosPath, host, true)) return err;
  struct stat st {};
  return HostWritable(host, &st);
}

Dos::Dos(std::map<char, fs::path> drives, char current) : current_(static_cast<char>(std::toupper(current))) {
  for (auto& [letter, root] : drives) drives_[static_cast<char>(std::toupper(letter))] = Drive{root, {}};
}

// Reads a list such as "A=/disks/a;C=/work", skipping items that do not start with one letter and
// "=". Drive C is the start directory when the list leaves it out, and is the current drive in
// either case.
Dos Dos::FromEnvironment(const char* ncwDrives, const fs::path& startDir) {
  std::map<char, fs::path> map;
  std::string list = ncwDrives ? ncwDrives : "";
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t end = list.find(';', pos);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(pos, end - pos);
    size_t eq = item.find('=');
    if (eq == 1 && std::isalpha(static_cast<unsigned char>(item[0])))
      map[static_cast<char>(std::toupper(item[0]))] = fs::path(item.substr(2));
    pos = end + 1;
  }
  bool cMapped = map.count('C') > 0;
  if (!cMapped) map['C'] = startDir;
  Dos dos(map, 'C');
  // When the program starts below drive C's directory, that subdirectory is current.
  if (cMapped) {
    std::error_code ec;
    fs::path root = fs::weakly_canonical(map['C'], ec);
    fs::path here = fs::weakly_canonical(startDir, ec);
    fs::path rel = here.lexically_relative(root);
    // With C at /work and a start in /work/jobs the relative path is "jobs", and the current
    // directory becomes \jobs. A start at the root gives ".", one outside it begins with "..", and
    // both leave the root current.
    if (!rel.empty() && *rel.begin() != ".." && rel != ".") {
      std::string dosRel = "\\";
      for (const auto& part : rel) dosRel += part.string() + "\\";
      dos.ChangeDir(dosRel);
    }
  }
  return dos;
}

int Dos::SelectDrive(char letter) {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  // A mapped drive can be selected though its directory is absent; SplitPath then reports it as
  // not ready.
  if (!drives_.count(letter)) return kDiskNotReady;
  current_ = letter;
  return kOk;
}

bool Dos::DriveReady(char letter) const {
  auto it = drives_.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
  if (it == drives_.end()) return false;
  std::error_code ec;
  return fs::is_directory(it->second.root, ec);
}

int Dos::CurrentDir(char letter, std::string& dir) const {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (!DriveReady(letter)) return kDiskNotReady;
  dir.clear();
  // The root gives an empty text, and deeper directories come without a leading backslash:
  // JOBS\OLD.
  for (const auto& part : drives_.at(letter).cwd) {
    if (!dir.empty()) dir += '\\';
    dir += Upper(part);
  }
  return kOk;
}

// Breaks a path into drive, directory list and last name, checking on disk that each named
// directory exists. On drive C in \JOBS, "OLD\PART.NC" gives the directories JOBS and OLD and the
// leaf PART.NC; with leafIsDir the last part is walked as a directory too and the leaf stays
// empty. The leaf itself is not looked up.
int Dos::SplitPath(std::string_view path, Split& out, bool leafIsDir) const {
  if (path.find('\0') != std::string_view::npos) return kBadFileName;
  out.drive = current_;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    out.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    path.remove_prefix(2);
  }
  if (!DriveReady(out.drive)) return kDiskNotReady;
  const Drive& drive = drives_.at(out.drive);
  bool absolute = !path.empty() && (path[0] == '\\' || path[0] == '/');

  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find_first_of("\\/", pos);
    if (end == std::string_view::npos) end = path.size();
    parts.emplace_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  out.leaf.clear();
  if (!leafIsDir && !parts.empty()) {
    out.leaf = parts.back();
    parts.pop_back();
  }

  // A path without a leading separator starts from the named drive's own current directory, so
  // "A:PART.NC" depends on drive A and not on the current drive.
  out.dirs = absolute ? std::vector<std::string>{} : drive.cwd;
  for (const auto& part : parts) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Never above the drive's own directory.
      if (!out.dirs.empty()) out.dirs.pop_back();
      continue;
    }
    const fs::path here = DirPath(out);
    std::string name;
    struct stat st {};
    bool link = false, dir = false;
    if (LookUpExact(here, part, name, st)) {
      link = S_ISLNK(st.st_mode);
      dir = S_ISDIR(st.st_mode);
    } else {
      std::vector<Entry> entries;
      if (int err = ReadEntries(here, entries)) return err;
      const Entry* e = FindEntry(entries, part);
      if (!e) return kPathNotFound;
      name = e->name;
      link = e->link;
      dir = e->dir;
    }
    if (link) return kPathAccessError;
    if (!dir) return kPathNotFound;
    // Stores the spelling on the host, from which DirPath builds a working path.
    out.dirs.push_back(name);
  }
  return kOk;
}

fs::path Dos::DirPath(const Split& s) const {
  fs::path p = drives_.at(s.drive).root;
  for (const auto& d : s.dirs) p /= d;
  return p;
}

// Turns a path into the host file it names. With forCreate a missing file is no error: a new
// "part.nc" is to be stored as PART.NC, while an existing Part.nc keeps its spelling.
int Dos::Resolve(std::string_view dosPath, fs::path& host, bool forCreate) const {
  Split s;
  if (int err = SplitPath(dosPath, s, false)) return err;
  fs::path dir = DirPath(s);
  if (s.leaf.empty() || s.leaf == "." || s.leaf == "..") {
    if (forCreate) return kBadFileName;
    host = dir;
    return kOk;
  }
  std::string name;
  struct stat st {};
  if (LookUpExact(dir, s.leaf, name, st)) {
    if (S_ISLNK(st.st_mode)) return kPathAccessError;
    host = dir / name;
    return kOk;
  }
  // Only a name in another case than typed or upper case needs the listing.
  std::vector<Entry> entries;
  if (int err = ReadEntries(dir, entries)) return err;
  if (const Entry* e = FindEntry(entries, s.leaf)) {
    if (e->link) return kPathAccessError;
    host = dir / e->name;
    return kOk;
  }
  if (!forCreate) return kFileNotFound;
  if (!ValidLeaf(s.leaf)) return kBadFileName;
  host = dir / Upper(s.leaf);
  return kOk;
}

// Sets the directory of the drive the path names and leaves the current drive alone; a path that
// fails to resolve changes nothing.
int Dos::ChangeDir(std::string_view dosPath) {
  Split s;
  if (int err = SplitPath(dosPath, s, true)) return err;
  drives_[s.drive].cwd = s.dirs;
  return kOk;
}

// Adds to names without clearing them, so the callers start with an empty list. An empty leaf, as
// in "JOBS\", stands for everything in the directory.
int Dos::Matches(std::string_view pattern, bool wantDirs, std::vector<std::string>& names, fs::path* dirOut) const {
  Split s;
  if (int err = SplitPath(pattern, s, false)) return err;
  fs::path dir = DirPath(s);
  if (dirOut) *dirOut = dir;
  std::vector<Entry> entries;
  if (int err = ReadEntries(dir, entries)) return err;
  std::string leaf = s.leaf.empty() ? "*.*" : s.leaf;
  for (const auto& e : entries) {
    if (e.link || e.dir != wantDirs) continue;
    if (HasWildcard(leaf) ? WildcardMatch(leaf, e.name) : SameName(leaf, e.name)) names.push_back(e.name);
  }
  return kOk;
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

// Zero bytes with kOk means the end of the file; a signal restarts the read.
int DosReadFile::Read(char* buf, size_t max, size_t& got) {
  got = 0;
  if (fd_ < 0) return kFileNotFound;
  for (;;) {
    ssize_t n = ::read(fd_, buf, max);
    if (n >= 0) {
      got = static_cast<size_t>(n);
      return kOk;
    }
    if (errno != EINTR) return ErrorFromErrno(errno);
  }
}

void DosReadFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int Dos::OpenForReading(std::string_view dosPath, DosReadFile& file) const {
  file.Close();
  fs::path host;
  Split s;
  if (int err = SplitPath(dosPath, s, false)) return err;
  if (HasWildcard(s.leaf)) {
    std::vector<std::string> names;
    fs::path dir;
    if (int err = Matches(dosPath, false, names, &dir)) return err;
    if (names.empty()) return kFileNotFound;
    host = dir / names.front();
  } else {
    if (int err = Resolve(dosPath, host)) return err;
  }
  int fd = -1;
  if (int err = OpenRegular(host, O_RDONLY, fd)) return err;
  file.fd_ = fd;
  return kOk;
}

int Dos::ReadFile(std::string_view dosPath, std::string& bytes) const {
  DosReadFile file;
  if (int err = OpenForReading(dosPath, file)) return err;
  // Cleared only after the open, so a missing file leaves the caller's text as it was.
  bytes.clear();
  char buf[65536];
  for (;;) {
    size_t got = 0;
    if (int err = file.Read(buf, sizeof buf, got)) return err;
    if (got == 0) return kOk;
    bytes.append(buf, got);
  }
}

bool Dos::Exists(std::string_view dosPath) const {
  fs::path host;
  if (Resolve(dosPath, host) != kOk) return false;
  std::error_code ec;
  return fs::is_regular_file(host, ec);
}

// Hands out one injected write fault and uses up one of its count; kOk means the write is to run
// normally.
int Dos::TakeFault(size_t& afterBytes) {
  if (faultCount_ <= 0) return kOk;
  --faultCount_;
  afterBytes = faultAfter_;
  return faultError_;
}

void Dos::InjectWriteFault(int error, size_t afterBytes, int count) {
  faultError_ = error;
  faultAfter_ = afterBytes;
  faultCount_ = count;
}

int Dos::WriteFileAtomic(std::string_view dosPath, std::string_view bytes) {
  fs::path host;
  if (int err = Resolve(dosPath, host, true)) return err;
  struct stat old {};
  if (int err = HostWritable(host, &old)) return err;
  return WriteHostAtomic(host, bytes, old);
}

// The temporary file must be in the target's directory, because a rename replaces a file in one
// step only within a file system. A failed Append has already dropped it.
int Dos::WriteHostAtomic(const fs::path& host, std::string_view bytes, const struct stat& old) {
  DosStagingFile file;
  if (int err = OpenHostStaging(host.parent_path(), old, file)) return err;
  if (int err = file.Append(bytes)) return err;
  return CommitStaging(file, host);
}

int Dos::OpenHostStaging(const fs::path& dir, const struct stat& old, DosStagingFile& file) {
  file.Drop();
  if (int err = Step()) return err;

  static std::mt19937_64 rng{std::random_device{}()};
  fs::path tmp;
  int fd = -1;
  for (int tries = 0; tries < 16 && fd < 0; ++tries) {
    // The leading dot hides the file from ReadEntries, and the writer tag lets WriterGone tell
    // later whether its owner still runs, as in ".ncw-52817.shop-pc.4021".
    tmp = dir / (".ncw-" + std::to_string(rng() % 100000000) + "." + WriterTag());
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return ErrorFromErrno(errno);
  }
  if (fd < 0) return kTooManyFiles;
  TakeOver(fd, old);
  file.dos_ = this;
  file.fd_ = fd;
  file.path_ = tmp;
  file.size_ = 0;
  size_t faultAfter = 0;
  // The fault is taken per staging file and kept with it, for Append and CommitStaging to act on.
  file.fault_ = TakeFault(faultAfter);
  file.faultAfter_ = faultAfter;
  return kOk;
}

int DosStagingFile::Append(std::string_view bytes) {
  if (fd_ < 0) return kFileNotFound;
  int err = kOk;
  // With a fault after 10 bytes and 8 already written, 5 more bytes store 2 and fail. size_ never
  // passes faultAfter_ while a fault is pending, so the subtraction cannot go below zero.
  if (fault_ && size_ + bytes.size() > faultAfter_) {
    WriteAll(fd_, bytes.substr(0, static_cast<size_t>(faultAfter_ - size_)));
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

// Does nothing on a closed file, so it may be called again or after a commit.
void DosStagingFile::Drop() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  // A disk that took no more changes keeps it, as a program that died there would.
  if (!dos_->Step()) ::unlink(path_.c_str());
}

int Dos::CommitStaging(DosStagingFile& file, const fs::path& host) {
  if (!file.IsOpen()) return kFileNotFound;
  // A fault the bytes did not reach strikes when the file is flushed.
  int err = file.fault_;
  // The contents must reach the disk before the rename, or a power loss could leave the name on an
  // empty or partial file.
  if (!err && ::fsync(file.fd_) != 0) err = ErrorFromErrno(errno);
  // Clearing fd_ ends the staging file here, so a later Drop neither closes the descriptor twice
  // nor deletes anything.
  if (::close(std::exchange(file.fd_, -1)) != 0 && !err) err = ErrorFromErrno(errno);
  if (!err) err = Step();
  if (!err && ::rename(file.path_.c_str(), host.c_str()) != 0) err = ErrorFromErrno(errno);
  if (err) {
    if (!Step()) ::unlink(file.path_.c_str());
    return err;
  }
  // Syncing the directory makes the rename itself last through a power loss. Its result is not
  // looked at, as the new file is already in place.
  int dfd = ::open(host.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return kOk;
}

int Dos::OpenStaging(std::string_view dosDir, DosStagingFile& file) {
  Split s;
  if (int err = SplitPath(dosDir, s, true)) return err;
  return OpenHostStaging(DirPath(s), {}, file);
}

int Dos::PublishStaging(DosStagingFile& file, std::string_view dosDir, std::string_view hidden) {
  fs::path host;
  int err = HiddenHostPath(dosDir, hidden, host);
  // The rename must stay in the directory where the file was opened.
  if (!err && host.parent_path() != file.path_.parent_path()) err = kPathAccessError;
  if (err) {
    file.Drop();
    return err;
  }
  return CommitStaging(file, host);
}

// Counts one change to the disk and decides whether it may happen. A step fault strikes once,
// after the given number of steps, and is then spent; a crash makes every later step fail. An
// atomic write takes two steps, so InjectCrashAfter(1) lets the temporary file be created, refuses
// the rename and, as the cleanup's step fails too, leaves the temporary file behind.
int Dos::Step() {
  if (stepFaultAfter_ >= 0 && stepFaultAfter_-- == 0) return stepFaultError_;
  if (crashAfter_ == 0) return kDeviceIoError;
  if (crashAfter_ > 0) --crashAfter_;
  ++stepsTaken_;
  return kOk;
}

void Dos::InjectCrashAfter(int steps) { crashAfter_ = steps < 0 ? -1 : steps; }

void Dos::InjectStepFault(int error, int steps) {
  stepFaultError_ = error;
  stepFaultAfter_ = steps < 0 ? -1 : steps;
}

// Accepts only names that begin with a dot and stay inside the directory, so hidden files never
// mix with those that DOS paths reach.
int Dos::HiddenHostPath(std::string_view dosDir, std::string_view name, fs::path& host) const {
  if (name.size() < 2 || name[0] != '.' || name == "..") return kBadFileName;
  for (unsigned char c : name)
    if (c < 32 || c == '/' || c == '\\') return kBadFileName;
  Split s;
  if (int err = SplitPath(dosDir, s, true)) return err;
  host = DirPath(s) / std::string(name);
  return kOk;
}

int Dos::WriteHiddenAtomic(std::string_view dosDir, std::string_view name, std::string_view bytes) {
  fs::path host;
  if (int err = HiddenHostPath(dosDir, name, host)) return err;
  return WriteHostAtomic(host, bytes, {});
}

int Dos::ReadHidden(std::string_view dosDir, std::string_view name, std::string& bytes) const {
  fs::path host;
  if (int err = HiddenHostPath(dosDir, name, host)) return err;
  int fd = -1;
  if (int err = OpenRegular(host, O_RDONLY, fd)) return err;
  bytes.clear();
  char buf[4096];
  int err = kOk;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = ErrorFromErrno(errno);
    if (n <= 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return err;
}

bool Dos::HiddenExists(std::string_view dosDir, std::string_view name) const {
  fs::path host;
  if (HiddenHostPath(dosDir, name, host) != kOk) return false;
  struct stat st {};
  return ::lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int Dos::DeleteHidden(std::string_view dosDir, std::string_view name) {
  fs::path host;
  if (int err = HiddenHostPath(dosDir, name, host)) return err;
  // A missing file is reported before Step, so it does not use up a counted change.
  if (!HiddenExists(dosDir, name)) return kFileNotFound;
  if (int err = Step()) return err;
  if (::unlink(host.c_str()) != 0) return ErrorFromErrno(errno);
  return kOk;
}

int Dos::ListHidden(std::string_view dosDir, std::string_view prefix, std::vector<std::string>& names) const {
  names.clear();
  Split s;
  if (int err = SplitPath(dosDir, s, true)) return err;
  DIR* d = opendir(DirPath(s).c_str());
  if (!d) return errno == ENOENT || errno == ENOTDIR ? kPathNotFound : ErrorFromErrno(errno);
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() < 2 || name[0] != '.' || name == "..") continue;
    // The prefix includes the dot and is compared with case; an empty one takes all hidden names.
    if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return kOk;
}

int Dos::PublishHidden(std::string_view dosDir, std::string_view hidden, std::string_view name) {
  fs::path from;
  if (int err = HiddenHostPath(dosDir, hidden, from)) return err;
  if (name.find_first_of("\\/:") != std::string_view::npos) return kBadFileName;
  fs::path to;
  // The two texts are simply joined, so dosDir must be empty or end in a separator or drive colon:
  // "JOBS" with "A.NC" would become "JOBSA.NC", whose parent fails the next check.
  if (int err = Resolve(std::string(dosDir) + std::string(name), to, true)) return err;
  if (to.parent_path() != from.parent_path()) return kPathAccessError;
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
  if (::rename(from.c_str(), to.c_str()) != 0) return ErrorFromErrno(errno);
  int dfd = ::open(from.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return kOk;
}

// Adds to the file in place, creating it when needed. Unlike the atomic write, a failure leaves
// the bytes that were already added.
int Dos::AppendFile(std::string_view dosPath, std::string_view bytes) {
  fs::path host;
  if (int err = Resolve(dosPath, host, true)) return err;
  struct stat old {};
  if (int err = HostWritable(host, &old)) return err;
  if (int err = Step()) return err;
  int fd = -1;
  if (int err = OpenRegular(host, O_WRONLY | O_CREAT | O_APPEND, fd)) return err;
  size_t faultAfter = 0;
  int err = TakeFault(faultAfter);
  if (err)
    WriteAll(fd, bytes.substr(0, std::min(faultAfter, bytes.size())));
  else
    err = WriteAll(fd, bytes);
  if (::close(fd) != 0 && !err) err = ErrorFromErrno(errno);
  return err;
}

int Dos::Delete(std::string_view pattern, int* deleted) {
  std::vector<std::string> names;
  fs::path dir;
  if (int err = Matches(pattern, false, names, &dir)) return err;
  int count = 0;
  for (const auto& name : names) {
    // Each deletion is a step of its own, so a failure midway leaves the earlier files deleted and
    // *deleted unset.
    if (int err = Step()) return err;
    if (::unlink((dir / name).c_str()) != 0) return ErrorFromErrno(errno);
    ++count;
  }
  if (deleted) *deleted = count;
  return count ? kOk : kFileNotFound;
}

int Dos::List(std::string_view pattern, std::vector<std::string>& names) const {
  names.clear();
  return Matches(pattern, false, names, nullptr);
}

int Dos::ListDirs(std::string_view pattern, std::vector<std::string>& names) const {
  names.clear();
  return Matches(pattern, true, names, nullptr);
}

int64_t Dos::FreeBytes(char letter) const {
  auto it = drives_.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
  if (it == drives_.end()) return 0;
  struct statvfs vs {};
  if (statvfs(it->second.root.c_str(), &vs) != 0) return 0;
  // f_bavail counts the blocks an ordinary user may still take, in units of f_frsize: 1000 blocks
  // of 4096 bytes give 4096000.
  return static_cast<int64_t>(vs.f_bavail) * static_cast<int64_t>(vs.f_frsize);
}

// Runs fn while holding a lock on a file in the path's directory, waiting as long as another
// holder has it. The lock file stays afterwards for the next caller. fn is not run when the lock
// fails, and it must not ask for the same directory's lock again: an open-file lock would make it
// wait for itself.
int Dos::WithDirectoryLock(std::string_view dosPath, const std::function<int()>& fn) {
  Split s;
  if (int err = SplitPath(dosPath, s, false)) return err;
  int fd = -1;
  if (int err = OpenRegular(DirPath(s) / std::string(kLockFileName), O_RDWR | O_CREAT, fd)) return err;
  // The zeroed start and length cover the whole file, and a lock of the open file needs l_pid to
  // be 0.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  int rc = 0;
  if (lockFaultCount_ > 0) {
    --lockFaultCount_;
    errno = lockFaultErrno_;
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

std::string Dos::WriterTag() { return HostName() + "." + std::to_string(::getpid()); }

// Tells whether the writer named in a tag can be taken as dead. On this host the process is asked
// for; for other hosts or unreadable tags the age of the hidden file decides, and a missing file
// counts as gone.
bool Dos::WriterGone(std::string_view dosDir, std::string_view hiddenName, std::string_view tag) const {
  if (tag == WriterTag()) return false;
  const size_t dot = tag.rfind('.');
  if (dot != std::string_view::npos && tag.substr(0, dot) == HostName()) {
    const std::string pid(tag.substr(dot + 1));
    if (!pid.empty() && pid.size() < 10 && pid.find_first_not_of("0123456789") == std::string::npos) {
      const long n = std::stol(pid);
      // Signal 0 only tests for the process. ESRCH means there is none, while a refusal for lack
      // of rights proves that it runs. An id of 0 would address the caller's own process group and
      // is never passed on.
      return n <= 0 || (::kill(static_cast<pid_t>(n), 0) != 0 && errno == ESRCH);
    }
  }
  fs::path host;
  if (HiddenHostPath(dosDir, hiddenName, host) != kOk) return false;
  struct stat st {};
  if (::lstat(host.c_str(), &st) != 0) return errno == ENOENT;
  return ::time(nullptr) - st.st_mtime > kWriterLeaseSeconds;
}

bool Dos::WildcardMatch(std::string_view pattern, std::string_view name) {
  // A name without a dot has an empty extension, which the second * accepts, so "*" finds names
  // with and without one.
  if (pattern == "*") pattern = "*.*";
  auto split = [](std::string_view s) {
    // The first dot parts name and extension: A.B.C has the extension B.C.
    size_t dot = s.find('.');
    if (dot == std::string_view::npos) return std::pair{s, std::string_view{}};
    return std::pair{s.substr(0, dot), s.substr(dot + 1)};
  };
  auto [pb, pe] = split(pattern);
  auto [nb, ne] = split(name);
  return MatchPart(pb, nb) && MatchPart(pe, ne);
}

}  // namespace ncw
