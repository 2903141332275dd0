// The PC speaker, the printer (LPT1) and starting another program of the system.
#pragma once

#include "platform/result.h"

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ncw {

class Clock;
class Display;

struct ToneEvent {
  int hz;
  int ms;
  bool operator==(const ToneEvent&) const = default;
};

class Speaker {
 public:
  virtual ~Speaker() = default;
  // Sounds a tone and returns when it has finished.
  virtual void Tone(int hz, int ms) = 0;
};

// Rings the terminal bell and waits the tone's length.
class BellSpeaker : public Speaker {
 public:
  BellSpeaker(Display& display, Clock& clock) : display_(display), clock_(clock) {}
  void Tone(int hz, int ms) override;

 private:
  Display& display_;
  Clock& clock_;
};

class Printer {
 public:
  virtual ~Printer() = default;
  // Sends bytes to the printer; returns 0 or a platform error number.
  virtual Status Write(std::string_view bytes) = 0;
  // Ends a print job (a pipe is closed so the job is printed). Returns 0 or an error.
  virtual Status Close() = 0;
};

// NCW_PRINTER: a file name (appended to) or "|command" (a pipe). A command
// runs under sh with the print job on its standard input; what it writes
// (messages of a spooler such as "request id is ...", or its complaints) is
// appended to the file `messages`, or thrown away when that cannot be opened,
// so it never lands on the program's screen. A command that cannot be started
// or ends with a status other than 0 is a printer error.
class HostPrinter : public Printer {
 public:
  explicit HostPrinter(std::string target, std::string messages = "")
      : target_(std::move(target)), messages_(std::move(messages)) {}
  ~HostPrinter() override;
  Status Write(std::string_view bytes) override;
  Status Close() override;

 private:
  Status StartCommand();  // 0 or an error number

  std::string target_;
  std::string messages_;
  FILE* out_ = nullptr;  // the file
  int pipe_ = -1;        // the command's standard input
  int child_ = -1;       // the command's process
};

// Starts a sibling program in place of the running one.
class Launcher {
 public:
  virtual ~Launcher() = default;
  // Returns only when the program could not be started (false).
  virtual bool Exec(std::string_view program) = 0;
};

// Looks for the executable beside the running one, then on PATH, and execs it.
class ExecLauncher : public Launcher {
 public:
  bool Exec(std::string_view program) override;
  std::function<void()> beforeExec;    // e.g. hand the terminal back
  std::function<void()> afterFailure;  // e.g. take the terminal again
};

}  // namespace ncw
