// Editing in a real terminal: choose a program by name, change a block, store
// it, leave, and read the stored file; storing over a write-protected file.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/rig.h"
#include "support/tmux.h"

namespace ncw::test {
namespace {

const char kContents[] = "\"0007\",\"BRACKET\",8\r\n\"0012\",\"FLANGE OP 10\",29\r\n";
const char kFlange[] = "\": 0012 (FLANGE OP 10)\"\r\n\"N10 G90 G00\"\r\n\"N20 X1.5\"\r\n\"N30 M30\"\r\n";

// Starts kelm on the disk, opens FLANGE OP 10 and changes its block 2.
void ChangeFlange(TmuxSession& t) {
  ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
  t.SendKeys("1");
  ASSERT_TRUE(t.WaitFor(23, 20, "ENTER NUMBER OR NAME")) << t.Capture();
  t.SendText("flange");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor(20, 30, "BLOCKS")) << t.Capture();
  EXPECT_EQ(t.Row(1), "   0    : 0012 (FLANGE OP 10)");
  EXPECT_EQ(t.Row(2), "►  1    N10 G90 G00");
  t.SendKeys("Down");
  ASSERT_TRUE(t.WaitFor(3, 1, "►")) << t.Capture();
  t.SendText("N20 X2.75");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor(3, 1, "   2    N20 X2.75")) << t.Capture();
  EXPECT_TRUE(t.WaitFor(20, 38, " 30 "));
  t.SendKeys("F9");
  ASSERT_TRUE(t.WaitFor(5, 35, "STORE ON DISK")) << t.Capture();
  t.SendKeys("1");
  ASSERT_TRUE(t.WaitFor(12, 14, "DO YOU WANT TO REPLACE PROGRAM ON DISK WITH NEW DATA ?")) << t.Capture();
  t.SendKeys("y");
}

TEST(EditorTerminal, ChangeABlockStoreAndLeave) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir disk;
  WriteHostFile(disk / "CONTENTS", kContents);
  WriteHostFile(disk / "PROG0012", kFlange);
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string());
  ChangeFlange(t);
  ASSERT_TRUE(t.WaitFor(18, 35, "RETURN TO MAIN MENU")) << t.Capture();
  t.SendKeys("F10");
  ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
  t.SendKeys("9");
  EXPECT_EQ(t.WaitExit(), 0);
  EXPECT_EQ(ReadHostFile(disk / "PROG0012"),
            "\": 0012 (FLANGE OP 10)\"\r\n\"N10 G90 G00\"\r\n\"N20 X2.75\"\r\n\"N30 M30\"\r\n");
  EXPECT_EQ(ReadHostFile(disk / "CONTENTS"), "\"0007\",\"BRACKET\",8\r\n\"0012\",\"FLANGE OP 10\",30\r\n");
}

// A program file without write permission is the PC's read-only file: the
// store reports error 70, the program stays in the editor, the disk as it was.
TEST(EditorTerminal, StoringOverAReadOnlyProgramReportsError70) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  namespace fs = std::filesystem;
  TempDir disk;
  WriteHostFile(disk / "CONTENTS", kContents);
  WriteHostFile(disk / "PROG0012", kFlange);
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(disk / "PROG0012", readOnly);
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string());
  ChangeFlange(t);
  ASSERT_TRUE(t.WaitFor(10, 33, "I/O ERROR # 70")) << t.Capture();
  EXPECT_TRUE(t.WaitFor(12, 26, "PRESS ANY KEY TO RETURN TO PROGRAM"));
  // A key pressed while the error tone sounds is thrown away: press until the
  // editor is back.
  bool back = false;
  for (int tries = 0; tries < 20 && !back; ++tries) {
    t.SendKeys("Space");
    back = t.WaitFor(3, 1, "   2    N20 X2.75", 500);
  }
  ASSERT_TRUE(back) << t.Capture();
  t.SendKeys("F10");
  ASSERT_TRUE(t.WaitFor(10, 36, "CAUTION !")) << t.Capture();  // still unsaved
  t.SendKeys("y");
  ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
  t.SendKeys("9");
  EXPECT_EQ(t.WaitExit(), 0);
  EXPECT_EQ(ReadHostFile(disk / "PROG0012"), kFlange);
  EXPECT_EQ(fs::status(disk / "PROG0012").permissions(), readOnly);
  EXPECT_EQ(ReadHostFile(disk / "CONTENTS"), kContents);
}

}  // namespace
}  // namespace ncw::test
