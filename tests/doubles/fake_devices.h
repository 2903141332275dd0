// Test doubles of the speaker, the printer and program start.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/devices.h"
#include "platform/result.h"

namespace ncw {

// Records tones (tests) and lets virtual time pass for their length.
class RecordingSpeaker : public Speaker {
 public:
  explicit RecordingSpeaker(Clock& clock) : clock_(clock) {}
  void Tone(int hz, int ms) override;
  std::vector<ToneEvent> tones;
  std::function<void(const ToneEvent&)> onTone;  // called as each tone starts

 private:
  Clock& clock_;
};

// Collects printed bytes; a test can make it fail.
class MemoryPrinter : public Printer {
 public:
  Status Write(std::string_view bytes) override;
  Status Close() override {
    ++closes;
    return 0;
  }
  std::string output;
  int failWith = 0;  // error number returned by every Write while non-zero
  int closes = 0;
};

// Thrown by the test launcher when a start succeeds: the session ends there.
struct ProgramReplaced {
  std::string program;
};

class FakeLauncher : public Launcher {
 public:
  bool Exec(std::string_view program) override;
  std::vector<std::string> attempts;
  std::vector<std::string> available;  // names that start successfully
};

}  // namespace ncw
