// For the end-to-end tests of ncw serve: the server run on a data directory
// (on a free port of the loopback address), raw HTTP requests to it, and
// Debian's Chromium, headless, driven over the DevTools protocol on a pipe
// (--remote-debugging-pipe: fds 3 and 4, one JSON message per NUL), so that a
// test looks at one page as it changes, runs its script and keeps a
// screenshot of it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "shell.h"
#include "support/rig.h"

namespace ncw::test {

namespace fs = std::filesystem;

inline int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// `ncw -C DIR serve --port 0 ARGS`, its port read from what it prints.
struct NcwServer {
  pid_t pid = -1;
  int port = 0;
  TempDir logs;
  std::string err;  // what it wrote on stderr, read by Stop

  bool Start(const fs::path& dir, const std::vector<std::string>& args = {}) {
    const fs::path out = logs / "out", errFile = logs / "err";
    pid = fork();
    if (pid == 0) {
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(o, 1);
      dup2(e, 2);
      std::vector<std::string> all = {NCW_BIN_DIR "/ncw", "-C", dir.string(), "serve", "--port", "0"};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    for (int64_t end = NowMs() + 10000; NowMs() < end; usleep(20000)) {
      const std::string said = fs::exists(out) ? ReadHostFile(out) : "";
      const size_t at = said.find("http://127.0.0.1:");
      if (at != std::string::npos && said.find('/', at + 17) != std::string::npos) {
        port = std::stoi(said.substr(at + 17));
        return true;
      }
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        break;
      }
    }
    err = fs::exists(errFile) ? ReadHostFile(errFile) : "";
    return false;
  }
  // SIGTERM; the exit status (-1 when it had to be killed).
  int Stop() {
    if (pid < 0) return -1;
    kill(pid, SIGTERM);
    int status = 0;
    for (int64_t end = NowMs() + 10000; NowMs() < end; usleep(20000))
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        err = ReadHostFile(logs / "err");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = -1;
    return -1;
  }
  ~NcwServer() { Stop(); }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

// A connection to the server on the loopback address; -1 when none.
inline int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// What the server answers on `fd` until it closes or `ms` pass.
inline std::string ReadAnswer(int fd, int ms) {
  std::string got;
  char buf[8192];
  for (const int64_t end = NowMs() + ms; NowMs() < end;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(end - NowMs())) <= 0) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
    // One whole answer is enough: the head, and the body Content-Length says.
    const size_t head = got.find("\r\n\r\n");
    const size_t len = got.find("Content-Length: ");
    if (head != std::string::npos && len != std::string::npos && len < head &&
        got.size() >= head + 4 + std::stoul(got.substr(len + 16)))
      break;
  }
  return got;
}

// Sends the bytes as they are; the answer.
inline std::string RawRequest(int port, const std::string& bytes, int ms = 10000) {
  const int fd = Connect(port);
  if (fd < 0) return "";
  std::ignore = write(fd, bytes.data(), bytes.size());  // an answer that does not come says the rest
  std::string got = ReadAnswer(fd, ms);
  close(fd);
  return got;
}

// The status code of an answer (0: none).
inline int StatusOf(const std::string& answer) {
  if (!answer.starts_with("HTTP/1.1 ") || answer.size() < 12) return 0;
  return std::stoi(answer.substr(9, 3));
}

inline std::string Get(int port, const std::string& path, const std::string& headers = "") {
  return RawRequest(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n");
}

inline std::string BodyOf(const std::string& answer) {
  const size_t at = answer.find("\r\n\r\n");
  return at == std::string::npos ? "" : answer.substr(at + 4);
}

// Headless Chromium with one page, over the DevTools protocol.
class Browser {
 public:
  using json = nlohmann::json;

  // False when Chromium cannot be started.
  bool Start(int width = 1280, int height = 900) {
    int toChrome[2], fromChrome[2];
    if (pipe2(toChrome, O_CLOEXEC) != 0 || pipe2(fromChrome, O_CLOEXEC) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      // fd 3 is what Chromium reads, fd 4 what it writes (moved out of the
      // way first: a pipe's end may be fd 3 or 4 already).
      const int reads = fcntl(toChrome[0], F_DUPFD, 10), writes = fcntl(fromChrome[1], F_DUPFD, 10);
      dup2(reads, 3);
      dup2(writes, 4);
      fcntl(3, F_SETFD, 0);
      fcntl(4, F_SETFD, 0);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      std::vector<std::string> all = {"chromium",
                                      "--headless",
                                      "--no-sandbox",  // the tests run as root under CI
                                      "--disable-gpu",
                                      "--disable-dev-shm-usage",
                                      "--no-first-run",
                                      "--hide-scrollbars",
                                      "--remote-debugging-pipe",
                                      "--user-data-dir=" + profile_.path().string(),
                                      "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                                      "about:blank"};
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp("chromium", argv.data());
      _exit(127);
    }
    close(toChrome[0]);
    close(fromChrome[1]);
    out_ = toChrome[1];
    in_ = fromChrome[0];
    const json target = Call("Target.createTarget", {{"url", "about:blank"}}, false);
    if (!target.contains("targetId")) return false;
    const json attached = Call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}}, false);
    if (!attached.contains("sessionId")) return false;
    session_ = attached["sessionId"];
    Call("Page.enable", json::object());
    Call("Emulation.setDeviceMetricsOverride",
         {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", width < 900}});
    return true;
  }

  ~Browser() {
    if (out_ >= 0) close(out_);
    if (in_ >= 0) close(in_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(20000);
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
  }

  void Navigate(const std::string& url) { Call("Page.navigate", {{"url", url}}); }

  // The value of a JavaScript expression in the page (a promise is awaited).
  json Eval(const std::string& expression) {
    const json r =
        Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
    if (!r.contains("result") || !r["result"].contains("value")) return nullptr;
    return r["result"]["value"];
  }

  // Polls the expression until it is true or `ms` pass.
  bool WaitFor(const std::string& expression, int ms) {
    for (const int64_t end = NowMs() + ms; NowMs() < end; usleep(100000))
      if (Eval("!!(" + expression + ")") == true) return true;
    return Eval("!!(" + expression + ")") == true;
  }

  // The page as a PNG file.
  bool Screenshot(const fs::path& file) {
    const json r = Call("Page.captureScreenshot", {{"format", "png"}, {"captureBeyondViewport", false}});
    if (!r.contains("data")) return false;
    TempDir t;
    WriteHostFile(t / "b64", r["data"].get<std::string>());
    fs::create_directories(file.parent_path());
    std::string out;
    return RunShell("base64 -d '" + (t / "b64").string() + "' >'" + file.string() + "'", out) == 0;
  }

 private:
  json Call(const std::string& method, const json& params, bool inSession = true) {
    const int id = ++lastId_;
    json m = {{"id", id}, {"method", method}, {"params", params}};
    if (inSession) m["sessionId"] = session_;
    const std::string text = m.dump() + std::string(1, '\0');
    if (write(out_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return nullptr;
    for (const int64_t end = NowMs() + 30000; NowMs() < end;) {
      size_t nul;
      while ((nul = buffer_.find('\0')) == std::string::npos) {
        pollfd p{in_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(std::max<int64_t>(end - NowMs(), 0))) <= 0) return nullptr;
        char buf[65536];
        const ssize_t n = read(in_, buf, sizeof buf);
        if (n <= 0) return nullptr;
        buffer_.append(buf, static_cast<size_t>(n));
      }
      const json reply = json::parse(buffer_.substr(0, nul), nullptr, false);
      buffer_.erase(0, nul + 1);
      if (reply.is_object() && reply.value("id", 0) == id) return reply.value("result", json());
    }
    return nullptr;
  }

  TempDir profile_;
  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
  int lastId_ = 0;
  std::string session_;
  std::string buffer_;
};

// Where the screenshots of the tests are kept for a person to look at.
inline fs::path ScreenshotPath(const std::string& name) { return fs::path(NCW_BUILD_DIR) / "screenshots" / name; }

}  // namespace ncw::test
