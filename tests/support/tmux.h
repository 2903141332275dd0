// End-to-end test harness: runs a command in a detached tmux session of its own
// (80 x 25, its own server) and reads the screen as a person would see it.
#pragma once

#include <string>
#include <vector>

namespace ncw::test {

class TmuxSession {
 public:
  // Starts `command` (run by sh -c in directory `cwd`, with the extra
  // environment "K=V" pairs, which win over the defaults) in a detached
  // session of 80 x 25 with no status line. Inside: TERM=tmux-256color (or
  // screen when that terminfo is missing), LANG=LC_ALL=C.UTF-8. The pane stays
  // after the command ends, so its exit status can be read. The programs'
  // fixed pauses run at NCW_DELAY_SCALE=0.05 unless `env` says otherwise. Throws
  // std::runtime_error when tmux cannot start the session.
  TmuxSession(const std::string& command, const std::string& cwd, std::vector<std::string> env = {});
  // The same in a window of cols x rows.
  TmuxSession(const std::string& command, const std::string& cwd, std::vector<std::string> env, int cols, int rows);
  ~TmuxSession();  // kills the session's server (and so the command)
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // tmux key names, several separated by spaces: "F3", "S-F3", "Enter",
  // "Escape", "M-3", "C-c", "Up", "BSpace".
  void SendKeys(const std::string& tmuxKeyNames);
  // The text as typed (UTF-8). tmux turns an ESC in it into a key of its
  // own: send escape sequences with SendBytes.
  void SendText(const std::string& literal);
  // Exactly these bytes, as a terminal would send them.
  void SendBytes(const std::string& bytes);

  // Appends every byte the program writes to the terminal from now on to the
  // file at `path`, for what the screen capture cannot show.
  void RecordOutput(const std::string& path);

  // Makes the window cols x rows, as a person resizing the terminal would;
  // the program gets SIGWINCH.
  void Resize(int cols, int rows);

  // The 25 screen rows as UTF-8 lines, trailing blanks cut.
  std::string Capture();
  // The same with the SGR escape sequences of colours and attributes.
  std::string CaptureWithAttributes();
  // One row (1-based) of Capture(), trailing blanks cut; "" past the end.
  std::string Row(int row);

  // Polls the screen (sleeping 50 ms between looks) until `text` stands at
  // row/col (1-based; columns count characters, not bytes) or timeoutMs has
  // passed. Returns whether it did.
  bool WaitFor(int row, int col, const std::string& text, int timeoutMs = 10000);
  // The same for `text` anywhere on the screen.
  bool WaitForText(const std::string& text, int timeoutMs = 10000);

  // Waits for the command to end; returns its exit status (128 + the signal
  // number when a signal ended it), or -1 when it is still running after timeoutMs.
  // Once the command has ended, tmux writes a "Pane is dead" line at the
  // bottom, which may scroll the screen up: read the screen before.
  int WaitExit(int timeoutMs = 10000);

  // The process of `command`: the shell running it, which is the program
  // itself when the command starts it with exec ("exec ./kelm"). For CPU
  // readings from /proc/<pid>/stat. -1 if it never started.
  int Pid();

  struct Cursor {
    int row = 0, col = 0;  // 1-based
    bool visible = false;
  };
  Cursor CursorState();

 private:
  std::string Tmux(const std::vector<std::string>& args, int* status = nullptr);
  std::string Format(const std::string& format);

  std::string dir_;  // temporary: the socket, the config, the pid and status records
  std::string socket_;
  int pid_ = 0;
};

// Whether tmux can be run here.
bool TmuxAvailable();

// Splits captured text into lines of code points, for column arithmetic.
std::u32string Utf8ToCodePoints(const std::string& utf8);

}  // namespace ncw::test
