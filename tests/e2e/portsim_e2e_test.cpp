// The built portsim on a pseudo-terminal, talked to as the DNC host would:
// select and poll a port, read the machine's scripted request, send it a
// program, and stop it with SIGTERM; and the ways it refuses to start.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/rig.h"

namespace ncw::test {
namespace {

namespace fs = std::filesystem;

class Portsim {
 public:
  // Standard input from the file `input` (none: left as it is).
  Portsim(const fs::path& dir, std::vector<std::string> args, const fs::path& input = {}) {
    const std::string out = (dir / "stdout").string(), err = (dir / "stderr").string();
    args.insert(args.begin(), std::string(NCW_BIN_DIR) + "/portsim");
    pid_ = fork();
    if (pid_ == 0) {
      freopen(out.c_str(), "w", stdout);
      freopen(err.c_str(), "w", stderr);
      if (!input.empty()) freopen(input.c_str(), "r", stdin);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Portsim() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Its exit status (128 + signal), or -1 when it still runs after timeoutMs.
  int Wait(int timeoutMs = 5000) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  void Signal(int sig) { kill(pid_, sig); }

 private:
  pid_t pid_ = -1;
};

bool WaitExists(const fs::path& p) {
  for (int i = 0; i < 200 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return fs::exists(p);
}

// The host's end of the line, raw.
int OpenHostEnd(const fs::path& device) {
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fd;
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
  return fd;
}

void Write(int fd, const std::string& bytes) { ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }

// Reads until `n` bytes have come or `ms` have passed.
std::string Read(int fd, size_t n, int ms) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (got.size() < n) {
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) break;
    char buf[256];
    const ssize_t k = read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (k > 0) got.append(buf, static_cast<size_t>(k));
  }
  return got;
}

const std::string kDc4(1, '\x14');
// T0012 and R0005 with CR LF, in even parity.
const std::string kT0012 = "\xD4\x30\x30\xB1\xB2\x8D\x0A";
const std::string kR0005 = "\xD2\x30\x30\x30\x35\x8D\x0A";

TEST(Portsim, AHostPollsTheScriptedRequestAndSendsTheProgram) {
  TempDir dir;
  WriteHostFile(dir / "m3.txt", "# machine 3 wants a program, then stores one\nT0012\nwait-for-eor\nR0005\n");
  Portsim sim(dir.path(), {"--link", (dir / "com").string(), "--machine", "3:" + (dir / "m3.txt").string(), "--out",
                           (dir / "out").string()});
  ASSERT_TRUE(WaitExists(dir / "com")) << ReadHostFile(dir / "stderr");
  int fd = OpenHostEnd(dir / "com");
  ASSERT_GE(fd, 0);
  Write(fd, kDc4 + "1\r");
  EXPECT_EQ(Read(fd, 1, 200), "");  // machine 1 has nothing
  Write(fd, kDc4 + "3\r");
  EXPECT_EQ(Read(fd, kT0012.size(), 2000), kT0012);

  // The host goes away and comes back: the line stays up.
  close(fd);
  fd = OpenHostEnd(dir / "com");
  ASSERT_GE(fd, 0);
  Write(fd, kDc4 + "3\r\r\nN10 G00\r\n%\r\n");
  Write(fd, kDc4 + "3\r");
  EXPECT_EQ(Read(fd, kR0005.size(), 2000), kR0005);
  close(fd);

  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
  EXPECT_EQ(ReadHostFile(dir / "out" / "machine3.out"), "\r\nN10 G00\r\n%\r\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "com"))) << "the link is removed";
  const std::string printed = ReadHostFile(dir / "stdout");
  EXPECT_EQ(printed.rfind("/dev/pts/", 0), 0u) << printed;
}

TEST(Portsim, AMachineHoldsTheLineWithXoffForAWhile) {
  TempDir dir;
  Portsim sim(dir.path(), {"--link", (dir / "com").string(), "--code", "5:2", "--xoff", "5:after=4,for=300"});
  ASSERT_TRUE(WaitExists(dir / "com")) << ReadHostFile(dir / "stderr");
  const int fd = OpenHostEnd(dir / "com");
  ASSERT_GE(fd, 0);
  const auto start = std::chrono::steady_clock::now();
  Write(fd, kDc4 + "5\rN10\r");
  EXPECT_EQ(Read(fd, 1, 2000), "\x13");
  EXPECT_EQ(Read(fd, 1, 100), "") << "XON too soon";
  EXPECT_EQ(Read(fd, 1, 2000), "\x11");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  close(fd);
  sim.Signal(SIGINT);
  EXPECT_EQ(sim.Wait(), 0);
}

TEST(Portsim, TypedLinesMakeMachinesSendAndTheEndOfInputStopsNothing) {
  TempDir dir;
  WriteHostFile(dir / "typed", "3 T0012\nnonsense\n");
  Portsim sim(dir.path(), {"--link", (dir / "com").string(), "--interactive"}, dir / "typed");
  ASSERT_TRUE(WaitExists(dir / "com")) << ReadHostFile(dir / "stderr");
  const int fd = OpenHostEnd(dir / "com");
  ASSERT_GE(fd, 0);
  Write(fd, kDc4 + "3\r");
  EXPECT_EQ(Read(fd, kT0012.size(), 2000), kT0012);
  close(fd);
  EXPECT_EQ(sim.Wait(200), -1) << "still running after its input ended";
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
  EXPECT_NE(ReadHostFile(dir / "stderr").find("e.g. 3 T0012"), std::string::npos);
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* message;
};

class PortsimRefuses : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PortsimRefuses, ToStartWithAMessage) {
  TempDir dir;
  Portsim sim(dir.path(), GetParam().args);
  EXPECT_EQ(sim.Wait(), GetParam().status);
  const std::string err = ReadHostFile(dir / "stderr");
  EXPECT_NE(err.find(GetParam().message), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortsimRefuses,
    ::testing::Values(RefusalCase{"MissingDevice", {"--device", "/nonexistent/ttyUSB9"}, 1, "cannot open /nonexistent/ttyUSB9"},
                      RefusalCase{"NoTerminal", {"--device", "/dev/null"}, 1, "cannot set /dev/null"},
                      RefusalCase{"MissingScript", {"--machine", "2:/nonexistent/script"}, 2, "cannot read the script"},
                      RefusalCase{"LinkInAMissingDirectory", {"--link", "/nonexistent/dir/com"}, 1, "cannot link /nonexistent/dir/com"},
                      RefusalCase{"BadTapeCode", {"--code", "1:7"}, 2, "the tape code is 0-3"}),
    [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace ncw::test
