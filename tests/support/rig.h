// A test rig: the platform built from test doubles, on a temporary data drive.
// Session tests script keys, run a program's real code, and read the headless
// screen at its rows and columns.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "doubles/fake_devices.h"
#include "doubles/faulty_dos.h"
#include "doubles/scripted_keys.h"
#include "doubles/virtual_clock.h"
#include "platform/platform.h"

namespace ncw::test {

// A fresh temporary directory, removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void WriteHostFile(const std::filesystem::path& path, std::string_view bytes);

// Writer tags (SharedDisk::WriterTag) of other programs on this host: one whose
// process has ended, and one with the process id of a process that runs (this
// test's parent), as a writer that died leaves once its id is given again.
std::string GoneWriterTag();
std::string LiveWriterTag();
std::string ReadHostFile(const std::filesystem::path& path);

struct Rig {
  // Drive C: is a temporary directory and current; more drives with AddDrive.
  explicit Rig(bool monochrome = false);
  // Fails the test when checks were scripted after the last run and never ran.
  ~Rig();

  TempDir c;
  VirtualClock clock;
  HeadlessDisplay display;
  ScriptedKeys keys{clock};
  RecordingSpeaker speaker{clock};
  MemoryPrinter printer;
  FakeLauncher launcher;
  std::unique_ptr<FaultyDos> dos;
  Platform p;
  std::map<char, std::filesystem::path> drives;
  std::vector<std::unique_ptr<TempDir>> extra;
  size_t reportedChecks = 0;  // pending checks already reported by Run

  // Maps another drive letter to a new temporary directory (or to `dir`).
  std::filesystem::path AddDrive(char letter);
  void MapDrive(char letter, const std::filesystem::path& dir);

  // Writes a file on drive C's directory.
  void File(const std::string& name, std::string_view bytes) { WriteHostFile(c / name, bytes); }
  std::string Read(const std::string& name) const { return ReadHostFile(c.path() / name); }
  bool Has(const std::string& name) const { return std::filesystem::exists(c.path() / name); }

  // Runs a program until it returns, the script runs out, or it starts another
  // program. Returns how it ended.
  enum class End { Returned, ScriptEnded, Replaced };
  // A scripted check still pending when the program ends fails the test.
  End Run(const std::function<void(Platform&)>& program);
  std::string replacedBy;  // the program started in place of this one

  // Screen reading, 1-based rows and columns; text as UTF-8.
  std::string At(int row, int col, int len) const;
  std::string Row(int row) const { return p.screen.Utf8Row(row); }
  std::string Dump() const { return p.screen.Dump(); }
  uint8_t AttrAt(int row, int col) const { return p.screen.At(row, col).attr; }

  // The screen as it was when each tone sounded: error messages are followed
  // by the attention tone, so this is how a test sees a message that is shown
  // only during a pause.
  std::vector<Screen> atTone;
  std::string AtTone(size_t tone, int row, int col, int len) const;

  // Tones heard so far.
  int ErrorTones() const;  // the low attention tone
  int Beeps() const;       // the 800 Hz beep
};

}  // namespace ncw::test
