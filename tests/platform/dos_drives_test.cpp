// Under the directory lock a data directory is read once, and what the
// program changes there meanwhile is seen as the directory is: a listing
// taken from the kept one never shows a name that is gone or misses one made.
#include "platform/dos_drives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/disk_counts.h"
#include "platform/dos.h"
#include "platform/errors.h"
#include "platform/shared_disk.h"
#include "support/rig.h"

namespace ncw {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> OnDisk(const fs::path& dir, bool hidden) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if ((name[0] == '.') == hidden && e.is_regular_file()) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class KeptListing : public ::testing::Test {
 protected:
  KeptListing() {
    for (const char* name : {"CONTENTS", "PROG0001", "prog0002", "PROG0003"}) test::WriteHostFile(dir / name, "x");
    test::WriteHostFile(dir / ".NCW-STORE.GONE.1", "");
    dos.CountInto(&counts);
  }
  test::TempDir dir;
  Dos dos{{{'C', dir.path()}}, 'C'};
  SharedDisk disk{dos};
  DiskCounts counts;
};

TEST_F(KeptListing, WhatTheProgramChangesUnderTheLockIsSeenWithoutReadingAgain) {
  std::vector<std::string> files, hidden;
  ASSERT_EQ(disk.WithDirectoryLock("CONTENTS",
                                   [&]() -> Status {
                                     if (int err = disk.ListHidden("", ".", hidden)) return err;
                                     // Made, renamed over, deleted, in both kinds of names.
                                     if (int err = dos.WriteFileAtomic("PROG0004", "new")) return err;
                                     if (int err = dos.Delete("PROG0001").status) return err;
                                     if (int err = dos.Delete("PROG0002").status) return err;  // as prog0002
                                     if (int err = disk.WriteHiddenAtomic("", ".NCW-PROG.ME.2", "p")) return err;
                                     if (int err = disk.PublishHidden("", ".NCW-PROG.ME.2", "PROG0003")) return err;
                                     if (int err = disk.DeleteHidden("", ".NCW-STORE.GONE.1")) return err;
                                     if (int err = disk.WriteHiddenAtomic("", ".NCW-ERASE-0003.ME.2", "")) return err;
                                     if (int err = dos.List("*.*", files)) return err;
                                     return disk.ListHidden("", ".NCW-", hidden);
                                   }),
            kOk);
  EXPECT_EQ(counts.listings, 1);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, OnDisk(dir.path(), false));
  EXPECT_EQ(hidden, OnDisk(dir.path(), true));
  EXPECT_EQ(hidden, (std::vector<std::string>{".NCW-ERASE-0003.ME.2", std::string(SharedDisk::kLockFileName)}));
  // Without the lock every listing reads the directory.
  ASSERT_EQ(dos.List("*.*", files), kOk);
  ASSERT_EQ(dos.List("*.*", files), kOk);
  EXPECT_EQ(counts.listings, 3);
}

TEST_F(KeptListing, ANameInAnotherCaseIsFoundInTheKeptListingAndGoesWithIt) {
  ASSERT_EQ(disk.WithDirectoryLock("CONTENTS",
                                   [&]() -> Status {
                                     std::vector<std::string> hidden;
                                     if (int err = disk.ListHidden("", ".", hidden)) return err;
                                     if (!dos.Exists("PROG0002")) return kFileNotFound;
                                     if (int err = dos.Delete("PROG0002").status) return err;
                                     // Gone from the kept listing too: neither found nor deleted again.
                                     if (dos.Exists("PROG0002")) return kPathAccessError;
                                     return dos.Delete("PROG0002").status == kFileNotFound ? kOk : kPathAccessError;
                                   }),
            kOk);
  EXPECT_EQ(counts.listings, 1);
  EXPECT_FALSE(fs::exists(dir / "prog0002"));
}

}  // namespace
}  // namespace ncw
