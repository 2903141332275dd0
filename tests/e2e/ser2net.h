// The real serial device server for the end-to-end tests: ser2net serving a
// pseudo-terminal over telnet with RFC 2217 on a loopback port, from a
// configuration written by the test; and a machine on the far side of that
// pseudo-terminal that records what comes and the line speed it came at.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/ci.h"
#include "support/rig.h"
#include "tcp_server.h"

namespace ncw::test {

// ser2net lives in sbin, which need not be on a user's PATH.
inline std::string Ser2netProgram() {
  for (const char* dir : {"/usr/sbin", "/sbin", "/usr/local/sbin"})
    if (access((std::string(dir) + "/ser2net").c_str(), X_OK) == 0) return std::string(dir) + "/ser2net";
  return std::system("command -v ser2net >/dev/null 2>&1") == 0 ? "ser2net" : "";
}

// Under continuous integration a missing ser2net is a failure, elsewhere a skip.
#define REQUIRE_SER2NET()                                                         \
  do {                                                                            \
    if (ncw::test::Ser2netProgram().empty())                                      \
      NCW_SKIP_OR_FAIL_UNDER_CI("ser2net is not installed (tools/install-deps)"); \
  } while (0)

// The speed constant of termios as a rate.
inline int RateOf(speed_t speed) {
  switch (speed) {
    case B110: return 110;
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    default: return -1;
  }
}

// The output speed the device's termios stand at now (-1: unreadable).
inline int LineRate(int fd) {
  termios t{};
  return tcgetattr(fd, &t) == 0 ? RateOf(cfgetospeed(&t)) : -1;
}

// ser2net on a free loopback port, serving `device` at 9600n81 (its default
// until a client sets the line), with local modem lines.
class Ser2net {
 public:
  Ser2net(const std::filesystem::path& dir, const std::string& device) : port_(FreePort()) {
    const std::filesystem::path config = dir / "ser2net.yaml";
    WriteHostFile(config,
                  "%YAML 1.1\n---\nconnection: &line\n"
                  "    accepter: telnet(rfc2217),tcp,127.0.0.1," +
                      std::to_string(port_) +
                      "\n"
                      "    enable: on\n"
                      "    options:\n"
                      "      kickolduser: true\n"
                      "    connector: serialdev," +
                      device + ",9600n81,local\n");
    const std::string program = Ser2netProgram(), log = (dir / "ser2net.log").string(),
                      pid = (dir / "ser2net.pid").string();
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out >= 0) {
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
      }
      execlp(program.c_str(), program.c_str(), "-n", "-u", "-c", config.c_str(), "-P", pid.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 250 && !Listening(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~Ser2net() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  bool Ready() const { return pid_ > 0 && Listening(port_); }
  std::string Address() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

 private:
  int port_;
  pid_t pid_ = -1;
};

// A pseudo-terminal whose slave ser2net serves; the test holds the master,
// as the machine on the line. Every byte that comes is kept with the speed
// the line stood at when it came.
class PtyMachine {
 public:
  PtyMachine() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = ptsname(master_);
    // Held open here too, so the master never reads as hung up while ser2net
    // has the slave closed between connections.
    hold_ = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (hold_ >= 0 && tcgetattr(hold_, &raw) == 0) {
      cfmakeraw(&raw);  // no echo of what the machine sends, whoever has the line
      tcsetattr(hold_, TCSANOW, &raw);
    }
    reader_ = std::thread([this] { Run(); });
  }
  ~PtyMachine() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (hold_ >= 0) close(hold_);
    if (master_ >= 0) close(master_);
  }
  PtyMachine(const PtyMachine&) = delete;
  PtyMachine& operator=(const PtyMachine&) = delete;

  const std::string& Slave() const { return slave_; }
  std::string Received() {
    std::lock_guard<std::mutex> hold(mutex_);
    return received_;
  }
  // The speed of the line when byte `at` came.
  int RateAt(size_t at) {
    std::lock_guard<std::mutex> hold(mutex_);
    int rate = -1;
    for (const auto& [from, r] : rates_)
      if (from <= at) rate = r;
    return rate;
  }
  int RateNow() { return LineRate(master_); }
  void Send(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
  // Sleeps in short steps until `done(Received())` or `ms` passed.
  template <typename Done>
  bool WaitFor(Done done, int ms = 10000) {
    for (int waited = 0; waited < ms; waited += 10) {
      if (done(Received())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done(Received());
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd pfd{master_, POLLIN, 0};
      if (poll(&pfd, 1, 10) <= 0 || !(pfd.revents & POLLIN)) continue;
      char buf[512];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      // The termios of a pseudo-terminal are its slave's, also read on the master.
      const int rate = LineRate(master_);
      std::lock_guard<std::mutex> hold(mutex_);
      if (rates_.empty() || rates_.back().second != rate) rates_.emplace_back(received_.size(), rate);
      received_.append(buf, static_cast<size_t>(n));
    }
  }

  int master_ = -1, hold_ = -1;
  std::string slave_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string received_;
  std::vector<std::pair<size_t, int>> rates_;  // from which byte on, at which rate
};

}  // namespace ncw::test
