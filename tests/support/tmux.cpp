/*
 * Runs a command inside a private tmux server and reads back what its screen shows. Each session
 * owns a temporary directory with the server's socket, its config and two small record files. The
 * constructor writes the config and starts the server, and every later call is a short-lived tmux
 * client on the same socket, spawned through Run. The pane's shells write the pid and exit status
 * into the record files, which Pid and WaitExit poll, while the screen waits poll fresh captures.
 * The destructor stops the server before it removes the directory.
 */
#include "support/tmux.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace ncw::test {
namespace {

namespace fs = std::filesystem;

// One fixed name is enough, because each session has a server of its own and names cannot collide.
constexpr const char* kSession = "ncw";
constexpr int kPollMs = 50;

// Runs argv with the tmux environment; returns stdout, the exit status and stderr.
std::string Run(const std::vector<std::string>& argv, int* status, std::string* err) {
  // The children see a UTF-8 locale and no enclosing tmux.
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    // The inherited locale entries must go, not just be followed by new ones: with LANG in the
    // list twice, which one a program sees is not settled.
    if (kv.starts_with("TMUX=") || kv.starts_with("TMUX_PANE=") || kv.starts_with("LANG=") || kv.starts_with("LC_ALL="))
      continue;
    envStore.emplace_back(kv);
  }
  envStore.emplace_back("LANG=C.UTF-8");
  envStore.emplace_back("LC_ALL=C.UTF-8");
  std::vector<char*> envp;
  // The pointers refer into envStore, so they are taken only once it is complete; a later append
  // could move the strings.
  for (std::string& s : envStore) envp.push_back(s.data());
  envp.push_back(nullptr);
  // posix_spawnp wants writable char pointers, hence the copy of the const argv.
  std::vector<std::string> args = argv;
  std::vector<char*> cargv;
  for (std::string& s : args) cargv.push_back(s.data());
  cargv.push_back(nullptr);

  int out[2], errp[2];
  // Close-on-exec keeps the child from inheriting the original pipe ends. The copies that dup2
  // makes at 1 and 2 do not carry the flag and stay open across exec.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(errp, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, errp[1], 2);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, cargv[0], &fa, nullptr, cargv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent's write ends must be closed before the loop reads, or the pipes would never report
  // end of file and the poll would wait forever.
  close(out[1]);
  close(errp[1]);
  std::string text, errText;
  if (rc == 0) {
    // Both pipes are read together so neither can fill up and stall the child.
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {errp[0], POLLIN, 0}};
    int open = 2;
    char buf[4096];
    while (open > 0) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int i = 0; i < 2; ++i) {
        // A hangup counts as readable, since a pipe whose writer has gone may report only that;
        // the read then returns 0 and ends the entry.
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
          (i == 0 ? text : errText).append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          // poll skips a negative descriptor, so a finished pipe is neither read nor counted down
          // twice. The real descriptor is still in out or errp for the close below.
          fds[i].fd = -1;
          --open;
        }
      }
    }
  }
  close(out[0]);
  close(errp[0]);
  int st = -1;
  if (rc == 0) {
    int ws = 0;
    while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    // Follows the shell's convention: exit 3 gives 3, death by signal 9 gives 137. A program that
    // could not be spawned keeps -1.
    st = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + (WIFSIGNALED(ws) ? WTERMSIG(ws) : 0);
  } else {
    // posix_spawnp returns the error number itself, so the text comes from rc and not from errno.
    errText = std::string("cannot run ") + argv[0] + ": " + std::strerror(rc);
  }
  if (status) *status = st;
  if (err) *err = errText;
  return text;
}

// A terminfo database files an entry under its first character or under that character's hex code,
// so "tmux-256color" is looked for as t/tmux-256color and 74/tmux-256color. The name must not be
// empty. The error_code overload makes an unreadable directory count as a miss instead of
// throwing.
bool TerminfoExists(const std::string& name) {
  std::vector<std::string> dirs;
  if (const char* t = std::getenv("TERMINFO")) dirs.emplace_back(t);
  if (const char* h = std::getenv("HOME")) dirs.push_back(std::string(h) + "/.terminfo");
  for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"})
    dirs.emplace_back(d);
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name[0]));
  std::error_code ec;
  for (const std::string& d : dirs) {
    if (fs::exists(fs::path(d) / std::string(1, name[0]) / name, ec) || fs::exists(fs::path(d) / hex / name, ec))
      return true;
  }
  return false;
}

// Single quotes for a shell word inside the config file's double-quoted string.
std::string ShellQuote(const std::string& s) {
  // A quote inside the text closes the word, adds an escaped quote and opens the word again: it's
  // becomes 'it'\''s'.
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The newline ends a line and does not start one, so "a\n\nb\n" gives three lines, the middle one
// empty.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void Sleep() { std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs)); }

// The number in a small file; nothing when the file is not there.
std::optional<int> ReadNumber(const std::string& path) {
  std::ifstream in(path);
  int n = 0;
  // A file without a number also gives nothing. The pane's shells write to a .new file and rename
  // it, so a half-written number is not seen here.
  if (in >> n) return n;
  return std::nullopt;
}

}  // namespace

// The lead byte gives the length and each following byte adds six bits: E2 82 AC starts as 2,
// becomes 0x82, then 0x20AC. A byte that cannot lead a sequence passes through as one code point
// of its own value.
std::u32string Utf8ToCodePoints(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    char32_t cp = len == 1 ? b : b & (0x7F >> len);
    int k = 1;
    for (; k < len && i + k < s.size(); ++k) {
      unsigned char c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) break;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (k < len) {
      cp = 0xFFFD;  // broken sequence
      // Only the bytes that did fit are skipped, so the one that broke the sequence is decoded
      // afresh: E2 41 gives U+FFFD and then 'A'.
      len = k;
    }
    out.push_back(cp);
    i += static_cast<size_t>(len);
  }
  return out;
}

bool TmuxAvailable() {
  // The static makes the probe run once per process; a tmux that cannot be spawned leaves -1 and
  // so counts as missing.
  static const bool available = [] {
    int status = -1;
    Run({"tmux", "-V"}, &status, nullptr);
    return status == 0;
  }();
  return available;
}

TmuxSession::TmuxSession(const std::string& command, const std::string& cwd, std::vector<std::string> env)
    : TmuxSession(command, cwd, std::move(env), 80, 25) {}

TmuxSession::TmuxSession(const std::string& command, const std::string& cwd, std::vector<std::string> env, int cols,
                         int rows) {
  std::string tmpl = (fs::temp_directory_path() / "ncw-tmux-XXXXXX").string();
  // mkdtemp replaces the X's in place, so tmpl holds the real path afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a directory for tmux");
  dir_ = tmpl;
  socket_ = dir_ + "/sock";
  const std::string config = dir_ + "/tmux.conf";
  {
    // The enclosing braces close the stream, so the config is fully on disk before tmux reads it.
    std::ofstream conf(config);
    conf << "set -g default-terminal \"" << (TerminfoExists("tmux-256color") ? "tmux-256color" : "screen") << "\"\n"
         << "set -g status off\n"
         << "set -g remain-on-exit on\n"
         << "set -g default-size 80x25\n"
         << "set -g history-limit 100\n"
         << "set -s escape-time 0\n"
         // Should this test process die without running the destructor, the
         // server follows it within a second.
         << "run-shell -b \"while kill -0 " << getpid() << " 2>/dev/null; do sleep 1; done; tmux -S "
         << ShellQuote(socket_) << " kill-server; rm -rf " << ShellQuote(dir_) << "\"\n";
  }
  // The pane runs a shell that records the exit status in the session's
  // directory (tmux can miss it when the program's end races its polling);
  // the command's own shell records its pid, so the pid is the program's when
  // the command execs it.
  const std::string outer =
      "sh -c 'echo $$ >\"$NCW_TMUX_DIR/pid.new\"; mv \"$NCW_TMUX_DIR/pid.new\" \"$NCW_TMUX_DIR/pid\";"
      " c=$NCW_TMUX_CMD; unset NCW_TMUX_CMD NCW_TMUX_DIR; exec sh -c \"$c\"'\n"
      "echo $? >\"$NCW_TMUX_DIR/status.new\"; mv \"$NCW_TMUX_DIR/status.new\" \"$NCW_TMUX_DIR/status\"\n";
  std::vector<std::string> args = {"tmux", "-S", socket_, "-f", config, "new-session", "-d", "-s", kSession, "-x",
                                   std::to_string(cols), "-y", std::to_string(rows), "-c", cwd, "--", "env",
                                   "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                   // The programs' own fixed pauses shortened; a test of them
                                   // passes NCW_DELAY_SCALE=1.
                                   "NCW_DELAY_SCALE=0.05"};
  // env lets the later of two equal names win, so the caller's pairs follow the defaults and the
  // harness's own two variables follow the caller's.
  for (std::string& kv : env) args.push_back(std::move(kv));
  args.push_back("NCW_TMUX_DIR=" + dir_);
  // Handed over in a variable, the command needs no quoting inside the outer script.
  args.push_back("NCW_TMUX_CMD=" + command);
  args.insert(args.end(), {"sh", "-c", outer});
  int status = -1;
  std::string err;
  Run(args, &status, &err);
  if (status != 0) {
    // The destructor does not run for a constructor that throws, so its cleanup is repeated here.
    Tmux({"kill-server"});
    std::error_code ec;
    fs::remove_all(dir_, ec);
    throw std::runtime_error("tmux new-session failed: " + err);
  }
}

TmuxSession::~TmuxSession() {
  Tmux({"kill-server"});
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

// Error output is dropped, so a caller that must tell a failed call from an empty answer has to
// pass status.
std::string TmuxSession::Tmux(const std::vector<std::string>& args, int* status) {
  std::vector<std::string> argv = {"tmux", "-S", socket_};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, status, nullptr);
}

std::string TmuxSession::Format(const std::string& format) {
  std::string out = Tmux({"display-message", "-p", "-t", kSession, format});
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

void TmuxSession::SendKeys(const std::string& tmuxKeyNames) {
  std::vector<std::string> args = {"send-keys", "-t", kSession};
  std::istringstream in(tmuxKeyNames);
  for (std::string name; in >> name;) args.push_back(name);
  Tmux(args);
}

// With -l tmux does not look up key names, so "Enter" types five letters; the -- lets the text
// begin with a dash.
void TmuxSession::SendText(const std::string& literal) { Tmux({"send-keys", "-t", kSession, "-l", "--", literal}); }

void TmuxSession::SendBytes(const std::string& bytes) {
  std::vector<std::string> args = {"send-keys", "-t", kSession, "-H"};
  char hex[3];
  // Taking each byte as unsigned keeps it to two digits: 0xE9 gives "e9" and not a sign-extended
  // value.
  for (unsigned char b : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    args.emplace_back(hex);
  }
  if (!bytes.empty()) Tmux(args);
}

void TmuxSession::RecordOutput(const std::string& path) {
  // tmux hands this string to a shell, so the path is quoted.
  Tmux({"pipe-pane", "-O", "-t", kSession, "cat >> " + ShellQuote(path)});
}

void TmuxSession::Resize(int cols, int rows) {
  Tmux({"resize-window", "-t", kSession, "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

std::string TmuxSession::Capture() { return Tmux({"capture-pane", "-p", "-t", kSession}); }

std::string TmuxSession::CaptureWithAttributes() { return Tmux({"capture-pane", "-p", "-e", "-t", kSession}); }

std::string TmuxSession::Row(int row) {
  std::vector<std::string> lines = Lines(Capture());
  if (row < 1 || row > static_cast<int>(lines.size())) return "";
  std::string line = lines[row - 1];
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

bool TmuxSession::WaitFor(int row, int col, const std::string& text, int timeoutMs) {
  // Compared as code points, because a two-byte character earlier in the row would shift every
  // later column in a byte comparison.
  const std::u32string want = Utf8ToCodePoints(text);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::vector<std::string> lines = Lines(Capture());
    if (row >= 1 && row <= static_cast<int>(lines.size()) && col >= 1) {
      std::u32string line = Utf8ToCodePoints(lines[row - 1]);
      // Cut trailing blanks stand for spaces up to the screen's edge.
      if (line.size() < 80) line.resize(80, U' ');
      // The length is tested first, as compare throws for a start past the end. In a row of 80,
      // two characters at column 79 just fit (78 + 2); three do not.
      if (line.size() >= col - 1 + want.size() && line.compare(col - 1, want.size(), want) == 0) return true;
    }
    // The deadline is checked after the look, so a timeout of 0 still examines the screen once.
    if (std::chrono::steady_clock::now() >= end) return false;
    Sleep();
  }
}

bool TmuxSession::WaitForText(const std::string& text, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Rows are searched one by one, so text that wraps onto the next row is not found.
    for (const std::string& line : Lines(Capture()))
      if (line.find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    Sleep();
  }
}

int TmuxSession::WaitExit(int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (std::optional<int> status = ReadNumber(dir_ + "/status")) return *status;
    // When the recording shell was killed before it could write, tmux's own
    // record of the pane (known once tmux has reaped it).
    std::istringstream in(Format("#{pane_dead}:#{pane_dead_status}:#{pane_dead_signal}"));
    std::string dead, status, sig;
    std::getline(in, dead, ':');
    std::getline(in, status, ':');
    std::getline(in, sig);
    // A dead pane with neither status nor signal is not settled yet, and the polling goes on.
    if (dead == "1" && (!status.empty() || !sig.empty())) {
      // The file may have appeared between the first look and tmux's answer, and it takes
      // precedence.
      if (std::optional<int> recorded = ReadNumber(dir_ + "/status")) return *recorded;
      // "1:3:" gives 3 and "1::9" gives 137.
      return !sig.empty() && sig != "0" ? 128 + std::atoi(sig.c_str()) : std::atoi(status.c_str());
    }
    if (std::chrono::steady_clock::now() >= end) return -1;
    Sleep();
  }
}

int TmuxSession::Pid() {
  if (pid_ > 0) return pid_;
  // Written by the program's shell as it starts.
  for (int i = 0; i < 100; ++i) {
    // Up to 100 looks 50 ms apart, about five seconds; a pid once found is kept for later calls.
    if (std::optional<int> pid = ReadNumber(dir_ + "/pid")) return pid_ = *pid;
    Sleep();
  }
  return -1;
}

TmuxSession::Cursor TmuxSession::CursorState() {
  std::istringstream in(Format("#{cursor_x} #{cursor_y} #{cursor_flag}"));
  int x = -1, y = -1, flag = 0;
  in >> x >> y >> flag;
  // tmux counts from 0, so its 0,0 becomes row 1, column 1. An empty answer leaves both at -1 and
  // gives row 0, column 0, which no real cursor has.
  return {y + 1, x + 1, flag == 1};
}

}  // namespace ncw::test
