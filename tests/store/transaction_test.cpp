// A store or an erase stopped at any change to the disk, by a disk error or by
// the program dying, leaves file and record in agreement once the store has
// been recovered: the old state or the new one, and no temporary file.
#include "store/transaction.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/text.h"
#include "doubles/held_files.h"
#include "doubles/virtual_clock.h"
#include "platform/errors.h"
#include "platform/host.h"
#include "platform/shared_disk.h"
#include "store/versions.h"
#include "support/rig.h"

namespace ncw {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Files = std::map<std::string, std::string>;

// The files of the data directory, the versions folder aside.
Files AllFiles(const fs::path& dir) {
  Files out;
  // The lock file stays: it holds nothing.
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != SharedDisk::kLockFileName && !e.is_directory())
      out[e.path().filename().string()] = test::ReadHostFile(e.path());
  return out;
}

// The same with every version kept, by its path in the versions folder.
Files WithVersions(const fs::path& dir) {
  Files out = AllFiles(dir);
  if (fs::is_directory(dir / kVersionsFolder))
    for (const auto& e : fs::recursive_directory_iterator(dir / kVersionsFolder))
      if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = test::ReadHostFile(e.path());
  return out;
}

Files Visible(const Files& all) {
  Files out;
  for (const auto& [name, bytes] : all)
    if (name[0] != '.') out[name] = bytes;
  return out;
}

std::vector<std::string> HiddenNames(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& [name, bytes] : AllFiles(dir))
    if (name[0] == '.') out.push_back(name);
  return out;
}

const std::string kContents = "\"0012\",\"FLANGE OP 10\",8\r\n\"0100\",\"BRACKET\",4\r\n";
const std::string kFlange = "\": 0012 (FLANGE OP 10)\"\r\n\"N10 G00\"\r\n";
const std::string kBracket = "\": 0100 (BRACKET)\"\r\n\"G01\"\r\n";

struct Op {
  const char* what;
  Files start;  // the disk before
  std::function<int(const ProgramStore&)> run;
};

int Store(const ProgramStore& s, const std::string& number, const std::string& name,
          const std::vector<std::string>& blocks) {
  return StoreProgramFile(s, number, name, CharacterCount(blocks), HeaderBlock(number, name), blocks);
}

// The same program file written to a staging file a line at a time.
int StoreInPieces(const ProgramStore& s, const std::string& number, const std::string& name,
                  const std::vector<std::string>& blocks) {
  DosStagingFile file;
  if (int err = OpenProgramStaging(s, file)) return err;
  std::string line;
  AppendQuotedLine(line, HeaderBlock(number, name));
  for (size_t i = 0;; ++i) {
    if (int err = file.Append(line)) return err;
    if (i == blocks.size()) break;
    line.clear();
    AppendQuotedLine(line, blocks[i]);
  }
  return StoreProgramStaged(s, number, name, CharacterCount(blocks), file);
}

const Files kTwo = {{"CONTENTS", kContents}, {"PROG0012", kFlange}, {"PROG0100", kBracket}};

std::vector<Op> Ops() {
  return {
      {"store a new number", kTwo,
       [](const ProgramStore& s) {
         return Store(s, "0007", "NEW", {"N1 X1", "", "M30"});
       }},
      {"store over a number", kTwo, [](const ProgramStore& s) { return Store(s, "0012", "FLANGE REV B", {"N1 X2"}); }},
      {"store a file written piece by piece", kTwo,
       [](const ProgramStore& s) {
         return StoreInPieces(s, "0007", "NEW", {"N1 X1", "", "M30"});
       }},
      {"store without CONTENTS",
       {{"PROG0100", kBracket}},
       [](const ProgramStore& s) { return Store(s, "0007", "", {"G00"}); }},
      {"erase record and file", kTwo, [](const ProgramStore& s) { return EraseProgramFiles(s, "0012"); }},
      {"erase a record without file",
       {{"CONTENTS", kContents}, {"PROG0100", kBracket}},
       [](const ProgramStore& s) { return EraseProgramFiles(s, "0012"); }},
      {"erase a file without record",
       {{"CONTENTS", "\"0100\",\"BRACKET\",4\r\n"}, {"PROG0012", kFlange}, {"PROG0100", kBracket}},
       [](const ProgramStore& s) { return EraseProgramFiles(s, "0012"); }},
  };
}

struct Disk {
  explicit Disk(const Files& files) {
    for (const auto& [name, bytes] : files) test::WriteHostFile(dir / name, bytes);
  }
  TempDir dir;
  FaultyDos dos{{{'C', dir.path()}}, 'C'};
  VirtualClock clock;  // the versions' times are the same in every run
  ProgramStore store{&dos, "", {"kelm", 0, ChangeKind::Edited, &clock}};
};

// A read-only program file or CONTENTS refuses a store or an erase before
// anything is decided: the disk stays as it was, modes included, and nothing
// is left for the next start to finish.
TEST(StoreTransaction, ReadOnlyFilesRefuseBeforeAnythingChanges) {
  struct Case {
    const char* what;
    const char* readOnly;
    std::function<int(const ProgramStore&)> run;
  };
  const Case cases[] = {
      {"store over a read-only program", "PROG0012",
       [](const ProgramStore& s) { return Store(s, "0012", "REV B", {"N1"}); }},
      {"store beside a read-only CONTENTS", "CONTENTS",
       [](const ProgramStore& s) { return Store(s, "0007", "NEW", {"N1"}); }},
      {"store in pieces over a read-only program", "PROG0012",
       [](const ProgramStore& s) { return StoreInPieces(s, "0012", "REV B", {"N1"}); }},
      {"erase beside a read-only CONTENTS", "CONTENTS",
       [](const ProgramStore& s) { return EraseProgramFiles(s, "0012"); }},
  };
  for (const Case& c : cases) {
    Disk d(kTwo);
    fs::permissions(d.dir / c.readOnly, fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(c.run(d.store), kPermissionDenied) << c.what;
    EXPECT_EQ(AllFiles(d.dir.path()), kTwo) << c.what;
    EXPECT_EQ(RecoverStore(d.store), kOk) << c.what;
    EXPECT_EQ(AllFiles(d.dir.path()), kTwo) << c.what;
    EXPECT_EQ(fs::status(d.dir / c.readOnly).permissions(), fs::perms::owner_read | fs::perms::group_read) << c.what;
  }
}

TEST(StoreTransaction, AReplacedProgramKeepsItsMode) {
  Disk d(kTwo);
  const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(d.dir / "PROG0012", mode);
  ASSERT_EQ(Store(d.store, "0012", "REV B", {"N1"}), kOk);
  EXPECT_EQ(test::ReadHostFile(d.dir / "PROG0012"), "\": 0012 (REV B)\"\r\n\"N1\"\r\n");
  EXPECT_EQ(fs::status(d.dir / "PROG0012").permissions(), mode);
}

// The new state and the number of changes to the disk a clean run makes.
Files NewState(const Op& op, int& steps) {
  Disk d(op.start);
  EXPECT_EQ(op.run(d.store), kOk) << op.what;
  steps = d.dos.StepsTaken();
  EXPECT_TRUE(HiddenNames(d.dir.path()).empty()) << op.what;
  return WithVersions(d.dir.path());
}

// What a store or an erase replaces is kept as a version: the file and the
// record as they were, and who changed them.
TEST(StoreTransaction, WhatIsReplacedOrErasedIsKeptWithItsRecord) {
  struct Case {
    const char* what;
    std::optional<std::string> file;
    std::optional<DirRecord> record;
  };
  const std::map<std::string, Case> cases = {
      {"store a new number", {}},
      {"store over a number", {"", kFlange, DirRecord{"0012", "FLANGE OP 10", 8}}},
      {"store without CONTENTS", {}},
      {"erase record and file", {"", kFlange, DirRecord{"0012", "FLANGE OP 10", 8}}},
      {"erase a record without file", {"", std::nullopt, DirRecord{"0012", "FLANGE OP 10", 8}}},
      {"erase a file without record", {"", kFlange, std::nullopt}},
  };
  for (const Op& op : Ops()) {
    const auto c = cases.find(op.what);
    if (c == cases.end()) continue;
    Disk d(op.start);
    ASSERT_EQ(op.run(d.store), kOk) << op.what;
    VersionList list;
    ASSERT_EQ(ListVersions(d.store, "0012", list), kOk) << op.what;
    EXPECT_TRUE(list.damaged.empty()) << op.what;
    const bool kept = c->second.file || c->second.record;
    ASSERT_EQ(list.versions.size(), kept ? 1U : 0U) << op.what;
    if (!kept) continue;
    const Version& v = list.versions[0];
    EXPECT_EQ(v.id, 1) << op.what;
    EXPECT_EQ(v.file, c->second.file) << op.what;
    EXPECT_EQ(v.record, c->second.record) << op.what;
    EXPECT_EQ(v.program, "kelm") << op.what;
    EXPECT_EQ(v.kind, ChangeKind::Edited) << op.what;
    EXPECT_EQ(v.time, "1987-06-15 08:00:00") << op.what;
    EXPECT_EQ(v.host + "." + std::to_string(::getpid()), SharedDisk::WriterTag()) << op.what;
  }
}

TEST(StoreTransaction, AFileWrittenInPiecesIsStoredAsTheWholeFileIs) {
  const std::vector<Op> ops = Ops();
  int steps = 0;
  EXPECT_EQ(NewState(ops[0], steps), NewState(ops[2], steps)) << ops[0].what << " / " << ops[2].what;
}

TEST(StoreTransaction, ACrashAfterAnyStepRecoversToTheOldOrTheNewState) {
  for (const Op& op : Ops()) {
    int steps = 0;
    const Files after = NewState(op, steps);
    ASSERT_GE(steps, 2) << op.what;
    int sawOld = 0, sawNew = 0;
    for (int n = 0; n <= steps; ++n) {
      Disk d(op.start);
      d.dos.InjectCrashAfter(n);
      const int rc = op.run(d.store);
      if (n == steps) {
        EXPECT_EQ(rc, kOk) << op.what;
      }
      d.dos.InjectCrashAfter(-1);
      ASSERT_EQ(RecoverStore(d.store), kOk) << op.what << " step " << n;
      // The version kept is part of the new state: whole, or not there at all.
      const Files now = WithVersions(d.dir.path());
      EXPECT_TRUE(now == op.start || now == after) << op.what << " crashed after step " << n;
      sawOld += now == op.start;
      sawNew += now == after;
    }
    // The decision falls between the first and the last step.
    EXPECT_GT(sawOld, 0) << op.what;
    EXPECT_GT(sawNew, 1) << op.what;
  }
}

// A full disk is the one error an erase goes on through: keeping a copy of
// what it erases would need the room the erase is to free, so it erases
// without one.
TEST(StoreTransaction, ADiskErrorAtAnyStepLeavesAgreement) {
  for (const int error : {kDiskMediaError, kDiskFull}) {
    for (const Op& op : Ops()) {
      int steps = 0;
      const Files after = NewState(op, steps);
      const bool erase = std::string(op.what).starts_with("erase");
      for (int n = 0; n < steps; ++n) {
        Disk d(op.start);
        d.dos.InjectStepFault(error, n);
        const int rc = op.run(d.store);
        const Files now = WithVersions(d.dir.path());
        if (rc == kOk) {
          // Only the tidying after the decision failed.
          EXPECT_EQ(Visible(now), Visible(after)) << op.what << " step " << n;
        } else if (!erase) {
          // A store that fails leaves everything as it was, with nothing left over.
          EXPECT_EQ(rc, error);
          EXPECT_EQ(now, op.start) << op.what << " step " << n;
        }
        ASSERT_EQ(RecoverStore(d.store), kOk);
        const Files recovered = WithVersions(d.dir.path());
        const bool erasedWithoutCopy = error == kDiskFull && erase && recovered == AllFiles(d.dir.path()) &&
                                       Visible(recovered) == Visible(after);
        EXPECT_TRUE(recovered == op.start || recovered == after || erasedWithoutCopy)
            << op.what << " step " << n << " error " << error;
      }
    }
  }
}

// A versions folder spoilt by hand (a file where the folder should be) keeps
// no version, but holds back no store or erase.
TEST(StoreTransaction, AVersionsFolderSpoiltByHandHoldsNothingBack) {
  Files start = kTwo;
  start[std::string(kVersionsFolder)] = "not a folder";
  Disk d(start);
  EXPECT_EQ(Store(d.store, "0012", "REV B", {"N1"}), kOk);
  EXPECT_EQ(Store(d.store, "0012", "REV C", {"N2"}), kOk);
  EXPECT_EQ(EraseProgramFiles(d.store, "0100"), kOk);
  EXPECT_EQ(RecoverStore(d.store), kOk);
  Files want = start;
  want.erase("PROG0100");
  want["CONTENTS"] = "\"0012\",\"REV C\",3\r\n";
  want["PROG0012"] = "\": 0012 (REV C)\"\r\n\"N2\"\r\n";
  EXPECT_EQ(AllFiles(d.dir.path()), want);
}

TEST(StoreTransaction, AFailedPlacingOfTheFilePutsTheRecordBack) {
  Disk d(kTwo);
  int steps = 0;
  for (const Op& op : Ops())
    if (std::string(op.what) == "store over a number") NewState(op, steps);
  // The last changes of a store over a number: CONTENTS renamed, the file put
  // in place, the versions folder and the program's made, the version
  // filed, the journal deleted.
  d.dos.InjectStepFault(kDiskFull, steps - 5);
  EXPECT_EQ(Store(d.store, "0012", "FLANGE REV B", {"N1 X2"}), kDiskFull);
  EXPECT_EQ(AllFiles(d.dir.path()), kTwo);
}

TEST(StoreTransaction, RecoveryDeletesTemporariesAndWorkNotDecided) {
  Files start = kTwo;
  const std::string gone = test::GoneWriterTag();
  start[".ncw-1234." + gone] = "half a CONTENTS";
  start[".ncw-99." + SharedDisk::WriterTag()] = "";
  start[StagedProgramName(gone)] = "\": 0007\"\r\n";  // no record written: not decided
  Disk d(start);
  ASSERT_EQ(RecoverStore(d.store), kOk);
  EXPECT_EQ(AllFiles(d.dir.path()), kTwo);
}

TEST(StoreTransaction, AnInterruptedStoreIsFinishedBeforeTheNextOne) {
  Files start = kTwo;
  // Left by an earlier transaction of this writer.
  const std::string self = SharedDisk::WriterTag();
  start[StagedProgramName(self)] = "\": 0007 (LEFT)\"\r\n\"G00\"\r\n";
  start[StoreJournalName(self)] = "\"0007\",\"LEFT\",4\r\n" + self + "\r\n";
  start[EraseMarkName("0100", self)] = "";
  Disk d(start);
  ASSERT_EQ(Store(d.store, "0012", "FLANGE OP 10", {"N10 G00"}), kOk);
  Files want = kTwo;
  want.erase("PROG0100");
  want["CONTENTS"] = "\"0012\",\"FLANGE OP 10\",8\r\n\"0007\",\"LEFT\",4\r\n";
  want["PROG0007"] = "\": 0007 (LEFT)\"\r\n\"G00\"\r\n";
  EXPECT_EQ(AllFiles(d.dir.path()), want);
}

// The undone work of one writer: a decided store of 0007, an erase of 0100
// and a temporary file.
Files UndoneWork(const std::string& writer) {
  Files f = kTwo;
  f[StagedProgramName(writer)] = "\": 0007 (LEFT)\"\r\n\"G00\"\r\n";
  f[StoreJournalName(writer)] = "\"0007\",\"LEFT\",4\r\n" + writer + "\r\n";
  f[EraseMarkName("0100", writer)] = "";
  f[".ncw-5." + writer] = "half a file";
  return f;
}

void MakeOlder(const fs::path& dir, int seconds) {
  for (const auto& e : fs::directory_iterator(dir))
    fs::last_write_time(e.path(), fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
}

// Recovery finishes the work of writers that are gone and leaves alone the
// files of a writer still at work (a program writing a machine file while
// another one starts), as the locks on its files tell: neither the file times
// (set by a host whose clock may be off) nor a process id (which a new
// process may have been given) decide.
TEST(StoreTransaction, RecoveryFinishesOnlyTheWorkOfWritersThatAreGone) {
  constexpr int kQuarterHour = 15 * 60;
  struct Case {
    const char* what;
    std::string writer;
    int age;  // seconds the files are older than this host's clock, negative for newer
    bool held;
    bool finished;
  };
  const Case cases[] = {
      {"this host, process ended", test::GoneWriterTag(), 0, false, true},
      {"this host, its pid now of another process", test::LiveWriterTag(), 0, false, true},
      {"this host, at work", test::LiveWriterTag(), 0, true, false},
      {"another host at work, files a quarter hour old", "OTHERHOST.4711", kQuarterHour, true, false},
      {"another host at work, files a day old", "OTHERHOST.4711", 24 * 3600, true, false},
      {"another host gone, files a quarter hour ahead", "OTHERHOST.4711", -kQuarterHour, false, true},
      {"another host gone, files new", "OTHERHOST.4711", 0, false, true},
      {"no writer named", "", 0, false, true},
  };
  Files done = kTwo;
  done.erase("PROG0100");
  done["CONTENTS"] = "\"0012\",\"FLANGE OP 10\",8\r\n\"0007\",\"LEFT\",4\r\n";
  done["PROG0007"] = "\": 0007 (LEFT)\"\r\n\"G00\"\r\n";
  for (const Case& c : cases) {
    const Files start = UndoneWork(c.writer);
    Disk d(start);
    MakeOlder(d.dir.path(), c.age);
    test::HeldFiles writer;
    if (c.held) {
      ASSERT_TRUE(writer.HoldWriter(d.dir.path(), c.writer)) << c.what;
    }
    ASSERT_EQ(RecoverStore(d.store), kOk) << c.what;
    EXPECT_EQ(AllFiles(d.dir.path()), c.finished ? done : start) << c.what;
  }
}

// A program received into its staging file is not deleted by a recovery that
// runs meanwhile, though the name is of this very writer: the lock tells.
TEST(StoreTransaction, RecoveryLeavesAStagingFileItsWriterHolds) {
  Disk d(kTwo);
  test::HeldFiles recovery;
  DosStagingFile file;
  ASSERT_EQ(OpenProgramStaging(d.store, file), kOk);
  ASSERT_EQ(file.Append("\": 0007\"\r\n"), kOk);
  const std::vector<std::string> left = HiddenNames(d.dir.path());
  ASSERT_EQ(left.size(), 1U);
  EXPECT_FALSE(recovery.Hold(d.dir / left[0]));  // the writer's lock
  ASSERT_EQ(RecoverStore(d.store), kOk);
  EXPECT_EQ(HiddenNames(d.dir.path()), left);
  ASSERT_EQ(StoreProgramStaged(d.store, "0007", "NEW", 0, file), kOk);
  EXPECT_EQ(test::ReadHostFile(d.dir / "PROG0007"), "\": 0007\"\r\n");
  EXPECT_TRUE(HiddenNames(d.dir.path()).empty());
}

// A staged store that cannot have the lock (another station holds it)
// drops its staging file, or keeps it whole when asked, and the same file is
// stored once the lock is free.
TEST(StoreTransaction, AStagedStoreRefusedForTheLockCanKeepItsFile) {
  struct GiveUp : Dos::LockWaiter {
    bool Wait(int64_t) override { return false; }
  };
  auto staging = [](const fs::path& dir) {
    size_t n = 0;
    for (const std::string& name : HiddenNames(dir)) n += name.starts_with(kTemporaryPrefix) ? 1 : 0;
    return n;
  };
  const std::string program = "\": 0007\"\r\n\"N1 X2\"\r\n";
  for (const RefusedStaging refused : {RefusedStaging::Drop, RefusedStaging::Keep}) {
    const bool keep = refused == RefusedStaging::Keep;
    Disk d(kTwo);
    GiveUp giveUp;
    Dos::LockWaiter* before = d.dos.SetLockWaiter(&giveUp);
    const fs::path lock = d.dir / std::string(SharedDisk::kLockFileName);
    test::WriteHostFile(lock, "");
    auto station = std::make_unique<test::HeldFiles>();
    ASSERT_TRUE(station->Hold(lock));
    DosStagingFile file;
    ASSERT_EQ(OpenProgramStaging(d.store, file), kOk);
    ASSERT_EQ(file.Append(program), kOk);
    EXPECT_EQ(StoreProgramStaged(d.store, "0007", "NEW", 5, file, {}, refused), kPathAccessError) << keep;
    EXPECT_EQ(file.IsOpen(), keep);
    EXPECT_EQ(staging(d.dir.path()), keep ? 1U : 0U);
    station.reset();
    EXPECT_EQ(StoreProgramStaged(d.store, "0007", "NEW", 5, file, {}, refused), keep ? kOk : kFileNotFound) << keep;
    EXPECT_EQ(fs::exists(d.dir / "PROG0007"), keep);
    if (keep) {
      EXPECT_EQ(test::ReadHostFile(d.dir / "PROG0007"), program);
    }
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(staging(d.dir.path()), 0U);
    d.dos.SetLockWaiter(before);
  }
}

// A store or erase of a number on which another writer has undone work would
// be undone by its recovery later: that work is finished first when its
// writer is gone; while the writer is at work the number is refused, and
// other numbers are stored.
TEST(StoreTransaction, AnotherWritersUndoneWorkOnTheNumberComesFirst) {
  // Gone: its process ended, or its process id is now another program's.
  for (const std::string& gone : {test::GoneWriterTag(), test::LiveWriterTag()}) {
    Disk d(UndoneWork(gone));
    ASSERT_EQ(Store(d.store, "0007", "OURS", {"G01 X1"}), kOk) << gone;
    ASSERT_EQ(EraseProgramFiles(d.store, "0100"), kOk) << gone;
    std::vector<DirRecord> records;
    ASSERT_EQ(ReadDirectory(d.store, records), kOk);
    EXPECT_EQ(records, (std::vector<DirRecord>{{"0012", "FLANGE OP 10", 8}, {"0007", "OURS", 7}}));
    EXPECT_EQ(test::ReadHostFile(d.dir / "PROG0007"), "\": 0007 (OURS)\"\r\n\"G01 X1\"\r\n");
  }
  {
    const std::string live = test::LiveWriterTag();
    const Files start = UndoneWork(live);
    Disk d(start);
    test::HeldFiles writer;
    ASSERT_TRUE(writer.HoldWriter(d.dir.path(), live));
    EXPECT_EQ(Store(d.store, "0007", "OURS", {"G01"}), kPathAccessError);
    EXPECT_EQ(EraseProgramFiles(d.store, "0100"), kPathAccessError);
    EXPECT_EQ(AllFiles(d.dir.path()), start);
    ASSERT_EQ(Store(d.store, "0012", "OURS", {"G01"}), kOk);
    Files want = start;
    want["CONTENTS"] = "\"0012\",\"OURS\",4\r\n\"0100\",\"BRACKET\",4\r\n";
    want["PROG0012"] = "\": 0012 (OURS)\"\r\n\"G01\"\r\n";
    EXPECT_EQ(AllFiles(d.dir.path()), want);
  }
}

// A directory lock that cannot be taken refuses the store: it is never made
// unlocked. Recovery needs the lock only when there is something to recover.
TEST(StoreTransaction, ALockThatFailsRefusesTheStore) {
  Disk d(kTwo);
  d.dos.InjectLockFault(ENOLCK, 3);
  EXPECT_EQ(Store(d.store, "0007", "NEW", {"G00"}), kDeviceIoError);
  EXPECT_EQ(AllFiles(d.dir.path()), kTwo);
  EXPECT_EQ(RecoverStore(d.store), kOk);
  const Files undone = UndoneWork(test::GoneWriterTag());
  Disk left(undone);
  left.dos.InjectLockFault(ENOLCK);
  EXPECT_EQ(RecoverStore(left.store), kDeviceIoError);
  EXPECT_EQ(AllFiles(left.dir.path()), undone);
}

// A small disk of its own, filled to the last byte.
class FullDisk {
 public:
  FullDisk() = default;
  ~FullDisk() {
    if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool Mount() {
    mounted_ = geteuid() == 0 && mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=256k") == 0;
    return mounted_;
  }
  void Fill() {
    int fd = ::open((dir_.path() / "FILLER").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const std::string chunk(4096, 'x');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    while (::write(fd, "x", 1) > 0) {
    }
    ::close(fd);
  }
  const fs::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

TEST(StoreTransaction, EraseWorksOnAFullDisk) {
  FullDisk disk;
  if (!disk.Mount()) GTEST_SKIP() << "a small disk of its own needs root";
  Dos dos({{'C', disk.path()}}, 'C');
  ProgramStore store{&dos, ""};
  for (int i = 0; i < 6; ++i)
    ASSERT_EQ(Store(store, "000" + std::to_string(i), "PART " + std::to_string(i),
                    std::vector<std::string>(600, "N10 G01 X1.5 Y2.25 Z-0.125 F300")),
              kOk);
  disk.Fill();
  // The disk is full: CONTENTS cannot be rewritten as it stands.
  ASSERT_EQ(UpdateDirectory(store, "0001", "X", 1), kDiskFull);
  ASSERT_EQ(RemoveFromDirectory(store, "0002"), kDiskFull);
  EXPECT_EQ(EraseProgramFiles(store, "0002"), kOk);
  std::vector<DirRecord> records;
  ASSERT_EQ(ReadDirectory(store, records), kOk);
  EXPECT_EQ(records.size(), 5u);
  EXPECT_FALSE(FindRecord(records, "0002"));
  EXPECT_FALSE(ProgramExists(store, "0002"));
  EXPECT_EQ(HiddenNames(disk.path()), std::vector<std::string>{});
  // And the space it gave back takes a store again.
  EXPECT_EQ(Store(store, "0009", "SMALL", {"G00"}), kOk);
}

TEST(StoreTransaction, OnAFullDiskAnEarlierUnfinishedEraseWaitsForTheRoomTheNextOneMakes) {
  FullDisk disk;
  if (!disk.Mount()) GTEST_SKIP() << "a small disk of its own needs root";
  Dos dos({{'C', disk.path()}}, 'C');
  ProgramStore store{&dos, ""};
  for (int i = 0; i < 6; ++i)
    ASSERT_EQ(Store(store, "000" + std::to_string(i), "PART " + std::to_string(i),
                    std::vector<std::string>(600, "N10 G01 X1.5 Y2.25 Z-0.125 F300")),
              kOk);
  // An erase of 0003 was cut short after its file had gone.
  fs::remove(disk.path() / "PROG0003");
  test::WriteHostFile(disk.path() / EraseMarkName("0003", SharedDisk::WriterTag()), "");
  disk.Fill();
  ASSERT_EQ(RecoverStore(store), kDiskFull);
  EXPECT_EQ(EraseProgramFiles(store, "0002"), kOk);
  std::vector<DirRecord> records;
  ASSERT_EQ(ReadDirectory(store, records), kOk);
  EXPECT_EQ(records.size(), 4u);
  EXPECT_FALSE(FindRecord(records, "0002"));
  EXPECT_FALSE(FindRecord(records, "0003"));
  EXPECT_EQ(HiddenNames(disk.path()), std::vector<std::string>{});
}

// An erase that could not be finished keeps its number from being stored
// again (recovery would erase the new program), and only its number.
TEST(StoreTransaction, AnUnfinishedEraseHoldsBackAStoreOfItsNumberOnly) {
  struct Case {
    const char* number;
    int result;
  } cases[] = {{"0100", kDiskFull}, {"0007", kOk}};
  for (const auto& c : cases) {
    Files start = kTwo;
    start[EraseMarkName("0100", SharedDisk::WriterTag())] = "";
    Disk d(start);
    // The file of 0100 goes, then CONTENTS cannot be rewritten.
    d.dos.InjectStepFault(kDiskFull, 1);
    EXPECT_EQ(Store(d.store, c.number, "NEW", {"G00"}), c.result) << c.number;
    EXPECT_EQ(fs::exists(d.dir.path() / "PROG0100"), false) << c.number;
    ASSERT_EQ(RecoverStore(d.store), kOk);
    std::vector<DirRecord> records;
    ASSERT_EQ(ReadDirectory(d.store, records), kOk);
    EXPECT_FALSE(FindRecord(records, "0100")) << c.number;
    EXPECT_EQ(FindRecord(records, "0007") != nullptr, c.result == kOk) << c.number;
    EXPECT_EQ(HiddenNames(d.dir.path()), std::vector<std::string>{});
  }
}

// The programs' promise checked on a disk: every record has its file with the
// record's name in the header and the record's count, and every file a record.
void ExpectAgreement(const ProgramStore& store, const fs::path& dir, int kill) {
  std::vector<DirRecord> records;
  ASSERT_EQ(ReadDirectory(store, records), kOk) << "kill " << kill;
  std::map<std::string, int> seen;
  for (const DirRecord& r : records) {
    ++seen[r.number];
    std::optional<ProgramText> text = ReadProgram(store, r.number);
    ASSERT_TRUE(text) << "kill " << kill << ": record " << r.number << " without file";
    EXPECT_EQ(text->header, HeaderBlock(r.number, r.name)) << "kill " << kill;
    EXPECT_EQ(CharacterCount(text->blocks), r.count) << "kill " << kill << " " << r.number;
  }
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("PROG")) {
      EXPECT_EQ(seen[name.substr(4)], 1) << "kill " << kill << ": " << name;
    }
  }
  EXPECT_EQ(HiddenNames(dir), std::vector<std::string>{}) << "kill " << kill;
  // Every version kept is whole: its file agrees with its record, as the
  // program did when it was replaced; no program keeps more than the bound.
  for (const auto& [path, bytes] : WithVersions(dir)) {
    if (!path.starts_with(kVersionsFolder)) continue;
    const std::optional<Version> v = ParseVersion(bytes);
    ASSERT_TRUE(v) << "kill " << kill << ": " << path;
    if (!v->record || !v->file) continue;
    const ProgramText text = ParseProgram(*v->file);
    EXPECT_EQ(text.header, HeaderBlock(v->record->number, v->record->name)) << "kill " << kill << ": " << path;
    EXPECT_EQ(CharacterCount(text.blocks), v->record->count) << "kill " << kill << ": " << path;
  }
  for (int n = 0; n < 6; ++n) {
    VersionList list;
    ASSERT_EQ(ListVersions(store, "000" + std::to_string(n), list), kOk);
    EXPECT_TRUE(list.damaged.empty()) << "kill " << kill;
    EXPECT_LE(list.versions.size(), static_cast<size_t>(kDefaultKeptVersions)) << "kill " << kill;
  }
}

// Stores and erases programs 0000-0005 for ever, each store with a different
// name and size.
// The first store done is told through `ready`.
[[noreturn]] void StoreForEver(const fs::path& dir, unsigned seed, int ready) {
  Dos dos({{'C', dir}}, 'C');
  ProgramStore store{&dos, ""};
  std::mt19937 rng(seed);
  for (long i = 0;; ++i) {
    if (i == 1) (void)!::write(ready, "", 1);
    const std::string number = "000" + std::to_string(rng() % 6);
    if (rng() % 4 == 0) {
      // The child only loads the disk until it is killed: nothing looks at it.
      (void)EraseProgramFiles(store, number);
      continue;
    }
    std::vector<std::string> blocks(rng() % 400, "N" + std::to_string(i) + " G01 X1.5 Y2.25 F300");
    Store(store, number, "RUN " + std::to_string(i), blocks);
  }
}

TEST(StoreTransaction, KilledAtRandomMomentsTheStoreAgreesAfterRecovery) {
  TempDir dir;
  Dos dos({{'C', dir.path()}}, 'C');
  ProgramStore store{&dos, ""};
  ASSERT_EQ(Store(store, "0000", "FIRST", {"G00"}), kOk);
  std::mt19937 rng(12345);
  constexpr int kKills = 200;
  int leftHidden = 0, recordsChecked = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) StoreForEver(dir.path(), rng(), ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);
    usleep(rng() % 3000);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself";
    leftHidden += !HiddenNames(dir.path()).empty();
    ASSERT_EQ(RecoverStore(store), kOk) << "kill " << kill;
    ExpectAgreement(store, dir.path(), kill);
    std::vector<DirRecord> records;
    EXPECT_EQ(ReadDirectory(store, records), kOk) << "kill " << kill;
    recordsChecked += static_cast<int>(records.size());
    if (HasFailure()) return;
  }
  // Kills must land inside transactions, or the test proves nothing. How
  // many do depends on the machine's speed, so the bound is low.
  EXPECT_GT(leftHidden, kKills / 20);
  std::cout << kKills << " kills, " << leftHidden << " inside a transaction, " << recordsChecked
            << " records checked, all in agreement, no temporary file left\n";
}

}  // namespace
}  // namespace ncw

namespace ncw {
namespace {

// Two programs storing on one disk at the same moment, as the DNC host
// storing what a machine sent and kelm's editor storing a program do: every
// program of both ends up on the disk and in CONTENTS.
TEST(StoreTransaction, TwoProcessesStoringAtOnceLoseNothing) {
  TempDir dir;
  constexpr int kEach = 150;
  auto writer = [&](char first) {
    Dos dos({{'C', dir.path()}}, 'C');
    ProgramStore store{&dos, ""};
    for (int i = 0; i < kEach; ++i) {
      const std::string number = std::string(1, first) + PadLeft(std::to_string(i), 3);
      if (Store(store, number, "BY " + std::string(1, first), {"N10 G00 X" + std::to_string(i)}) != kOk) _exit(2);
    }
    _exit(0);
  };
  pid_t pids[2];
  for (int w = 0; w < 2; ++w) {
    pids[w] = fork();
    ASSERT_GE(pids[w], 0);
    if (pids[w] == 0) writer(w == 0 ? '1' : '2');
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Dos dos({{'C', dir.path()}}, 'C');
  ProgramStore store{&dos, ""};
  std::vector<DirRecord> records;
  ASSERT_EQ(ReadDirectory(store, records), kOk);
  EXPECT_EQ(records.size(), 2u * kEach);
  for (char first : {'1', '2'})
    for (int i = 0; i < kEach; ++i) {
      const std::string number = std::string(1, first) + PadLeft(std::to_string(i), 3);
      EXPECT_NE(FindRecord(records, number), nullptr) << number;
      EXPECT_TRUE(ProgramExists(store, number)) << number;
    }
}

}  // namespace
}  // namespace ncw
