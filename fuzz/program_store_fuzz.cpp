// The readers of program files and of CONTENTS: the same bytes are read as
// both. What is read, written in the store's own form and read again, must
// come back the same.
#include <cmath>
#include <cstdlib>

#include "common/text.h"
#include "fuzz_support.h"
#include "store/program_store.h"

namespace {

using namespace ncw;

// Guards for faults being fixed elsewhere; active only while the known-open
// list names them, and only in the fuzzing build. They walk a record's fields
// the way its reader does.
struct FieldWalk {
  bool unclosedQuote = false;
  std::string_view count;  // the third field's text, without its opening quote
};
FieldWalk WalkFields(std::string_view line) {
  FieldWalk walk;
  size_t pos = 0;
  for (int field = 0; field < 3 && pos <= line.size(); ++field) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    const bool quoted = pos < line.size() && line[pos] == '"';
    if (field == 2) walk.count = line.substr(quoted ? pos + 1 : pos);
    if (quoted) {
      size_t end = line.find('"', pos + 1);
      if (end == std::string_view::npos) {
        walk.unclosedQuote = true;
        return walk;
      }
      pos = line.find(',', end);
    } else {
      pos = line.find(',', pos);
    }
    if (pos == std::string_view::npos) break;
    ++pos;
  }
  return walk;
}
bool LineWithUnclosedQuote(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    if (WalkFields(line).unclosedQuote) return true;
  return false;
}
bool HugeCount(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    if (std::fabs(Val(WalkFields(line).count)) >= 9.2e18) return true;
  return false;
}

void CheckProgram(std::string_view bytes) {
  ProgramText p = ParseProgram(bytes);
  for (const std::string& b : p.blocks) FUZZ_CHECK(b.find_first_of("\r\n\x1a") == std::string::npos);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = fuzz::AsText(data, size);
  std::vector<std::string> lines = SplitLines(bytes);
  for (const std::string& line : lines) FUZZ_CHECK(line.find_first_of("\r\n\x1a") == std::string::npos);
  CheckProgram(bytes);
  if (LineWithUnclosedQuote(lines) && fuzz::KnownOpen("program_store", "contents-unclosed-quote")) return 0;
  if (HugeCount(lines) && fuzz::KnownOpen("program_store", "contents-huge-count")) return 0;
  CheckDirectory(bytes);
  return 0;
}
