// Graphics mode on a real terminal: Braille cells where the terminal does not
// say it shows sixel images (tmux), one sixel picture where it does, and
// NCW_GRAPHICS over what the terminal says. Leaving graphics mode brings the
// whole text screen back.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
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

bool HasBraille(const std::string& bytes) {
  // U+2800-U+28FF in UTF-8: E2, then A0 to A3.
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]), next = static_cast<unsigned char>(bytes[i + 1]);
    if (lead == 0xE2 && next >= 0xA0 && next <= 0xA3) return true;
  }
  return false;
}

bool WaitForBraille(TmuxSession& t, int atLeast) {
  for (int i = 0; i < 200; ++i) {
    if (BrailleCells(t.Capture()) >= atLeast) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Typed ahead: bytes that wait in the terminal before the program starts,
// such as a reply to the device attributes request, which the program then
// reads before the terminal's own reply. The shell reads one byte, the
// go-ahead, and starts the program.
const std::string kAfterTypedAhead = "stty raw -echo; printf READY; dd bs=1 count=1 >/dev/null 2>&1; exec " + kProbe;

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

// A line drawn through text after it was written shows over it: the cells
// of "GRAPHICS PROBE" become Braille dots of the glyphs and the line, and
// the text the line does not touch stays as it was written.
TEST(GraphicsTerminal, BrailleShowsALineDrawnThroughTextOverIt) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  TmuxSession t("exec " + kProbe, dir.path().string());
  ASSERT_TRUE(WaitForBraille(t, 100)) << t.Capture();
  ASSERT_TRUE(t.WaitFor(1, 1, "GRAPHICS PROBE", 0)) << t.Capture();
  t.SendText("l");
  for (int i = 0; i < 200 && BrailleCells(t.Row(1)) < kCols; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(BrailleCells(t.Row(1)), kCols) << t.Capture();
  EXPECT_EQ(t.Row(1).find("GRAPHICS"), std::string::npos) << t.Capture();
  EXPECT_TRUE(t.WaitFor(25, 60, "ROW 25", 0)) << t.Capture();
  t.SendText("x");
  ASSERT_TRUE(t.WaitFor(1, 1, "TEXT MODE")) << t.Capture();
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
  TypeAhead(t,
            "\x1b[?63;1;2;4;6c"
            "md");
  std::string out = AwaitOutput(log, [](const std::string& o) { return Pictures(o).size() >= 2; });
  std::vector<std::pair<size_t, size_t>> pictures = Pictures(out);
  ASSERT_EQ(pictures.size(), 2u) << "the first picture and the one with the dot";
  EXPECT_NE(out.substr(pictures[0].first, pictures[0].second - pictures[0].first),
            out.substr(pictures[1].first, pictures[1].second - pictures[1].first));
  const std::string first = out.substr(pictures[0].first, 40);
  EXPECT_TRUE(first.find("\"1;1;640;200#") != std::string::npos || first.find("\"1;1;640;400#") != std::string::npos)
      << "640 x 200, each row once or twice: " << ::testing::PrintToString(first);
  EXPECT_EQ(out.find("\xe2\xa0"), std::string::npos) << "no Braille cells were drawn";
  EXPECT_EQ(out.find("GRAPHICS PROBE"), std::string::npos) << "the text is in the picture";
  EXPECT_EQ(BrailleCells(t.Capture()), 0);

  // A new size: the screen is erased and the picture sent again.
  t.Resize(90, 30);
  out = AwaitOutput(log, [](const std::string& o) { return Pictures(o).size() >= 3; });
  pictures = Pictures(out);
  ASSERT_EQ(pictures.size(), 3u);
  EXPECT_NE(out.substr(pictures[1].second, pictures[2].first - pictures[1].second).find("\x1b[2J"), std::string::npos)
      << "no erase before the picture at the new size";

  // Too small a terminal: the picture is erased for the message, and comes
  // back once there is room.
  t.Resize(60, 20);
  ASSERT_TRUE(t.WaitFor(1, 1, "Terminal too small: 60 x 20")) << t.Capture();
  out = AwaitOutput(log, [](const std::string& o) { return o.find("Terminal too small") != std::string::npos; });
  const size_t small = out.find("Terminal too small", pictures[2].second);
  ASSERT_NE(small, std::string::npos);
  EXPECT_NE(out.substr(pictures[2].second, small - pictures[2].second).find("\x1b[2J"), std::string::npos)
      << "the picture stays under the message";
  t.Resize(80, 25);
  out = AwaitOutput(log, [](const std::string& o) { return Pictures(o).size() >= 4; });
  ASSERT_EQ(Pictures(out).size(), 4u);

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
  EXPECT_EQ(Pictures(out).size(), 4u);
  t.SendText("x");
  EXPECT_EQ(t.WaitExit(), 0);
}

// Reads what the program writes to the terminal until `text` is in it (or
// 10 s have passed); false when it never came.
bool ReadUntil(int master, std::string& out, const std::string& text) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (out.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    struct pollfd pfd {
      master, POLLIN, 0
    };
    if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return false;  // the program has gone
    out.append(buf, static_cast<size_t>(n));
  }
  return true;
}

TEST(GraphicsTerminal, ATerminalThatNeverAnswersGetsBrailleAfterTheShortWait) {
  // A bare pseudo-terminal with nobody to answer the device attributes
  // request, as a terminal that does not know it.
  int master = -1;
  struct winsize ws {};
  ws.ws_row = 25;
  ws.ws_col = 80;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("TERM", "xterm", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("NCW_GRAPHICS");
    execl(kProbe.c_str(), kProbe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string out;
  ASSERT_TRUE(ReadUntil(master, out, "\x1b[c")) << "the terminal was not asked";
  ASSERT_TRUE(ReadUntil(master, out, "ROW 25")) << ::testing::PrintToString(out);
  EXPECT_TRUE(HasBraille(out));
  EXPECT_EQ(out.find("\x1bP"), std::string::npos) << "no sixel picture";
  ASSERT_EQ(write(master, "x", 1), 1);
  EXPECT_TRUE(ReadUntil(master, out, "TEXT MODE"));
  ASSERT_EQ(write(master, "x", 1), 1);
  std::string rest;
  ReadUntil(master, rest, "\x01");  // to the end of the program's output
  int status = -1;
  pid_t ended = 0;
  for (int i = 0; i < 500 && ended == 0; ++i) {
    ended = waitpid(pid, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended != pid) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the program did not end";
  }
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace ncw::test
