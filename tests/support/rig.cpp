/*
 * Builds the rig and runs programs on it. The platform holds plain pointers to doubles the rig
 * owns, so both live and end together. A run ends by a return or by one of two exceptions, which
 * Run turns into a value; checks left unrun are reported there, or by the destructor if scripted
 * later. Each tone stores a copy of the screen for later reading.
 */
#include "support/rig.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/shared_disk.h"

namespace ncw::test {

namespace {

// Keeps the own tag up to and including its last dot and puts the other process id behind it, so
// only the id differs.
std::string TagOfPid(pid_t pid) {
  const std::string self = SharedDisk::WriterTag();
  return self.substr(0, self.rfind('.') + 1) + std::to_string(pid);
}

}  // namespace

std::string GoneWriterTag() {
  const pid_t pid = fork();
  // _exit leaves without running the exit handlers or flushing the buffers copied from the parent.
  if (pid == 0) _exit(0);
  int status = 0;
  // Until it is waited for, an ended child still holds its process id and would look alive.
  waitpid(pid, &status, 0);
  return TagOfPid(pid);
}

std::string LiveWriterTag() { return TagOfPid(getppid()); }

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "ncwtest-XXXXXX").string();
  // mkdtemp writes the final name over the X's, so it needs a string it may change.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void WriteHostFile(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as empty; Has tells the two apart.
std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Rig::Rig(bool monochrome) : display(monochrome) {
  drives['C'] = c.path();
  dos = std::make_unique<FaultyDos>(drives, 'C');
  p.display = &display;
  p.keys = &keys;
  p.clock = &clock;
  p.speaker = &speaker;
  p.dos = dos.get();
  p.printer = &printer;
  p.launcher = &launcher;
  speaker.onTone = [this](const ToneEvent&) { atTone.push_back(p.screen); };
}

Rig::~Rig() {
  if (keys.PendingChecks() > reportedChecks)
    ADD_FAILURE() << keys.PendingChecks() - reportedChecks
                  << " scripted check(s) never ran: no session was run after them";
}

// Tones count from 0. A missing one gives a text that shows up in the failed comparison.
std::string Rig::AtTone(size_t tone, int row, int col, int len) const {
  if (tone >= atTone.size()) return "<no tone " + std::to_string(tone) + ">";
  return Cp437ToUtf8(atTone[tone].Text(row, col, len));
}

std::filesystem::path Rig::AddDrive(char letter) {
  extra.push_back(std::make_unique<TempDir>());
  MapDrive(letter, extra.back()->path());
  return extra.back()->path();
}

void Rig::MapDrive(char letter, const std::filesystem::path& dir) {
  drives[letter] = dir;
  char current = dos->CurrentDrive();
  // The drives are handed over at construction, so a new one means a new object. Assigning
  // destroys the old one, with whatever a test had set on it, and p.dos must be pointed at the new
  // one.
  dos = std::make_unique<FaultyDos>(drives, current);
  p.dos = dos.get();
}

namespace {

const char* EndName(Rig::End end) {
  switch (end) {
    case Rig::End::Returned: return "returned";
    case Rig::End::ScriptEnded: return "ran out of script";
    case Rig::End::Replaced: return "started another program";
  }
  return "?";
}

}  // namespace

// Other exceptions pass through to the test.
Rig::End Rig::Run(const std::function<void(Platform&)>& program) {
  End end;
  try {
    program(p);
    end = End::Returned;
  } catch (const ScriptEnded&) {
    end = End::ScriptEnded;
  } catch (const ProgramReplaced& r) {
    replacedBy = r.program;
    end = End::Replaced;
  }
  // A check that never ran asserted nothing: the session left before the
  // screen it was written for.
  if (size_t pending = keys.PendingChecks(); pending > 0)
    ADD_FAILURE() << "the session " << EndName(end) << " with " << pending << " scripted check(s) still pending (and "
                  << keys.Remaining() - pending << " key(s) untyped)";
  // Remembered so that the destructor reports only checks scripted after this run.
  reportedChecks = keys.PendingChecks();
  return end;
}

std::string Rig::At(int row, int col, int len) const { return Cp437ToUtf8(p.screen.Text(row, col, len)); }

// Run does not clear the tones, so the count covers all sessions on this rig.
int Rig::ErrorTones() const {
  int n = 0;
  for (const auto& t : speaker.tones)
    if (t.hz < 200) ++n;
  return n;
}

int Rig::Beeps() const {
  int n = 0;
  for (const auto& t : speaker.tones)
    if (t.hz == 800) ++n;
  return n;
}

}  // namespace ncw::test
