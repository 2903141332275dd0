// The tmux harness itself, on plain shell commands.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/tmux.h"

namespace ncw::test {
namespace {

// Runs small shell commands in a TmuxSession and checks what the session reports: text at a row
// and column, typed input, environment, exit status and process id. The skip is a macro because
// GTEST_SKIP returns from the function it stands in, which must be the test itself.
#define REQUIRE_TMUX() \
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed"

// Whether a process still runs (a zombie left to a careless init counts as gone).
bool Running(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The command name in parentheses may itself hold spaces or ')', so the last ')' is the one to
  // count from: in "42 (sh) S" it is at 6 and the state at 8.
  size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

TEST(TmuxHarness, ScreenKeysAndExitStatus) {
  REQUIRE_TMUX();
  TmuxSession s("printf '\\033[5;10HHELLO'; read x; printf '\\033[7;1H[%s]' \"$x\"; sleep 0.2; exit 3", "/tmp");
  ASSERT_TRUE(s.WaitFor(5, 10, "HELLO"));
  EXPECT_FALSE(s.WaitFor(5, 9, "HELLO", 0));
  s.SendText("ab");
  s.SendBytes("c\r");
  EXPECT_TRUE(s.WaitFor(7, 1, "[abc]"));
  // The terminal echoes the typed letters at the cursor, which printf left just after HELLO.
  EXPECT_EQ(s.Row(5), "         HELLOabc");
  EXPECT_EQ(s.WaitExit(), 3);
}

TEST(TmuxHarness, EnvironmentDirectoryAndCharacterColumns) {
  REQUIRE_TMUX();
  std::filesystem::path dir = std::filesystem::canonical(std::filesystem::temp_directory_path());
  TmuxSession s(
      "printf '\\033[2;1H%s|%s|%s' \"$PWD\" \"$NCW_PROBE\" \"$LANG\";"
      " printf '\\033[3;1H\\342\\224\\214\\342\\224\\200\\303\\251x'; exec sleep 30",
      dir.string(), {"NCW_PROBE=probe 1"});
  EXPECT_TRUE(s.WaitFor(2, 1, dir.string() + "|probe 1|C.UTF-8"));
  // Three multi-byte characters, then x in column 4.
  EXPECT_TRUE(s.WaitFor(3, 3, "\xc3\xa9x"));
  EXPECT_TRUE(s.WaitForText("\xe2\x94\x8c"));
  // The sleep outlasts the 100 ms wait, so there is no exit status yet and the result is -1.
  EXPECT_EQ(s.WaitExit(100), -1);
}

TEST(TmuxHarness, DestructorEndsTheProgram) {
  REQUIRE_TMUX();
  int pid = 0;
  {
    TmuxSession s("exec sleep 60", "/tmp");
    pid = s.Pid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(Running(pid));
  }
  // Polls for up to 2 seconds (40 x 50 ms), as the process may take a moment to go.
  for (int i = 0; i < 40 && Running(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(Running(pid));
}

}  // namespace
}  // namespace ncw::test
