// Graphics mode on a real terminal: Braille cells where the terminal does not
// say it shows sixel images (tmux), one sixel picture where it does, and
// NCW_GRAPHICS over what the terminal says. Leaving graphics mode brings the
// whole text screen back.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// The sixel pictures in what the program wrote: where each begins and ends.
std::vector<std::pair<size_t, size_t>> Pictures(const std::string& out) {
  std::vector<std::pair<size_t, size_t>> found;
  for (size_t at = out.find("\x1bP"); at != std::string::npos; at = out.find("\x1bP", at + 1)) {
    const size_t end = out.find("\x1b\\", at);
    if (end == std::string::npos) break;
    found.emplace_back(at, end + 2);
  }
  return found;
}

// Reads the recorded output until `done` says it holds what is awaited.
template <typename Done>
std::string AwaitOutput(const std::string& log, Done done) {
  std::string out;
  for (int i = 0; i < 200; ++i) {
    out = ReadHostFile(log);
    if (done(out)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return out;
}

TEST(GraphicsTerminal, ASixelTerminalGetsAPictureWhenItChangesAndTheTextScreenBackAfterIt) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  const std::string log = (dir / "output").string();
  TmuxSession t(kAfterTypedAhead, dir.path().string());
  ASSERT_TRUE(t.WaitForText("READY")) << t.Capture();
  t.RecordOutput(log);
  // The answer lists sixel (4). The keys typed right after it are kept for
  // the program: a cursor move, which leaves the picture as it is, and a dot,
  // which changes it.
  TypeAhead(t, "\x1b[?63;1;2;4;6c" "md");
  std::string out = AwaitOutput(log, [](const std::string& o) { return Pictures(o).size() >= 2; });
  std::vector<std::pair<size_t, size_t>> pictures = Pictures(out);
  ASSERT_EQ(pictures.size(), 2u) << "the first picture and the one with the dot";
  EXPECT_NE(out.substr(pictures[0].first, pictures[0].second - pictures[0].first),
            out.substr(pictures[1].first, pictures[1].second - pictures[1].first));
  const std::string first = out.substr(pictures[0].first, 40);
  EXPECT_TRUE(first.find("\"1;1;640;200#") != std::string::npos ||
              first.find("\"1;1;640;400#") != std::string::npos)
      << "640 x 200, each row once or twice: " << ::testing::PrintToString(first);
  EXPECT_EQ(out.find("\xe2\xa0"), std::string::npos) << "no Braille cells were drawn";
  EXPECT_EQ(out.find("GRAPHICS PROBE"), std::string::npos) << "the text is in the picture";
  EXPECT_EQ(BrailleCells(t.Capture()), 0);

  // A new size: the screen is erased and the picture sent again.
  t.Resize(90, 30);
  out = AwaitOutput(log, [](const std::string& o) { return Pictures(o).size() >= 3; });
  pictures = Pictures(out);
  ASSERT_EQ(pictures.size(), 3u);
  EXPECT_NE(out.substr(pictures[1].second, pictures[2].first - pictures[1].second).find("\x1b[2J"),
            std::string::npos)
      << "no erase before the picture at the new size";

  // Leaving graphics mode erases the terminal, so no part of the picture
  // stays, before the text screen is drawn.
  t.SendText("K");
  ASSERT_TRUE(t.WaitFor(1, 1, "TEXT MODE")) << t.Capture();
  EXPECT_TRUE(t.WaitFor(3, 1, "KEY K", 0)) << t.Capture();
  out = AwaitOutput(log, [](const std::string& o) { return o.find("KEY K") != std::string::npos; });
  const size_t last = Pictures(out).back().second, text = out.find("TEXT MODE", last);
  ASSERT_NE(text, std::string::npos);
  const std::string between = out.substr(last, text - last);
  EXPECT_NE(between.find("\x1b[2J"), std::string::npos)
      << "no erase after the picture: " << ::testing::PrintToString(between);
  EXPECT_EQ(Pictures(out).size(), 3u);
  t.SendText("x");
  EXPECT_EQ(t.WaitExit(), 0);
}

}  // namespace
}  // namespace ncw::test
