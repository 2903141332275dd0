#include "platform/dos.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/shared_disk.h"
#include "support/rig.h"

namespace ncw {
namespace {

namespace fs = std::filesystem;
using test::ReadHostFile;
using test::TempDir;
using test::WriteHostFile;

class DosTest : public ::testing::Test {
 protected:
  TempDir outside, c, b;
  FaultyDos dos{{{'C', c.path()}, {'B', b.path()}, {'A', c.path() / "nodisk"}}, 'C'};
  SharedDisk shared{dos};
};

TEST_F(DosTest, PathsNeverLeaveTheDrive) {
  WriteHostFile(outside / "SECRET", "outside");
  fs::create_directories(c / "NC");
  // Every way out stays inside drive C's directory, where no SECRET exists.
  for (const std::string& path :
       std::vector<std::string>{"..\\SECRET", "\\..\\..\\SECRET", "C:..\\..\\SECRET", "NC\\..\\..\\SECRET",
                                "/../SECRET", ("..\\" + outside.path().filename().string() + "\\SECRET")}) {
    std::string bytes;
    EXPECT_NE(dos.ReadFile(path, bytes), kOk) << path;
    fs::path host;
    if (dos.Resolve(path, host, true) == kOk) {
      std::string rel = host.lexically_relative(c.path()).string();
      EXPECT_NE(rel.substr(0, 2), "..") << path << " -> " << host;
    }
  }
  // An absolute host path is a path on the drive, not on the host.
  std::string bytes;
  EXPECT_NE(dos.ReadFile((outside / "SECRET").string(), bytes), kOk);
}

TEST_F(DosTest, SymbolicLinksAreNotFollowed) {
  WriteHostFile(outside / "SECRET", "outside");
  fs::create_symlink(outside / "SECRET", c / "LINK");
  fs::create_directory_symlink(outside.path(), c / "OUT");
  std::string bytes;
  EXPECT_EQ(dos.ReadFile("LINK", bytes), kPathAccessError);
  EXPECT_EQ(dos.ReadFile("OUT\\SECRET", bytes), kPathAccessError);
  EXPECT_NE(dos.WriteFileAtomic("LINK", "x"), kOk);
  EXPECT_EQ(ReadHostFile(outside / "SECRET"), "outside");
}

TEST_F(DosTest, NamesAreFoundInAnyCaseAndCreatedInUpperCase) {
  WriteHostFile(c / "prog0012", "lower");
  std::string bytes;
  ASSERT_EQ(dos.ReadFile("PROG0012", bytes), kOk);
  EXPECT_EQ(bytes, "lower");
  ASSERT_EQ(dos.WriteFileAtomic("prog0012", "new"), kOk);
  EXPECT_EQ(ReadHostFile(c / "prog0012"), "new");  // the existing file is replaced, not doubled
  ASSERT_EQ(dos.WriteFileAtomic("contents", "x"), kOk);
  EXPECT_TRUE(fs::exists(c / "CONTENTS"));
}

// A name is looked up as typed and in upper case before the directory is
// listed; a mixed-case name is still found, and a hidden file never is.
TEST_F(DosTest, ExactNamesFirstThenAnyCaseAndNeverAHiddenFile) {
  WriteHostFile(c / "Prog0030", "mixed");
  WriteHostFile(c / "PROG0031", "upper");
  WriteHostFile(c / ".NCW-LOCK", "");
  fs::create_directories(c / "Nc");
  WriteHostFile(c / "Nc" / "PROG0001", "below");
  struct Case {
    const char* path;
    int error;
    const char* bytes;
  } cases[] = {{"prog0030", kOk, "mixed"},     {"prog0031", kOk, "upper"},       {"PROG0031", kOk, "upper"},
               {"nc\\prog0001", kOk, "below"}, {".NCW-LOCK", kFileNotFound, ""}, {"PROG0032", kFileNotFound, ""}};
  for (const Case& k : cases) {
    std::string bytes;
    EXPECT_EQ(dos.ReadFile(k.path, bytes), k.error) << k.path;
    EXPECT_EQ(bytes, k.bytes) << k.path;
  }
}

// What stands where a file should be but is no regular file is refused at
// once, never waited on: a FIFO without a writer, a socket, a directory.
TEST_F(DosTest, FilesThatAreNotRegularAreRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo((c / "PROG0030").c_str(), 0644), 0);
  fs::create_directories(c / "PROG0031");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = (c / "PROG0032").string();
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  std::copy(sockPath.begin(), sockPath.end(), addr.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  for (const char* name : {"PROG0030", "PROG0031", "PROG0032"}) {
    std::string bytes;
    EXPECT_EQ(dos.ReadFile(name, bytes), kPathAccessError) << name;
    EXPECT_FALSE(dos.Exists(name)) << name;
    EXPECT_EQ(dos.AppendFile(name, "x"), kPathAccessError) << name;
    EXPECT_NE(dos.WriteFileAtomic(name, "x"), kOk) << name;
  }
  ::close(sock);
}

TEST_F(DosTest, EachDriveKeepsItsOwnDirectory) {
  fs::create_directories(b / "nc");
  fs::create_directories(c / "WORK");
  ASSERT_EQ(dos.ChangeDir("B:\\NC"), kOk);
  ASSERT_EQ(dos.ChangeDir("WORK"), kOk);
  std::string dir;
  EXPECT_EQ(kOk, dos.CurrentDir('B', dir));
  EXPECT_EQ(dir, "NC");
  EXPECT_EQ(kOk, dos.CurrentDir('C', dir));
  EXPECT_EQ(dir, "WORK");
  EXPECT_EQ(dos.ChangeDir("\\MISSING"), kPathNotFound);
  EXPECT_EQ(kOk, dos.CurrentDir('C', dir));
  EXPECT_EQ(dir, "WORK");
  // Relative names use the drive's own directory.
  ASSERT_EQ(dos.WriteFileAtomic("B:PROG0001", "b"), kOk);
  EXPECT_TRUE(fs::exists(b / "nc" / "PROG0001"));
}

// ".." climbs one directory from wherever the drive's directory is.
TEST_F(DosTest, DotDotClimbsFromTwoLevelsDown) {
  fs::create_directories(c / "NC" / "OLD");
  fs::create_directories(b / "NC" / "OLD");
  WriteHostFile(c / "NC" / "PROG0001", "one up");
  struct Case {
    const char* path;
    const char* dir;  // C:'s directory afterwards
  } cases[] = {
      {"..", "NC"},         {"..\\", "NC"},         {"C:..", "NC"},          {"..\\..", ""},
      {"..\\..\\NC", "NC"}, {"..\\OLD", "NC\\OLD"}, {"\\NC\\OLD\\..", "NC"}, {".\\..", "NC"},
  };
  for (const auto& cs : cases) {
    ASSERT_EQ(dos.ChangeDir("C:\\NC\\OLD"), kOk);
    EXPECT_EQ(dos.ChangeDir(cs.path), kOk) << cs.path;
    std::string dir;
    EXPECT_EQ(kOk, dos.CurrentDir('C', dir));
    EXPECT_EQ(dir, cs.dir) << cs.path;
  }
  ASSERT_EQ(dos.ChangeDir("C:\\NC\\OLD"), kOk);
  std::string bytes;
  ASSERT_EQ(dos.ReadFile("..\\PROG0001", bytes), kOk);
  EXPECT_EQ(bytes, "one up");
  // Another drive's ".." climbs from that drive's own directory.
  ASSERT_EQ(dos.ChangeDir("B:\\NC\\OLD"), kOk);
  ASSERT_EQ(dos.ChangeDir("B:.."), kOk);
  std::string dir;
  EXPECT_EQ(kOk, dos.CurrentDir('B', dir));
  EXPECT_EQ(dir, "NC");
  EXPECT_EQ(kOk, dos.CurrentDir('C', dir));
  EXPECT_EQ(dir, "NC\\OLD");
}

TEST_F(DosTest, UnmappedOrMissingDrivesAreNotReady) {
  std::string bytes;
  EXPECT_EQ(dos.ReadFile("A:CONTENTS", bytes), kDiskNotReady);  // mapped, directory missing
  EXPECT_EQ(dos.ReadFile("D:CONTENTS", bytes), kDiskNotReady);  // not mapped
  EXPECT_FALSE(dos.DriveReady('A'));
  EXPECT_TRUE(dos.DriveReady('b'));
}

TEST(DosWildcard, MatchesAsOnThePc) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"MDF?????", "MDF-AB12", true},      {"MDF?AB12", "MDF AB12", true}, {"MDF?AB12", "MDF-AB13", false},
      {"MDF?????", "MDF-AB12.BAK", false}, {"*.*", "CONTENTS", true},      {"*", "PROG0012", true},
      {"PROG*", "prog0012", true},         {"*.TXT", "A.TXT", true},       {"*.TXT", "A.DOC", false},
  };
  for (const auto& t : cases) EXPECT_EQ(Dos::WildcardMatch(t.pattern, t.name), t.match) << t.pattern << " " << t.name;
}

TEST_F(DosTest, WildcardsListOpenAndDeleteInNameOrder) {
  WriteHostFile(c / "MDF-ZZ99", "z");
  WriteHostFile(c / "MDF AB12", "legacy");
  WriteHostFile(c / "MDF-AB12", "current");
  WriteHostFile(c / "PROG0001", "p");
  std::vector<std::string> names;
  ASSERT_EQ(dos.List("MDF?????", names), kOk);
  EXPECT_EQ(names, (std::vector<std::string>{"MDF AB12", "MDF-AB12", "MDF-ZZ99"}));
  std::string bytes;
  ASSERT_EQ(dos.ReadFile("MDF?AB12", bytes), kOk);
  EXPECT_EQ(bytes, "legacy");  // the first match in name order
  const Result<int> deleted = dos.Delete("MDF?AB12");
  ASSERT_EQ(deleted.status, kOk);
  EXPECT_EQ(deleted.value, 2);
  EXPECT_EQ(dos.Delete("MDF?AB12").status, kFileNotFound);
  EXPECT_TRUE(fs::exists(c / "MDF-ZZ99"));
}

TEST_F(DosTest, AWriteThatFailsPartWayLeavesTheOldFile) {
  WriteHostFile(c / "PROG0012", "old program");
  dos.InjectWriteFault(kDiskFull, 3);
  EXPECT_EQ(dos.WriteFileAtomic("PROG0012", "a much longer new program"), kDiskFull);
  EXPECT_EQ(ReadHostFile(c / "PROG0012"), "old program");
  int entries = 0;
  for (const auto& e : fs::directory_iterator(c.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1) << "no temporary file is left behind";
  EXPECT_EQ(dos.WriteFileAtomic("PROG0012", "new"), kOk);  // the fault was for one write
  EXPECT_EQ(ReadHostFile(c / "PROG0012"), "new");
}

int EntriesIn(const fs::path& dir) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    (void)e;
    ++n;
  }
  return n;
}

// A staging file written piece by piece takes the hidden name whole, in one
// step; one dropped, gone unpublished or struck by a write fault leaves nothing.
TEST_F(DosTest, AStagingFileIsPublishedWholeOrLeavesNothing) {
  {
    DosStagingFile file;
    ASSERT_EQ(shared.OpenStaging("", file), kOk);
    for (const char* piece : {"N10 ", "G00\r", "M30\r"}) ASSERT_EQ(file.Append(piece), kOk);
    EXPECT_EQ(file.Size(), 12u);
    EXPECT_FALSE(fs::exists(c / ".NCW-PROG")) << "nothing stands under the name before it is published";
    ASSERT_EQ(shared.PublishStaging(file, "", ".NCW-PROG"), kOk);
    EXPECT_FALSE(file.IsOpen());
  }
  EXPECT_EQ(ReadHostFile(c / ".NCW-PROG"), "N10 G00\rM30\r");
  ASSERT_EQ(shared.DeleteHidden("", ".NCW-PROG"), kOk);

  {
    DosStagingFile gone;
    ASSERT_EQ(shared.OpenStaging("", gone), kOk);
    ASSERT_EQ(gone.Append("half"), kOk);
    EXPECT_EQ(EntriesIn(c.path()), 1);
  }
  EXPECT_EQ(EntriesIn(c.path()), 0) << "a staging file that goes unpublished is deleted";

  DosStagingFile file;
  dos.InjectWriteFault(kDiskFull, 6);
  ASSERT_EQ(shared.OpenStaging("", file), kOk);
  EXPECT_EQ(file.Append("N10 "), kOk);
  EXPECT_EQ(file.Append("G00\r"), kDiskFull);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(EntriesIn(c.path()), 0);
  EXPECT_NE(shared.PublishStaging(file, "", ".NCW-PROG"), kOk);
  EXPECT_FALSE(fs::exists(c / ".NCW-PROG"));

  // Only into its own directory.
  ASSERT_EQ(shared.OpenStaging("B:", file), kOk);
  EXPECT_EQ(shared.PublishStaging(file, "", ".NCW-PROG"), kPathAccessError);
  EXPECT_EQ(EntriesIn(b.path()), 0);
  EXPECT_EQ(EntriesIn(c.path()), 0);
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// A file without write permission bits is the PC's read-only file: writing it
// is refused with 70, for root too, and it stays as it was.
TEST_F(DosTest, AReadOnlyFileIsWriteProtected) {
  for (mode_t mode : {0444, 0400, 0000, 0550}) {
    SCOPED_TRACE(mode);
    WriteHostFile(c / "PROG0012", "old program");
    ASSERT_EQ(::chmod((c / "PROG0012").c_str(), mode), 0);
    EXPECT_EQ(dos.WriteFileAtomic("PROG0012", "new"), kPermissionDenied);
    EXPECT_EQ(dos.AppendFile("prog0012", "more"), kPermissionDenied);
    EXPECT_EQ(ReadHostFile(c / "PROG0012"), "old program");
    EXPECT_EQ(ModeOf(c / "PROG0012"), mode);
    EXPECT_EQ(EntriesIn(c.path()), 1) << "no temporary file is left behind";
    ::chmod((c / "PROG0012").c_str(), 0644);
  }
  // One write bit is enough.
  WriteHostFile(c / "CONTENTS", "old");
  ::chmod((c / "CONTENTS").c_str(), 0420);
  EXPECT_EQ(dos.WriteFileAtomic("CONTENTS", "new"), kOk);
  EXPECT_EQ(ReadHostFile(c / "CONTENTS"), "new");
}

// The rename only needs the directory; a file this user could not open for
// writing is refused all the same. Run as another user in a child process.
TEST_F(DosTest, AFileOfAnotherUserThatItMayNotWriteIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  WriteHostFile(c / "PROG0012", "theirs");
  ASSERT_EQ(::chmod((c / "PROG0012").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(c.path().c_str(), 0777), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(dos.WriteFileAtomic("PROG0012", "mine") == kPermissionDenied ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadHostFile(c / "PROG0012"), "theirs");
}

TEST_F(DosTest, AReplacedFileKeepsItsMode) {
  for (mode_t mode : {0600, 0640, 0664, 0755}) {
    SCOPED_TRACE(mode);
    WriteHostFile(c / "CONTENTS", "old");
    ASSERT_EQ(::chmod((c / "CONTENTS").c_str(), mode), 0);
    ASSERT_EQ(dos.WriteFileAtomic("CONTENTS", "new"), kOk);
    EXPECT_EQ(ReadHostFile(c / "CONTENTS"), "new");
    EXPECT_EQ(ModeOf(c / "CONTENTS"), mode);
  }
}

TEST_F(DosTest, AReplacedFileKeepsItsOwnerWhereTheHostAllowsIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
  WriteHostFile(c / "PROG0012", "old");
  ASSERT_EQ(::chown((c / "PROG0012").c_str(), 4321, 8765), 0);
  ASSERT_EQ(dos.WriteFileAtomic("PROG0012", "new"), kOk);
  struct stat st {};
  ASSERT_EQ(::stat((c / "PROG0012").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 8765u);
  EXPECT_EQ(ReadHostFile(c / "PROG0012"), "new");
}

// The lock is a record lock on the directory's lock file: another open file
// and another process are refused it while it is held, and get it after.
TEST_F(DosTest, TheDirectoryLockExcludesOthers) {
  const fs::path lockFile = c / std::string(SharedDisk::kLockFileName);
  auto tryLock = [&](int cmd) {
    int fd = ::open(lockFile.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    int rc = ::fcntl(fd, cmd, &fl);
    ::close(fd);
    return rc == 0;
  };
  auto otherProcessLocks = [&] {
    pid_t pid = fork();
    if (pid == 0) _exit(tryLock(F_SETLK) ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  int rc = shared.WithDirectoryLock("CONTENTS", [&] {
    EXPECT_FALSE(tryLock(F_OFD_SETLK)) << "another open file got the lock";
    EXPECT_FALSE(otherProcessLocks()) << "another process got the lock";
    return 7;
  });
  EXPECT_EQ(rc, 7);
  EXPECT_TRUE(otherProcessLocks());
  EXPECT_TRUE(tryLock(F_OFD_SETLK));
}

// A lock that cannot be taken is an error, and nothing runs unlocked.
TEST_F(DosTest, ALockThatFailsIsADeviceError) {
  dos.InjectLockFault(ENOLCK);
  bool ran = false;
  EXPECT_EQ(shared.WithDirectoryLock("CONTENTS",
                                     [&] {
                                       ran = true;
                                       return 0;
                                     }),
            kDeviceIoError);
  EXPECT_FALSE(ran);
  EXPECT_EQ(shared.WithDirectoryLock("CONTENTS", [&] { return 0; }), kOk);
}

TEST(DosEnvironment, DrivesComeFromTheVariable) {
  TempDir start, a, work;
  fs::create_directories(work / "NC");
  Dos dos{DosDrives::FromEnvironment(("A=" + a.path().string() + ";C=" + work.path().string()).c_str(),
                                     work.path() / "NC")};
  EXPECT_EQ(dos.CurrentDrive(), 'C');
  EXPECT_TRUE(dos.DriveReady('A'));
  std::string dir;
  EXPECT_EQ(kOk, dos.CurrentDir('C', dir));
  EXPECT_EQ(dir, "NC");  // started below drive C's directory
  Dos plain{DosDrives::FromEnvironment(nullptr, start.path())};
  ASSERT_EQ(plain.WriteFileAtomic("CONTENTS", ""), kOk);
  EXPECT_TRUE(fs::exists(start / "CONTENTS"));
}

}  // namespace
}  // namespace ncw
