// Starting the other program when it cannot be started: kelm's choice 8 and
// rigtable's way back to kelm, each run alone in a directory of its own with
// a PATH that does not lead to the other. The program keeps its terminal,
// shows its message, and goes on.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/rig.h"
#include "support/tmux.h"

namespace ncw::test {
namespace {

namespace fs = std::filesystem;

// A PATH with the shell's tools and none of the system's programs.
const char* kBarePath = "PATH=/usr/bin:/bin";

// What stands beside the program in place of the one it starts.
enum class Sibling { None, NotExecutable, Broken };

const char* Name(Sibling s) {
  switch (s) {
    case Sibling::None: return "none";
    case Sibling::NotExecutable: return "not executable";
    case Sibling::Broken: return "broken";
  }
  return "";
}

// Copies the built program into `dir`, with the sibling as asked.
void Lay(const fs::path& dir, const std::string& program, const std::string& sibling, Sibling kind) {
  fs::copy_file(fs::path(NCW_BIN_DIR) / program, dir / program);
  if (kind == Sibling::NotExecutable) {
    fs::copy_file(fs::path(NCW_BIN_DIR) / sibling, dir / sibling);
    fs::permissions(dir / sibling, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  } else if (kind == Sibling::Broken) {
    // Executable, but no program the system can start.
    WriteHostFile(dir / sibling,
                  "\x7f"
                  "ELF not really a program\n");
    fs::permissions(dir / sibling, fs::perms::owner_all);
  }
}

TEST(ProgramStart, KelmWithoutRigtableShowsTheMessageAndGoesOn) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  for (Sibling kind : {Sibling::None, Sibling::NotExecutable, Sibling::Broken}) {
    SCOPED_TRACE(Name(kind));
    TempDir dir;
    Lay(dir.path(), "kelm", "rigtable", kind);
    // The message stands only for its pause, which runs at full length here.
    TmuxSession t("exec ./kelm", dir.path().string(), {kBarePath, "NCW_DELAY_SCALE=1"});
    ASSERT_TRUE(t.WaitFor(15, 24, "8    ENTER MACHINE DATA FILE")) << t.Capture();
    t.SendText("8");
    EXPECT_TRUE(t.WaitFor(10, 26, "`RIGTABLE.EXE' FILE NOT FOUND")) << t.Capture();
    // Back at the menu, which still takes keys.
    ASSERT_TRUE(t.WaitFor(15, 24, "8    ENTER MACHINE DATA FILE")) << t.Capture();
    EXPECT_EQ(t.WaitExit(300), -1) << "kelm ended";
    t.SendKeys("F3");
    EXPECT_TRUE(t.WaitFor(1, 1, "C:\\  COLOR = 2  0")) << t.Capture();
    t.SendText("9");
    EXPECT_EQ(t.WaitExit(), 0);
  }
}

TEST(ProgramStart, KelmStartsRigtableFromPathWhenTheOneBesideItIsBroken) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir, tools;
  Lay(dir.path(), "kelm", "rigtable", Sibling::Broken);
  fs::copy_file(fs::path(NCW_BIN_DIR) / "rigtable", tools / "rigtable");
  TmuxSession t("exec ./kelm", dir.path().string(), {"PATH=/usr/bin:/bin:" + tools.path().string()});
  ASSERT_TRUE(t.WaitFor(15, 24, "8    ENTER MACHINE DATA FILE")) << t.Capture();
  t.SendText("8");
  EXPECT_TRUE(t.WaitFor(1, 21, "MACHINE DATA FILE PROGRAM `RIGTABLE.EXE'")) << t.Capture();
  t.SendText("4");
  EXPECT_EQ(t.WaitExit(), 0);
}

TEST(ProgramStart, RigtableWithoutKelmAsksForTheDiskUntilKelmIsThere) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  for (Sibling kind : {Sibling::None, Sibling::Broken}) {
    SCOPED_TRACE(Name(kind));
    TempDir dir;
    Lay(dir.path(), "rigtable", "kelm", kind);
    TmuxSession t("exec ./rigtable", dir.path().string(), {kBarePath});
    ASSERT_TRUE(t.WaitFor(14, 30, "RETURN TO KELM MAIN MENU")) << t.Capture();
    t.SendText("3");
    ASSERT_TRUE(t.WaitFor(10, 24, "INSERT DISK WITH `KELM.EXE' FILE")) << t.Capture();
    ASSERT_TRUE(t.WaitFor(12, 28, "PRESS ANY KEY WHEN READY")) << t.Capture();
    EXPECT_EQ(t.WaitExit(300), -1) << "rigtable ended";
    // A key tries again: still nothing to start, so the same screen.
    t.SendText("x");
    EXPECT_TRUE(t.WaitFor(12, 28, "PRESS ANY KEY WHEN READY")) << t.Capture();
    EXPECT_EQ(t.WaitExit(300), -1) << "rigtable ended";
    // The disk is in now (put in whole, so no start sees half a file): a key
    // starts kelm, which works and ends cleanly. A key typed while the
    // attention tone of the last try still sounds is thrown away, as every
    // question throws away keys typed ahead, so the key is pressed until kelm
    // is there.
    fs::copy_file(fs::path(NCW_BIN_DIR) / "kelm", dir / "kelm.new");
    fs::rename(dir / "kelm.new", dir / "kelm");
    bool started = false;
    for (int tries = 0; tries < 10 && !started; ++tries) {
      t.SendText("x");
      started = t.WaitFor(15, 24, "8    ENTER MACHINE DATA FILE", 1500);
    }
    ASSERT_TRUE(started) << t.Capture();
    t.SendText("9");
    EXPECT_EQ(t.WaitExit(), 0);
  }
}

}  // namespace
}  // namespace ncw::test
