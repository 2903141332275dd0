// A serial peer for end-to-end tests: socat makes a pseudo-terminal whose
// slave side is the program's serial device (a symbolic link in a test
// directory) and runs a shell script on the other side, as the machine.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/rig.h"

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

}  // namespace ncw::test
