// The DNC host's scanning loop serving what machines send. Input: one byte
// of settings (bit 0 the quoted format, bits 1-2 the ports' data markers, bit
// 3 a second port), then the bytes that come off the line to the port
// controller, all of them there once the host has selected its first port. The host scans them on
// the test clock, with a temporary data disk, until the line has nothing
// more for it. Afterwards every CONTENTS record has a number of four digits,
// its program file reads back to the record's count by either reading rule,
// no program file has any other name, and nothing but a HostFault, which
// the loop's handler takes, was thrown.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dnc/config.h"
#include "dnc/host.h"
#include "dnc/scan.h"
#include "dnc/tables.h"
#include "doubles/fake_devices.h"
#include "doubles/fake_serial.h"
#include "doubles/scripted_keys.h"
#include "doubles/virtual_clock.h"
#include "fuzz_support.h"
#include "platform/dos.h"
#include "store/program_store.h"

namespace {

using namespace ncw;
namespace fs = std::filesystem;

constexpr int kMaxPasses = 400;
// Passes in a row with nothing on the line before the host is taken to be done.
constexpr int kIdlePasses = 20;

// The data disk, made once per process and emptied for every input.
struct Disk {
  fs::path dir;
  Disk() {
    char pattern[] = "/tmp/ncw-fuzz-serve-XXXXXX";
    const char* made = mkdtemp(pattern);
    FUZZ_CHECK(made != nullptr);
    dir = made;
  }
  ~Disk() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void Empty() const {
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
  }
};

const Disk& TheDisk() {
  static const Disk disk;
  return disk;
}

bool FourDigits(std::string_view number) {
  if (number.size() != kNumberLength) return false;
  for (const char c : number)
    if (c < '0' || c > '9') return false;
  return true;
}

std::vector<std::string> Settings(uint8_t b) {
  static const char* const kMarkers[] = {"", "%", "O", ":%"};
  const int ports = b & 8 ? 2 : 1;
  std::vector<std::string> lines = {"COM1:9600", b & 1 ? "P" : "", "ACTIVITY"};
  for (int i = 0; i < ports; ++i)
    for (const char* l : {"9600", "0", "", "", kMarkers[(b >> 1) & 3]}) lines.emplace_back(l);
  return lines;
}

void CheckDisk(const Dos& dos) {
  const ProgramStore store{const_cast<Dos*>(&dos), ""};
  std::vector<DirRecord> records;
  const int err = ReadDirectory(store, records);
  FUZZ_CHECK(err == kOk || err == kFileNotFound);
  for (const DirRecord& r : records) {
    FUZZ_CHECK(FourDigits(r.number));
    for (const bool skipLeadingEmpty : {true, false}) {
      const std::optional<ProgramText> text = ReadProgram(store, r.number, skipLeadingEmpty);
      FUZZ_CHECK(text.has_value());
      FUZZ_CHECK(!text->lineTooLong);
      FUZZ_CHECK(CharacterCount(text->blocks) == r.count);
    }
  }
  for (const auto& e : fs::directory_iterator(TheDisk().dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("PROG", 0) == 0) FUZZ_CHECK(FourDigits(name.substr(4)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Disk& disk = TheDisk();
  disk.Empty();

  VirtualClock clock;
  ScriptedKeys keys(clock);
  RecordingSpeaker speaker(clock);
  Dos dos({{'C', disk.dir}}, 'C');
  FakeSerialPort line(clock);
  Platform p;
  p.clock = &clock;
  p.keys = &keys;
  p.speaker = &speaker;
  p.dos = &dos;
  p.com1 = &line;
  FUZZ_CHECK(line.Open({9600, 'N', 8, 1}) == kOk);
  // The bytes come once the first port is selected: what waits before that is thrown away.
  line.IncomingAt(clock.Millis() + 5, fuzz::AsText(data + 1, size - 1));

  DncHost h;
  h.p = &p;
  h.config = ParseDncData(Settings(data[0]));
  h.tables = BuildHostTables(h.config.quotedFormat);
  h.line = &line;
  ScanState st;
  st.mode = ScanMode::Scanning;
  EnterScanLoop(h, st);

  // ScanLoop's passes, with its handler, until the line is idle.
  int idle = 0;
  for (int pass = 0; pass < kMaxPasses && idle < kIdlePasses; ++pass) {
    try {
      if (ScanPass(h, st) == PassEnd::Exit) break;
    } catch (const HostFault& f) {
      if (FatalError(h, st, f) == FatalOutcome::Stop) break;
    }
    const bool waiting = line.Waiting() > 0 || !h.readAhead.empty();
    idle = waiting ? 0 : idle + 1;
  }
  CheckDisk(dos);
  return 0;
}
