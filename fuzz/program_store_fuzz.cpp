// The readers of program files, of CONTENTS and of a kept version: the same
// bytes are read as each. What is read, written in the store's own form and read again, must
// come back the same.
#include <cmath>
#include <cstdlib>

#include "common/text.h"
#include "fuzz_support.h"
#include "store/program_store.h"
#include "store/versions.h"

namespace {

using namespace ncw;

void CheckProgram(std::string_view bytes) {
  ProgramText p = ParseProgram(bytes);
  for (const std::string& b : p.blocks) FUZZ_CHECK(b.find_first_of("\r\n") == std::string::npos);
  // The plain form brings the blocks back too, to the reader that keeps a leading empty block.
  FUZZ_CHECK(ParseProgram(FormatPlainProgram("0001", p.blocks), false).blocks == p.blocks);
  ProgramText again = ParseProgram(FormatProgram(p.header, p.blocks));
  FUZZ_CHECK(again.hadHeader);
  FUZZ_CHECK(again.header == p.header);
  FUZZ_CHECK(again.blocks == p.blocks);
  long count = CharacterCount(p.blocks);
  FUZZ_CHECK(count >= static_cast<long>(p.blocks.size()));
  FUZZ_CHECK(!FeetOfTape(count).empty());
}

void CheckDirectory(std::string_view bytes) {
  for (const DirRecord& r : ParseDirectory(bytes)) {
    std::string line = DirectoryLine(r);
    if (r.number.size() == kNumberLength) FUZZ_CHECK(line.compare(8, r.name.size(), r.name) == 0);
    if (r.number.find('"') != std::string::npos || std::labs(r.count) > 9999999) continue;
    std::vector<DirRecord> again = ParseDirectory(FormatDirRecord(r));
    FUZZ_CHECK(again.size() == 1);
    std::string name = r.name.substr(0, kNameLength);
    for (char& c : name)
      if (c == '"') c = static_cast<char>(kQuoteSubstitute);
    FUZZ_CHECK(again[0].number == r.number);
    FUZZ_CHECK(again[0].name == name);
    FUZZ_CHECK(again[0].count == r.count);
  }
}

// A version read is written in its own form and reads back the same.
void CheckVersion(std::string_view bytes) {
  const std::optional<Version> v = ParseVersion(bytes);
  if (!v) return;
  const std::optional<Version> again = ParseVersion(FormatVersion(*v));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->time == v->time && again->host == v->host && again->program == v->program);
  FUZZ_CHECK(again->port == v->port && again->kind == v->kind);
  FUZZ_CHECK(again->file == v->file);
  FUZZ_CHECK(again->record.has_value() == v->record.has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = fuzz::AsText(data, size);
  std::vector<std::string> lines = SplitLines(bytes);
  // No line holds a line end, and none begins with the end-of-file byte 26
  // (inside a line it is a character).
  for (const std::string& line : lines) {
    FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
    FUZZ_CHECK(line.empty() || line[0] != '\x1a');
  }
  CheckProgram(bytes);
  CheckDirectory(bytes);
  CheckVersion(bytes);
  return 0;
}
