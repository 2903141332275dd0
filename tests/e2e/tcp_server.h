// A device server for the end-to-end tests: socat listening on a loopback
// port, handing what comes on each connection to a socat address.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ncw::test {

// A loopback port nobody listens on (free a moment ago).
inline int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  int port = -1;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&at), len) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len) == 0)
    port = ntohs(at.sin_port);
  if (fd >= 0) close(fd);
  return port;
}

// Whether something listens on the loopback port (from /proc/net/tcp, so no
// connection is spent on finding out).
inline bool Listening(int port) {
  std::ifstream table("/proc/net/tcp");
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, address, remote, state;
    fields >> slot >> address >> remote >> state;
    if (address == local && state == "0A") return true;
  }
  return false;
}

// socat listening on a loopback port as the device server, handing each
// connection to `target` (a socat address).
class DeviceServer {
 public:
  // `oneWay`: only what comes in on the connection goes to `target`.
  DeviceServer(int port, bool everyConnection, const std::string& target, bool oneWay = true) : port_(port) {
    std::vector<std::string> args{"socat"};
    if (oneWay) args.push_back("-u");
    args.push_back("TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr" +
                   (everyConnection ? ",fork" : ""));
    args.push_back(target);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      // Its complaint about a connection gone away is no news here.
      int quiet = open("/dev/null", O_WRONLY);
      if (quiet >= 0) dup2(quiet, STDERR_FILENO);
      execvp("socat", argv.data());
      _exit(127);
    }
    for (int i = 0; i < 100 && !Listening(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~DeviceServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  DeviceServer(const DeviceServer&) = delete;
  DeviceServer& operator=(const DeviceServer&) = delete;
  bool Ready() const { return pid_ > 0 && Listening(port_); }

 private:
  int port_;
  pid_t pid_ = -1;
};

}  // namespace ncw::test
