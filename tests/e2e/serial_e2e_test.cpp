// kelm on a real serial device (a socat pseudo-terminal) whose machine holds
// XOFF from the start: ESC at the punch or the load screen brings kelm back to
// its main menu, alive, and it leaves the terminal sane when it exits.
#include <gtest/gtest.h>

#include <string>

#include "serial_peer.h"
#include "support/rig.h"
#include "support/tmux.h"

namespace ncw::test {
namespace {

struct HeldCase {
  const char* what;
  const char* menuKey;       // main-menu choice
  const char* number;        // typed in the browser
  int row, col;              // where the transfer screen shows...
  const char* transferText;  // ...its title
};
// Test names and messages show the case by its name.
void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.what; }

class HeldByXoff : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldByXoff, EscReturnsToTheMainMenu) {
  const HeldCase& c = GetParam();
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  if (!SocatAvailable()) GTEST_SKIP() << "socat is not installed";
  TempDir disk, line;
  WriteHostFile(disk / "CONTENTS", "\"0012\",\"FLANGE\",16\r\n");
  WriteHostFile(disk / "PROG0012", "\": 0012 (FLANGE)\"\r\n\"N10 G00\"\r\n\"N20 M30\"\r\n");
  // The machine says XOFF at once and again every tenth of a second.
  SerialPeer peer(line.path(), "while true; do printf '\\023'; sleep 0.1; done");
  ASSERT_TRUE(peer.Ready());
  // After kelm: its exit status and the terminal's modes, into files (the
  // screen may be redrawn under a line echoed there).
  const std::string sane = (line / "stty.txt").string(), status = (line / "status.txt").string();
  TmuxSession t(std::string(NCW_BIN_DIR) + "/kelm; echo $? > " + status + "; stty -a > " + sane, disk.path().string(),
                {"NCW_COM1=" + peer.Device()});
  ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
  t.SendKeys(c.menuKey);
  ASSERT_TRUE(t.WaitFor(4, 30, "TAPE CODES AVAILABLE :")) << t.Capture();
  t.SendKeys("3");
  ASSERT_TRUE(t.WaitFor(3, 30, "BAUD RATES AVAILABLE :")) << t.Capture();
  t.SendKeys("7");
  ASSERT_TRUE(t.WaitForText("ENTER")) << t.Capture();
  t.SendText(c.number);
  t.SendKeys("Enter");
  if (std::string(c.menuKey) == "4") {
    ASSERT_TRUE(t.WaitFor(12, 19, "ENTER PROGRAM NAME")) << t.Capture();
    t.SendKeys("Enter");
  }
  ASSERT_TRUE(t.WaitFor(c.row, c.col, c.transferText)) << t.Capture();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // held
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor(7, 24, "1    GENERATE OR EDIT PROGRAMS")) << c.what << "\n" << t.Capture();
  ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
  t.SendKeys("9");
  ASSERT_EQ(t.WaitExit(), 0) << t.Capture();
  EXPECT_EQ(ReadHostFile(status), "0\n");
  const std::string modes = ReadHostFile(sane);
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
  EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
}

INSTANTIATE_TEST_SUITE_P(Roads, HeldByXoff,
                         ::testing::Values(HeldCase{"punch", "3", "12", 10, 28, "PUNCHING PROGRAM  # 0012"},
                                           HeldCase{"load", "4", "13", 10, 28, "READING PROGRAM  # 0013"}),
                         [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.what); });

// The same from the editor's output menu: ESC goes back to the editor.
TEST(HeldByXoffFromTheEditor, EscReturnsToTheEditor) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  if (!SocatAvailable()) GTEST_SKIP() << "socat is not installed";
  TempDir disk, line;
  WriteHostFile(disk / "CONTENTS", "\"0012\",\"FLANGE\",16\r\n");
  WriteHostFile(disk / "PROG0012", "\": 0012 (FLANGE)\"\r\n\"N10 G00\"\r\n\"N20 M30\"\r\n");
  SerialPeer peer(line.path(), "while true; do printf '\\023'; sleep 0.1; done");
  ASSERT_TRUE(peer.Ready());
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string(), {"NCW_COM1=" + peer.Device()});
  ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
  t.SendKeys("1");
  ASSERT_TRUE(t.WaitFor(23, 20, "ENTER NUMBER OR NAME")) << t.Capture();
  t.SendText("12");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor(20, 30, "BLOCKS")) << t.Capture();
  t.SendKeys("F9");
  ASSERT_TRUE(t.WaitFor(5, 35, "STORE ON DISK")) << t.Capture();
  t.SendKeys("3");
  ASSERT_TRUE(t.WaitFor(4, 30, "TAPE CODES AVAILABLE :")) << t.Capture();
  t.SendKeys("3");
  ASSERT_TRUE(t.WaitFor(3, 30, "BAUD RATES AVAILABLE :")) << t.Capture();
  t.SendKeys("7");
  ASSERT_TRUE(t.WaitFor(10, 28, "PUNCHING PROGRAM  # 0012")) << t.Capture();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // held
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor(20, 30, "BLOCKS")) << t.Capture();
  EXPECT_EQ(t.Row(2), "►  1    N10 G00");
  t.SendKeys("F9");
  ASSERT_TRUE(t.WaitFor(5, 35, "STORE ON DISK")) << t.Capture();
  t.SendKeys("F10");
  ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
  t.SendKeys("9");
  EXPECT_EQ(t.WaitExit(), 0);
}

// A long punch at 9600 baud to a machine that takes 960 characters a second:
// XOFF stops the line within a few characters, and after ESC kelm is back at
// its menu with the line quiet.
TEST(LineRatePeer, XoffAndEscStopTheLineWithinAFewCharacters) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir disk;
  const std::string program = WriteLongProgram(disk, 400);
  LinePeer peer(960);
  ASSERT_FALSE(peer.slave().empty());
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string(), {"NCW_COM1=" + peer.slave()});
  ASSERT_NO_FATAL_FAILURE(PunchMenusAt9600(t, "3"));
  t.SendText("13");
  t.SendKeys("Enter");
  ASSERT_TRUE(peer.WaitReceived(2000, std::chrono::seconds(10)));
  peer.Send(19);  // XOFF
  const int64_t atXoff = peer.Written();
  EXPECT_LE(atXoff - peer.received(), kPeerLag) << "characters written ahead of the line";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LE(peer.Written() - atXoff, 3) << "characters written after XOFF";
  EXPECT_TRUE(t.WaitFor(10, 28, "PUNCHING PROGRAM  # 0013")) << t.Capture();
  peer.Send(17);  // XON
  ASSERT_TRUE(peer.WaitReceived(atXoff + 500, std::chrono::seconds(5)));
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor(7, 24, "1    GENERATE OR EDIT PROGRAMS")) << t.Capture();
  const int64_t atMenu = peer.Written();
  EXPECT_LT(atMenu, static_cast<int64_t>(program.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LE(peer.Written() - atMenu, 3) << "characters written with kelm at its menu";
  t.SendKeys("9");
  EXPECT_EQ(t.WaitExit(), 0);
}

// A punch ends, and kelm shows its menu again, only when the last character
// has left on the line.
TEST(LineRatePeer, APunchEndsWhenItsLastCharacterHasLeft) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir disk;
  const std::string program = WriteLongProgram(disk, 60);
  LinePeer peer(960);
  ASSERT_FALSE(peer.slave().empty());
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string(), {"NCW_COM1=" + peer.slave()});
  ASSERT_NO_FATAL_FAILURE(PunchMenusAt9600(t, "5"));  // binary: the file itself goes out
  const int64_t before = peer.received();             // the controller select of the baud menu
  t.SendText("13");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor(10, 28, "PUNCHING PROGRAM  # 0013")) << t.Capture();
  ASSERT_TRUE(t.WaitFor(7, 24, "1    GENERATE OR EDIT PROGRAMS", 20000)) << t.Capture();
  const int64_t aheadAtMenu = peer.Written() - peer.received();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_GE(peer.received() - before, static_cast<int64_t>(program.size()));  // the file, leader and trailer
  EXPECT_LE(aheadAtMenu, kPeerLag) << "characters still on their way when the menu came back";
  t.SendKeys("9");
  EXPECT_EQ(t.WaitExit(), 0);
}

}  // namespace
}  // namespace ncw::test
