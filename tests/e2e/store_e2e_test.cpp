// kelm on data disks that go wrong: a CONTENTS file cut short, the leftovers
// of a crash, and a disk full to the last byte.
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/rig.h"
#include "support/tmux.h"

namespace ncw::test {
namespace {

namespace fs = std::filesystem;

// The exec puts kelm in the place of the shell that runs this command, so no shell is left between
// the session and the program.
std::string Kelm() { return std::string("exec ") + NCW_BIN_DIR + "/kelm"; }

// A CONTENTS of one double quote: the browser of choices 1, 2 and 5 lists one
// empty record, and ESC leads back to the menu.
TEST(StoreEndToEnd, ACutShortContentsIsListedInEveryBrowser) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir disk;
  WriteHostFile(disk / "CONTENTS", "\"");
  TmuxSession t(Kelm(), disk.path().string());
  ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
  for (const char* choice : {"1", "2", "5"}) {
    t.SendKeys(choice);
    // Each pass starts and ends at the main menu, so the next choice is typed only once ESC has
    // been acted on.
    ASSERT_TRUE(t.WaitForText("1  PROGRAMS -- DISK SPACE USED :  0  CHARACTERS")) << choice << "\n" << t.Capture();
    t.SendKeys("Escape");
    ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << choice << "\n" << t.Capture();
  }
  t.SendKeys("9");
  EXPECT_EQ(t.WaitExit(), 0);
}

TEST(StoreEndToEnd, TheStartFinishesAStoreAndClearsTemporaries) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir disk;
  // The 4 is the count of the one block: three characters of G00 plus one for its end. The new
  // program's G01 gives 4 as well, so the name and the block tell old from new.
  WriteHostFile(disk / "CONTENTS", "\"0012\",\"OLD\",4\r\n");
  WriteHostFile(disk / "PROG0012", "\": 0012 (OLD)\"\r\n\"G00\"\r\n");
  const std::string gone = test::GoneWriterTag();
  // The staged list ends with a line holding the same tag as the file names. That line must not
  // reach CONTENTS, which is compared below without it.
  WriteHostFile(disk / (".NCW-STORE." + gone), "\"0012\",\"NEW\",4\r\n" + gone + "\r\n");
  WriteHostFile(disk / (".NCW-PROG." + gone), "\": 0012 (NEW)\"\r\n\"G01\"\r\n");
  WriteHostFile(disk / (".ncw-31415." + gone), "half a file");
  TmuxSession t(Kelm(), disk.path().string());
  // The files are read only after the menu is up, since the recovery is expected to be complete by
  // then.
  ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
  EXPECT_EQ(ReadHostFile(disk / "CONTENTS"), "\"0012\",\"NEW\",4\r\n");
  EXPECT_EQ(ReadHostFile(disk / "PROG0012"), "\": 0012 (NEW)\"\r\n\"G01\"\r\n");
  for (const auto& e : fs::directory_iterator(disk.path()))
    if (e.path().filename() != ".NCW-LOCK") {
      EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    }
  t.SendKeys("9");
  EXPECT_EQ(t.WaitExit(), 0);
}

// A small disk of its own (root only), holding two programs, then filled.
class FullDiskEndToEnd : public ::testing::Test {
 protected:
  // A skip here keeps the test body from running, but TearDown still runs, so mounted is set only
  // after the mount succeeded.
  void SetUp() override {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (geteuid() != 0 || mount("tmpfs", disk.path().c_str(), "tmpfs", 0, "size=128k") != 0)
      GTEST_SKIP() << "a small disk of its own needs root";
    mounted = true;
    std::string blocks;
    for (int i = 0; i < 300; ++i) blocks += "\"N10 G01 X1.5 Y2.25 F300\"\r\n";
    WriteHostFile(disk / "CONTENTS", "\"0012\",\"FLANGE\",7500\r\n\"0100\",\"BRACKET\",7500\r\n");
    WriteHostFile(disk / "PROG0012", "\": 0012 (FLANGE)\"\r\n" + blocks);
    WriteHostFile(disk / "PROG0100", "\": 0100 (BRACKET)\"\r\n" + blocks);
    // The flush after each 512 bytes sends them to the disk at once. When the disk is full the
    // flush fails, the stream turns bad and the next write ends the loop.
    std::ofstream filler(disk / "FILLER", std::ios::binary);
    const std::string chunk(512, 'x');
    while (filler.write(chunk.data(), chunk.size())) filler.flush();
  }
  void TearDown() override {
    // This runs before the disk member is destroyed, so the directory is no longer a mount point
    // when TempDir goes. MNT_DETACH works even if something still holds the disk open.
    if (mounted) umount2(disk.path().c_str(), MNT_DETACH);
  }
  TempDir disk;
  bool mounted = false;
};

TEST_F(FullDiskEndToEnd, ErasingFreesTheDisk) {
  {
    TmuxSession t(Kelm(), disk.path().string());
    ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
    t.SendKeys("5");
    ASSERT_TRUE(t.WaitForText("2  PROGRAMS")) << t.Capture();
    // The number is typed short as 12, and the prompt must show it as 0012.
    t.SendText("12");
    t.SendKeys("Enter");
    ASSERT_TRUE(t.WaitFor(10, 28, "READY TO ERASE PROGRAM # 0012")) << t.Capture();
    t.SendKeys("Y");
    ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
    t.SendKeys("9");
    EXPECT_EQ(t.WaitExit(), 0);
  }
  EXPECT_EQ(ReadHostFile(disk / "CONTENTS"), "\"0100\",\"BRACKET\",7500\r\n");
  EXPECT_FALSE(fs::exists(disk / "PROG0012"));
  EXPECT_TRUE(fs::exists(disk / "PROG0100"));
}

}  // namespace
}  // namespace ncw::test
