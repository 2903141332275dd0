// Serial peers for the tests of real ports: a socat pseudo-terminal with a
// shell script as the machine, and a peer that takes characters at the line
// rate, as a machine on a real line does; and the punch steps those tests share.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/rig.h"
#include "support/tmux.h"

namespace ncw::test {

inline bool SocatAvailable() { return std::system("command -v socat >/dev/null 2>&1") == 0; }

class SerialPeer {
 public:
  // `script` is the machine: sh reads what the program writes on its standard
  // input and writes what the program reads.
  SerialPeer(const std::filesystem::path& dir, const std::string& script) {
    device_ = dir / "com1";
    const std::filesystem::path peer = dir / "machine.sh";
    WriteHostFile(peer, "#!/bin/sh\n" + script + "\n");
    std::filesystem::permissions(peer, std::filesystem::perms::owner_all);
    const std::string pty = "pty,raw,echo=0,link=" + device_.string();
    const std::string exec = "EXEC:" + peer.string();
    pid_ = fork();
    if (pid_ == 0) {
      execlp("socat", "socat", pty.c_str(), exec.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 100 && !std::filesystem::exists(device_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~SerialPeer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  SerialPeer(const SerialPeer&) = delete;
  SerialPeer& operator=(const SerialPeer&) = delete;

  bool Ready() const { return pid_ > 0 && std::filesystem::exists(device_); }
  std::string Device() const { return device_.string(); }

 private:
  std::filesystem::path device_;
  pid_t pid_ = -1;
};

// Program 0013 of `blocks` feed moves, with its CONTENTS record; returns the file.
inline std::string WriteLongProgram(const TempDir& disk, int blocks) {
  std::string program = "\": 0013 (LONG)\"\r\n";
  for (int i = 1; i <= blocks; ++i) program += "\"N" + std::to_string(i) + " G01 X1.2345 Y2.3456 F200\"\r\n";
  WriteHostFile(disk / "CONTENTS", "\"0013\",\"LONG\"," + std::to_string(blocks * 30) + "\r\n");
  WriteHostFile(disk / "PROG0013", program);
  return program;
}

// A key pressed while the error tone sounds is thrown away: presses one
// until the main menu is back.
inline bool KeyUntilTheMainMenu(TmuxSession& t) {
  for (int tries = 0; tries < 20; ++tries) {
    t.SendKeys("Space");
    if (t.WaitFor(7, 24, "1    GENERATE OR EDIT PROGRAMS", 500)) return true;
  }
  return false;
}

// From kelm's main menu: punch, the tape code, 9600 baud, up to the number entry.
inline void PunchMenusAt9600(TmuxSession& t, const std::string& code) {
  ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
  t.SendKeys("3");
  ASSERT_TRUE(t.WaitFor(4, 30, "TAPE CODES AVAILABLE :")) << t.Capture();
  t.SendKeys(code);
  ASSERT_TRUE(t.WaitFor(3, 30, "BAUD RATES AVAILABLE :")) << t.Capture();
  t.SendKeys("7");
  ASSERT_TRUE(t.WaitForText("ENTER")) << t.Capture();
}

// The far end: reads the master side of a pseudo-terminal at `perSecond`
// bytes a second, and can send bytes back. Its thread may be woken late, so
// what it has received can lag behind the line by up to kPeerLag characters.
constexpr int64_t kPeerLag = 40;

class LinePeer {
 public:
  explicit LinePeer(int perSecond) : perSecond_(perSecond) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = ptsname(master_);
    reader_ = std::thread([this] { Run(); });
  }
  ~LinePeer() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) close(master_);
  }
  const std::string& slave() const { return slave_; }
  int64_t received() const { return received_; }
  // What the program has written so far: received, and what waits in the
  // pseudo-terminal for the peer to take it. It does not depend on how
  // promptly the peer's thread runs.
  int64_t Written() {
    std::lock_guard<std::mutex> hold(reading_);
    int waiting = 0;
    if (ioctl(master_, FIONREAD, &waiting) != 0) waiting = 0;
    return received_ + waiting;
  }
  // The bytes taken so far.
  std::string Received() {
    std::lock_guard<std::mutex> hold(reading_);
    return data_;
  }
  // Waits until what was taken holds `text` `times` times, or `limit` passed.
  bool WaitReceivedText(const std::string& text, int times, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const std::string got = Received();
      int n = 0;
      for (size_t at = got.find(text); at != std::string::npos; at = got.find(text, at + 1)) ++n;
      if (n >= times) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  void Send(char byte) { (void)!write(master_, &byte, 1); }
  // Waits until `n` bytes have come, or `limit` passed.
  bool WaitReceived(int64_t n, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (received_ < n && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return received_ >= n;
  }

 private:
  void Run() {
    // A token for every character time, so the peer takes no more than the
    // line carries; a few are kept across a late wake-up of this thread, so
    // it catches up at once, but not across idle time.
    constexpr double kBurst = 32;
    double tokens = 0;
    auto last = std::chrono::steady_clock::now();
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const auto now = std::chrono::steady_clock::now();
      tokens = std::min(kBurst, tokens + std::chrono::duration<double>(now - last).count() * perSecond_);
      last = now;
      if (tokens < 1) continue;
      pollfd pfd{master_, POLLIN, 0};
      if (poll(&pfd, 1, 0) <= 0) continue;
      char buf[64];
      std::lock_guard<std::mutex> hold(reading_);
      ssize_t n = read(master_, buf, static_cast<size_t>(std::min<double>(tokens, sizeof buf)));
      if (n > 0) {
        data_.append(buf, static_cast<size_t>(n));
        received_ += n;
        tokens -= static_cast<double>(n);
      }
    }
  }

  int perSecond_;
  int master_ = -1;
  std::string slave_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> received_{0};
  std::string data_;
  std::mutex reading_;
};

}  // namespace ncw::test
