/*
 * Records tones, printed bytes and program starts in memory, where a test reads them.
 */
#include "doubles/fake_devices.h"

#include "platform/errors.h"

namespace ncw {

void RecordingSpeaker::Tone(int hz, int ms) {
  tones.push_back({hz, ms});
  if (onTone) onTone(tones.back());
  clock_.SleepMs(ms);
}

Status MemoryPrinter::Write(std::string_view bytes) {
  if (failWith) return failWith;
  output.append(bytes);
  return kOk;
}

bool FakeLauncher::Exec(std::string_view program) {
  // Recorded before the match, so a start that throws still counts as an attempt.
  attempts.emplace_back(program);
  for (const auto& name : available)
    if (name == program) throw ProgramReplaced{std::string(program)};
  return false;
}

}  // namespace ncw
