// Graphics mode on a real terminal: Braille cells where the terminal does not
// say it shows sixel images (tmux), one sixel picture where it does, and
// NCW_GRAPHICS over what the terminal says. Leaving graphics mode brings the
// whole text screen back.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/rig.h"
#include "support/tmux.h"

namespace ncw::test {
namespace {

const std::string kProbe = NCW_GRAPHICS_PROBE;

int BrailleCells(const std::string& screen) {
  int n = 0;
  for (char32_t cp : Utf8ToCodePoints(screen))
    if (cp > 0x2800 && cp <= 0x28FF) ++n;
  return n;
}

bool WaitForBraille(TmuxSession& t, int atLeast) {
  for (int i = 0; i < 200; ++i) {
    if (BrailleCells(t.Capture()) >= atLeast) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The program starts only once `answer` has been typed ahead, as a terminal
// would send its reply to the device attributes request: the reply is then
// the first thing the program reads. The shell reads one byte first, the
// go-ahead, so what is sent after it waits in the terminal for the program.
const std::string kAfterTypedAhead =
    "stty raw -echo; printf READY; dd bs=1 count=1 >/dev/null 2>&1; exec " + kProbe;

void TypeAhead(TmuxSession& t, const std::string& bytes) {
  ASSERT_TRUE(t.WaitForText("READY")) << t.Capture();
  t.SendBytes("g" + bytes);
}

TEST(GraphicsTerminal, TmuxShowsTheLineInBrailleWithTheTextOverIt) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  // tmux answers the device attributes request without sixel (attributes 1;2).
  TmuxSession t("exec " + kProbe, dir.path().string());
  ASSERT_TRUE(WaitForBraille(t, 100)) << t.Capture();
  EXPECT_TRUE(t.WaitFor(1, 1, "GRAPHICS PROBE", 0)) << t.Capture();
  EXPECT_TRUE(t.WaitFor(25, 60, "ROW 25", 0)) << t.Capture();
  t.SendText("x");
  ASSERT_TRUE(t.WaitFor(1, 1, "TEXT MODE")) << t.Capture();
  EXPECT_TRUE(t.WaitFor(3, 1, "KEY x", 0));
  EXPECT_EQ(BrailleCells(t.Capture()), 0) << t.Capture();
  t.SendText("x");
  EXPECT_EQ(t.WaitExit(), 0);
}

TEST(GraphicsTerminal, NcwGraphicsBrailleWinsOverATerminalThatSaysSixel) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  TmuxSession t(kAfterTypedAhead, dir.path().string(), {"NCW_GRAPHICS=braille"});
  TypeAhead(t, "\x1b[?62;4;22c");
  ASSERT_TRUE(WaitForBraille(t, 100)) << t.Capture();
  EXPECT_TRUE(t.WaitFor(1, 1, "GRAPHICS PROBE", 0)) << t.Capture();
  t.SendText("b");
  ASSERT_TRUE(t.WaitFor(1, 1, "TEXT MODE")) << t.Capture();
  EXPECT_TRUE(t.WaitFor(3, 1, "KEY b", 0)) << "the typed-ahead answer is no key: " << t.Capture();
  t.SendText("x");
  EXPECT_EQ(t.WaitExit(), 0);
}

TEST(GraphicsTerminal, ASixelTerminalGetsOnePictureAndTheTextScreenBackAfterIt) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  const std::string log = (dir / "output").string();
  TmuxSession t(kAfterTypedAhead, dir.path().string());
  ASSERT_TRUE(t.WaitForText("READY")) << t.Capture();
  t.RecordOutput(log);
  // The answer lists sixel (4); the key typed right after it is kept for the
  // program, which shows its graphics screen and then takes the key.
  TypeAhead(t, "\x1b[?63;1;2;4;6c" "K");
  ASSERT_TRUE(t.WaitFor(1, 1, "TEXT MODE")) << t.Capture();
  EXPECT_TRUE(t.WaitFor(3, 1, "KEY K", 0)) << t.Capture();

  std::string out;
  for (int i = 0; i < 100 && out.find("TEXT MODE") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    out = ReadHostFile(log);
  }
  const size_t start = out.find("\x1bP");
  ASSERT_NE(start, std::string::npos) << "no sixel picture was sent";
  const size_t end = out.find("\x1b\\", start);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(out.find("\x1bP", end), std::string::npos) << "one picture only";
  EXPECT_NE(out.find("\"1;1;640;", start), std::string::npos) << "the picture is 640 wide";
  EXPECT_EQ(out.find("\xe2\xa0"), std::string::npos) << "no Braille cells were drawn";
  EXPECT_EQ(out.find("GRAPHICS PROBE"), std::string::npos) << "the text is in the picture";
  // Leaving graphics mode erases the terminal, so no part of the picture
  // stays, before the text screen is drawn.
  const size_t text = out.find("TEXT MODE", end);
  ASSERT_NE(text, std::string::npos);
  const std::string between = out.substr(end, text - end);
  EXPECT_NE(between.find("\x1b[2J"), std::string::npos) << "no erase after the picture: " << ::testing::PrintToString(between);
  t.SendText("x");
  EXPECT_EQ(t.WaitExit(), 0);
}

}  // namespace
}  // namespace ncw::test
