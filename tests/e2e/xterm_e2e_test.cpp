// kelm in a real xterm on a virtual X display (Xvfb), in the C locale: the
// terminal is sent nothing but ASCII, the menu, the editor and the plot come
// up, and a screenshot of each is kept in the build tree (screenshots/) for a
// person to look at.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plot_steps.h"
#include "shell.h"
#include "support/ci.h"
#include "support/rig.h"

namespace ncw::test {
namespace {

namespace fs = std::filesystem;

// A program started in the background with its own environment, ended
// (SIGTERM, then SIGKILL) when the handle goes.
class Background {
 public:
  Background(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    pid_ = fork();
    if (pid_ == 0) {
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~Background() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 50 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  bool Started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// Waits up to `seconds` for `ready`, looking every 50 ms.
template <class Ready>
bool WaitUntil(Ready ready, int seconds = 20) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ready();
}

// Whether `sent` switches to the line-drawing set (xterm's smacs) and writes
// a horizontal line (q) in it before it switches back.
bool DrawsALineInTheLineSet(const std::string& sent) {
  for (size_t at = sent.find("\x1b(0"); at != std::string::npos; at = sent.find("\x1b(0", at + 1)) {
    const size_t back = sent.find("\x1b(B", at);
    const std::string run = sent.substr(at + 3, back == std::string::npos ? std::string::npos : back - at - 3);
    // Attributes may stand between the switch and the letter.
    for (size_t q = run.find('q'); q != std::string::npos; q = run.find('q', q + 1))
      if (q == 0 || run[q - 1] == 'm') return true;
  }
  return false;
}

// The bytes of `text` from 128 up.
int HighByteCount(const std::string& text) {
  int n = 0;
  for (char c : text) n += static_cast<unsigned char>(c) >= 0x80;
  return n;
}

// kelm on the sample disk in an xterm of 80 x 25 on a display of its own,
// in the C locale, with everything kelm sends the terminal logged.
class XtermKelm : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xterm", "xwd", "xwdtopnm", "pnmtopng", "xdotool"})
      REQUIRE_PROGRAM(tool, "tools/install-deps");
    const int display = 50 + static_cast<int>(getpid() % 400);
    const std::string name = ":" + std::to_string(display);
    env_ = "DISPLAY=" + name;
    x_ = std::make_unique<Background>(std::vector<std::string>{"Xvfb", name, "-screen", "0", "1024x768x24", "-nolisten",
                                                               "tcp"},
                                      std::vector<std::string>{});
    const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(display);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(socket); })) << "Xvfb did not come up on " << name;
    CopySamplePlot(disk_);
    log_ = disk_ / "xterm.log";
    term_ = std::make_unique<Background>(
        // script(1) between them logs what kelm sends, flushed as it goes.
        std::vector<std::string>{"xterm", "-geometry", "80x25+0+0", "-xrm", "XTerm*allowSendEvents: true", "-e", "sh",
                                 "-c",
                                 "cd '" + disk_.path().string() +
                                     "' && exec script -q -f -c 'echo $$ >kelm.pid; exec " NCW_BIN_DIR "/kelm' '" +
                                     log_.string() + "'"},
        std::vector<std::string>{env_, "LANG=C", "LC_ALL=C", "TERM=xterm", "NCW_DELAY_SCALE=0.05"});
    ASSERT_TRUE(Shows("DISPLAY FILES & SET DRIVE")) << Sent();
  }
  void TearDown() override {
    // kelm is a session of its own under script(1), which outlives xterm
    // and would keep kelm waiting for keys: it is ended first.
    std::ifstream pidFile(disk_ / "kelm.pid");
    if (pid_t kelm = 0; pidFile >> kelm && kelm > 1) kill(kelm, SIGKILL);
    term_.reset();
    x_.reset();
  }

  std::string Sent() const { return fs::exists(log_) ? ReadHostFile(log_) : std::string(); }
  bool Shows(const std::string& text) {
    return WaitUntil([&] { return Sent().find(text) != std::string::npos; });
  }
  void Type(const std::string& keys) {
    std::string out;
    EXPECT_EQ(RunShell(env_ + " xdotool search --class xterm type --window %1 --delay 30 '" + keys + "'", out), 0)
        << out;
  }
  void Press(const std::string& key) {
    std::string out;
    EXPECT_EQ(RunShell(env_ + " xdotool search --class xterm key --window %1 " + key, out), 0) << out;
  }
  // A screenshot of the display in the build tree, for a person to look at.
  void Shoot(const std::string& file) {
    const fs::path shots = fs::path(NCW_BUILD_DIR) / "screenshots";
    fs::create_directories(shots);
    const fs::path png = shots / file;
    std::string out;
    EXPECT_EQ(RunShell(env_ + " xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > '" + png.string() + "'", out), 0)
        << out;
    EXPECT_GT(fs::exists(png) ? fs::file_size(png) : 0, 2000u) << png;
  }

 private:
  std::string env_;
  std::unique_ptr<Background> x_, term_;
  TempDir disk_;
  fs::path log_;
};

TEST_F(XtermKelm, TheMenuAndTheEditorInTheCLocaleAreSentAsAsciiAlone) {
  Shoot("xterm-C-kelm-menu.png");
  Type("1");
  ASSERT_TRUE(Shows("ENTER NUMBER OR NAME")) << Sent();
  Type("0012");
  Press("Return");
  ASSERT_TRUE(Shows("FLANGE OP 10 - 4.000 DIA BOLT CIRCLE")) << Sent();
  ASSERT_TRUE(Shows("CHARACTERS")) << Sent();
  Shoot("xterm-C-kelm-editor.png");
  // The rule line under the blocks goes through the terminal's line-drawing
  // set (terminfo's smacs for xterm, then the letter of the line).
  EXPECT_TRUE(DrawsALineInTheLineSet(Sent())) << Sent();
  EXPECT_EQ(HighByteCount(Sent()), 0) << "the C locale's terminal is sent ASCII alone";
}

TEST_F(XtermKelm, ThePlotInTheCLocaleIsDrawnInAsciiCells) {
  Type("7");
  ASSERT_TRUE(Shows("ENTER 4-CHARACTER MACHINE FILE NAME")) << Sent();
  Type("VMC1");
  Press("Return");
  ASSERT_TRUE(Shows("0012")) << Sent();
  Type("0012");
  Press("Return");
  ASSERT_TRUE(Shows("PLANE SELECTION FOR PLOTTING")) << Sent();
  Type("1");
  ASSERT_TRUE(Shows("OUTPUT TO RS-232 PLOTTER ? (Y/N)")) << Sent();
  Type("N");
  ASSERT_TRUE(Shows("F1-POS F2-COM F3-SCALE")) << Sent();
  ASSERT_TRUE(Shows("0 SEC")) << Sent();
  Press("F8");
  // (Where a blank stood already the terminal is not sent it again.)
  ASSERT_TRUE(Shows("COMPLETED")) << Sent();
  Shoot("xterm-C-kelm-plot.png");
  EXPECT_EQ(HighByteCount(Sent()), 0) << "neither Braille nor half blocks in ASCII";
}

}  // namespace
}  // namespace ncw::test
