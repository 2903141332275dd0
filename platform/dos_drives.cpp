#include "platform/dos_drives.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <tuple>
#include <utility>

#include "platform/by_name.h"
#include "platform/disk_counts.h"
#include "platform/errors.h"
#include "platform/result.h"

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
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool HasWildcard(std::string_view s) { return s.find_first_of("?*") != std::string_view::npos; }

// The order names are shown and matched in: regardless of case, then as spelt.
bool DosOrder(const std::string& a, const std::string& b) {
  const std::string ua = Upper(a), ub = Upper(b);
  return ua != ub ? ua < ub : a < b;
}

// Finds a name in a directory, exact spelling first, then regardless of case
// (the first such name in DosOrder, when there are several).
const DirEntry* FindEntry(const std::vector<DirEntry>& entries, std::string_view name) {
  const DirEntry* found = nullptr;
  for (const auto& e : entries) {
    if (e.name == name) return &e;
    if (SameName(e.name, name) && (!found || DosOrder(e.name, found->name))) found = &e;
  }
  return found;
}

// A name looked up in a host directory without listing it: the name as
// typed, then in upper case (the case names are created in). Hidden names
// are never found. True with the status when one of them exists.
bool LookUpExact(const fs::path& dir, std::string_view name, std::string& found, struct stat& st) {
  if (name.empty() || name[0] == '.') return false;
  const std::string upper = Upper(name);
  for (const std::string& candidate : {std::string(name), upper}) {
    if (by_name::Lstat((dir / candidate).c_str(), &st) == 0) {
      found = candidate;
      return true;
    }
    if (candidate == upper) break;
  }
  return false;
}

// The parts of a path between its separators (\ or /), the empty ones too.
std::vector<std::string> SplitParts(std::string_view path) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find_first_of("\\/", pos);
    if (end == std::string_view::npos) end = path.size();
    parts.emplace_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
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

bool ValidLeaf(std::string_view leaf) {
  if (leaf.empty() || leaf == "." || leaf == ".." || leaf.size() > 255) return false;
  if (leaf[0] == '.') return false;
  for (unsigned char c : leaf)
    if (c < 32 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?') return false;
  return true;
}

}  // namespace

Status DosDrives::ListHost(const fs::path& dir, std::vector<DirEntry>& out) const {
  out.clear();
  const bool keep = kept_.active && dir == kept_.dir;
  if (keep && kept_.read) {
    out = kept_.entries;
    return kOk;
  }
  DIR* d = by_name::OpenDir(dir.c_str());
  if (!d) return errno == ENOENT || errno == ENOTDIR ? kPathNotFound : ErrorFromErrno(errno);
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // The kind as the directory tells it; only where it does not, from the file.
    if (e->d_type != DT_UNKNOWN) {
      out.push_back({std::move(name), e->d_type == DT_DIR, e->d_type == DT_LNK});
      continue;
    }
    struct stat st {};
    if (by_name::Lstat((dir / name).c_str(), &st) != 0) continue;
    out.push_back({std::move(name), S_ISDIR(st.st_mode), S_ISLNK(st.st_mode)});
  }
  closedir(d);
  if (counts_) {
    ++counts_->listings;
    ++counts_->listingsOf[dir.filename().string()];
    counts_->namesListed += static_cast<long>(out.size());
  }
  if (keep) {
    kept_.entries = out;
    kept_.read = true;
  }
  return kOk;
}

DosDrives::KeptListing DosDrives::KeepListing(const fs::path& dir) {
  return std::exchange(kept_, KeptListing{true, false, dir, {}});
}

void DosDrives::EndListing(KeptListing before) { kept_ = std::move(before); }

void DosDrives::NoteMade(const fs::path& host, bool isDir) {
  if (!kept_.read || host.parent_path() != kept_.dir) return;
  const std::string name = host.filename().string();
  for (const DirEntry& e : kept_.entries)
    if (e.name == name) return;
  kept_.entries.push_back({name, isDir, false});
}

void DosDrives::NoteGone(const fs::path& host) {
  if (!kept_.read || host.parent_path() != kept_.dir) return;
  const std::string name = host.filename().string();
  std::erase_if(kept_.entries, [&](const DirEntry& e) { return e.name == name; });
}

// Symbolic links are refused by the callers, hidden files (the temporary
// files of atomic writes among them) are not seen at all.
Status DosDrives::VisibleEntries(const fs::path& dir, std::vector<DirEntry>& out) const {
  if (int err = ListHost(dir, out)) return err;
  std::erase_if(out, [](const DirEntry& e) { return e.name.empty() || e.name[0] == '.'; });
  return kOk;
}

// The host name of the directory `part` in `here`, found as a leaf is found.
// A symbolic link is refused (75), as is a name that is no directory (76).
Status DosDrives::FindDir(const fs::path& here, std::string_view part, std::string& name) const {
  struct stat st {};
  if (LookUpExact(here, part, name, st)) {
    if (S_ISLNK(st.st_mode)) return kPathAccessError;
    return S_ISDIR(st.st_mode) ? kOk : kPathNotFound;
  }
  std::vector<DirEntry> entries;
  if (int err = VisibleEntries(here, entries)) return err;
  const DirEntry* e = FindEntry(entries, part);
  if (!e) return kPathNotFound;
  name = e->name;
  if (e->link) return kPathAccessError;
  return e->dir ? kOk : kPathNotFound;
}

DosDrives::DosDrives(std::map<char, fs::path> drives, char current)
    : current_(static_cast<char>(std::toupper(current))) {
  for (auto& [letter, root] : drives) drives_[static_cast<char>(std::toupper(letter))] = Drive{root, {}};
}

DosDrives DosDrives::FromEnvironment(const char* ncwDrives, const fs::path& startDir) {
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
  DosDrives drives(map, 'C');
  // When the program starts below drive C's directory, that subdirectory is current.
  if (cMapped) {
    std::error_code ec;
    fs::path root = fs::weakly_canonical(map['C'], ec);
    fs::path here = fs::weakly_canonical(startDir, ec);
    fs::path rel = here.lexically_relative(root);
    if (!rel.empty() && *rel.begin() != ".." && rel != ".") {
      std::string dosRel = "\\";
      for (const auto& part : rel) dosRel += part.string() + "\\";
      std::ignore = drives.ChangeDir(dosRel);  // the start directory exists: it lies below the root
    }
  }
  return drives;
}

Status DosDrives::SelectDrive(char letter) {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (!drives_.count(letter)) return kDiskNotReady;
  current_ = letter;
  return kOk;
}

bool DosDrives::DriveReady(char letter) const {
  auto it = drives_.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
  if (it == drives_.end()) return false;
  std::error_code ec;
  return fs::is_directory(it->second.root, ec);
}

Status DosDrives::CurrentDir(char letter, std::string& dir) const {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (!DriveReady(letter)) return kDiskNotReady;
  dir.clear();
  for (const auto& part : drives_.at(letter).cwd) {
    if (!dir.empty()) dir += '\\';
    dir += Upper(part);
  }
  return kOk;
}

Status DosDrives::SplitPath(std::string_view path, Split& out, bool leafIsDir) const {
  if (path.find('\0') != std::string_view::npos) return kBadFileName;
  out.drive = TakeDrive(path);
  if (!DriveReady(out.drive)) return kDiskNotReady;
  const bool absolute = !path.empty() && (path[0] == '\\' || path[0] == '/');
  std::vector<std::string> parts = SplitParts(path);
  out.leaf.clear();
  if (!leafIsDir && !parts.empty()) {
    out.leaf = parts.back();
    parts.pop_back();
  }
  out.dirs = absolute ? std::vector<std::string>{} : drives_.at(out.drive).cwd;
  for (const auto& part : parts)
    if (int err = EnterDir(out, part)) return err;
  return kOk;
}

// The drive a path names by its prefix ("B:"), which is taken off the path;
// without one the current drive.
char DosDrives::TakeDrive(std::string_view& path) const {
  if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) return current_;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
  path.remove_prefix(2);
  return letter;
}

// One directory part of a path, from the directories of s on: "" and "." stay
// where they are, ".." goes up one, a name goes down into that directory.
Status DosDrives::EnterDir(Split& s, const std::string& part) const {
  if (part.empty() || part == ".") return kOk;
  if (part == "..") {
    // Never above the drive's own directory.
    if (!s.dirs.empty()) s.dirs.pop_back();
    return kOk;
  }
  std::string name;
  if (int err = FindDir(DirPath(s), part, name)) return err;
  s.dirs.push_back(name);
  return kOk;
}

fs::path DosDrives::DirPath(const Split& s) const {
  fs::path p = drives_.at(s.drive).root;
  for (const auto& d : s.dirs) p /= d;
  return p;
}

Status DosDrives::Resolve(std::string_view dosPath, fs::path& host, bool forCreate) const {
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
  std::vector<DirEntry> entries;
  if (int err = VisibleEntries(dir, entries)) return err;
  if (const DirEntry* e = FindEntry(entries, s.leaf)) {
    if (e->link) return kPathAccessError;
    host = dir / e->name;
    return kOk;
  }
  if (!forCreate) return kFileNotFound;
  if (!ValidLeaf(s.leaf)) return kBadFileName;
  host = dir / Upper(s.leaf);
  return kOk;
}

Status DosDrives::ResolveDir(std::string_view dosDir, fs::path& dir) const {
  Split s;
  if (int err = SplitPath(dosDir, s, true)) return err;
  dir = DirPath(s);
  return kOk;
}

Status DosDrives::ContainingDir(std::string_view dosPath, fs::path& dir) const {
  Split s;
  if (int err = SplitPath(dosPath, s, false)) return err;
  dir = DirPath(s);
  return kOk;
}

Status DosDrives::ChangeDir(std::string_view dosPath) {
  Split s;
  if (int err = SplitPath(dosPath, s, true)) return err;
  drives_[s.drive].cwd = s.dirs;
  return kOk;
}

Status DosDrives::FindFile(std::string_view dosPath, fs::path& host) const {
  Split s;
  if (int err = SplitPath(dosPath, s, false)) return err;
  if (!HasWildcard(s.leaf)) return Resolve(dosPath, host);
  std::vector<std::string> names;
  fs::path dir;
  if (int err = Matches(dosPath, false, names, &dir)) return err;
  if (names.empty()) return kFileNotFound;
  host = dir / names.front();
  return kOk;
}

Status DosDrives::Matches(std::string_view pattern, bool wantDirs, std::vector<std::string>& names,
                          fs::path* dirOut) const {
  Split s;
  if (int err = SplitPath(pattern, s, false)) return err;
  fs::path dir = DirPath(s);
  if (dirOut) *dirOut = dir;
  std::vector<DirEntry> entries;
  if (int err = VisibleEntries(dir, entries)) return err;
  std::string leaf = s.leaf.empty() ? "*.*" : s.leaf;
  const size_t first = names.size();
  for (const auto& e : entries) {
    if (e.link || e.dir != wantDirs) continue;
    if (HasWildcard(leaf) ? WildcardMatch(leaf, e.name) : SameName(leaf, e.name)) names.push_back(e.name);
  }
  // Only what matched is put in order: a name looked up matches once or twice.
  std::sort(names.begin() + static_cast<std::ptrdiff_t>(first), names.end(), DosOrder);
  return kOk;
}

int64_t DosDrives::FreeBytes(char letter) const {
  auto it = drives_.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
  if (it == drives_.end()) return 0;
  struct statvfs vs {};
  if (statvfs(it->second.root.c_str(), &vs) != 0) return 0;
  return static_cast<int64_t>(vs.f_bavail) * static_cast<int64_t>(vs.f_frsize);
}

bool DosDrives::WildcardMatch(std::string_view pattern, std::string_view name) {
  if (pattern == "*") pattern = "*.*";
  auto split = [](std::string_view s) {
    size_t dot = s.find('.');
    if (dot == std::string_view::npos) return std::pair{s, std::string_view{}};
    return std::pair{s.substr(0, dot), s.substr(dot + 1)};
  };
  auto [pb, pe] = split(pattern);
  auto [nb, ne] = split(name);
  return MatchPart(pb, nb) && MatchPart(pe, ne);
}

}  // namespace ncw
