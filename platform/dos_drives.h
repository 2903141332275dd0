// DOS drives and paths on the host. Drive letters map to host directories;
// each drive has its own current directory; names are found case-insensitively
// and created in upper case; a path never leaves its drive's directory. Every
// failure is a platform error number (platform/errors.h).
#pragma once

#include "platform/result.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ncw {

struct DiskCounts;

// A name in a host directory, and what it is.
struct DirEntry {
  std::string name;
  bool dir = false;
  bool link = false;
};

class DosDrives {
 public:
  // drives: letter (A-Z) to host directory. current: the current drive.
  DosDrives(std::map<char, std::filesystem::path> drives, char current);
  // From NCW_DRIVES ("A=/media/floppy;C=/home/nc"); C: is the start directory
  // unless mapped otherwise, and C: is current.
  static DosDrives FromEnvironment(const char* ncwDrives, const std::filesystem::path& startDir);

  char CurrentDrive() const { return current_; }
  // Makes a drive current. Any letter with a mapping can be selected, ready or not.
  Status SelectDrive(char letter);
  bool DriveReady(char letter) const;  // mapped and its directory exists
  // The drive's current directory without the leading backslash ("" at the
  // root, "NC" or "NC\OLD" below it). 71 when the drive is not ready.
  Status CurrentDir(char letter, std::string& dir) const;
  // Changes the current directory of the drive named in the path (or the
  // current drive). 0, 71 or 76.
  Status ChangeDir(std::string_view dosPath);
  int64_t FreeBytes(char letter) const;

  // The host path a DOS path resolves to (for an existing file or one to be
  // created). A path may carry a drive prefix ("B:") and directories ("\NC\",
  // "..\"). Error 64, 71, 75 or 76 when it cannot be resolved.
  Status Resolve(std::string_view dosPath, std::filesystem::path& host, bool forCreate = false) const;

  // DOS wildcard match (? one character, * the rest of the name or extension), case-insensitive.
  static bool WildcardMatch(std::string_view pattern, std::string_view name);

  // Where the listings, flushes and reads of the disk are counted (not
  // owned; null, as in the programs, for nowhere).
  void CountInto(DiskCounts* counts) { counts_ = counts; }

 protected:
  // The steps the file calls and the shared disk build on.
  // The host directory a DOS directory names as a path prefix ("", "B:", "C:\NC\").
  Status ResolveDir(std::string_view dosDir, std::filesystem::path& dir) const;
  // The host directory that holds the file a DOS path names, which need not exist.
  Status ContainingDir(std::string_view dosPath, std::filesystem::path& dir) const;
  // The existing file a DOS path names, found as Resolve finds it; a wildcard
  // name finds the first match in sorted order.
  Status FindFile(std::string_view dosPath, std::filesystem::path& host) const;
  // The names of the files (or the directories) matching the last part of the
  // pattern, sorted, added to `names`; `dir` (may be null) gets their directory.
  Status Matches(std::string_view pattern, bool wantDirs, std::vector<std::string>& names,
                 std::filesystem::path* dir) const;
  // Every name of a host directory but "." and "..", the hidden ones too, in
  // the directory's own order: the one place the drives read a directory.
  Status ListHost(const std::filesystem::path& dir, std::vector<DirEntry>& out) const;

  DiskCounts* counts_ = nullptr;

  // While a program holds the lock of a data directory it reads that
  // directory at most once: from KeepListing to EndListing the first listing
  // of it is kept, and later ones (the matches of a name, a name looked for
  // in another case, the hidden files) are taken from it. The names a store
  // or an erase looks for there (program files, CONTENTS, the transactions'
  // hidden files) change only under the lock, here by this program, which
  // notes what it makes and deletes (NoteMade, NoteGone), so that the kept
  // listing stays as the directory is; what others make meanwhile without
  // the lock (the temporary file of a write, a machine file) is seen once
  // the lock is let go. EndListing takes back the listing kept before.
  struct KeptListing {
    bool active = false;
    bool read = false;
    std::filesystem::path dir;
    std::vector<DirEntry> entries;
  };
  KeptListing KeepListing(const std::filesystem::path& dir);
  void EndListing(KeptListing before);
  // The same for as long as it lives.
  class ListingKept {
   public:
    ListingKept(DosDrives& drives, const std::filesystem::path& dir)
        : drives_(drives), before_(drives.KeepListing(dir)) {}
    ListingKept(const ListingKept&) = delete;
    ListingKept& operator=(const ListingKept&) = delete;
    ~ListingKept() { drives_.EndListing(std::move(before_)); }

   private:
    DosDrives& drives_;
    KeptListing before_;
  };
  void NoteMade(const std::filesystem::path& host, bool isDir = false);
  void NoteGone(const std::filesystem::path& host);

 private:
  struct Drive {
    std::filesystem::path root;
    std::vector<std::string> cwd;  // host names of the directories below the root
  };
  struct Split {
    char drive;
    std::vector<std::string> dirs;  // resolved host names of the directories
    std::string leaf;               // the last part as typed
  };
  Status SplitPath(std::string_view dosPath, Split& out, bool leafIsDir) const;
  char TakeDrive(std::string_view& dosPath) const;
  Status EnterDir(Split& s, const std::string& part) const;
  // The names of a host directory that the file calls see (no hidden one).
  Status VisibleEntries(const std::filesystem::path& dir, std::vector<DirEntry>& out) const;
  Status FindDir(const std::filesystem::path& here, std::string_view part, std::string& name) const;
  std::filesystem::path DirPath(const Split& s) const;

  std::map<char, Drive> drives_;
  char current_;
  mutable KeptListing kept_;
};

}  // namespace ncw
