// The block tokenizer and the rules against a machine description that the
// input supplies as well. Input: the text of a machine file up to its
// end-of-file byte 26, then one byte whose low bit picks a plot run, then
// the blocks, one a line.
#include <algorithm>
#include <cmath>

#include "checker/checker.h"
#include "common/text.h"
#include "fuzz_support.h"

namespace {

using namespace ncw;

bool AddressChar(char c) { return c == '/' || c == ':' || (c >= 'A' && c <= 'Z'); }
bool DataChar(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-'; }

void CheckWords(const BlockWords& words) {
  FUZZ_CHECK(words.words.size() <= static_cast<size_t>(kMaxWords));
  for (const std::string_view w : words.words) {
    FUZZ_CHECK(!w.empty() && AddressChar(w[0]));
    for (size_t i = 1; i < w.size(); ++i) FUZZ_CHECK(DataChar(w[i]));
    // A second sign is dropped.
    size_t minus = w.find('-');
    FUZZ_CHECK(minus == std::string::npos || w.find('-', minus + 1) == std::string::npos);
  }
  for (const std::string_view g : words.gCodes) FUZZ_CHECK(g.size() >= 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::AsText(data, size);
  size_t eof = input.find('\x1a');
  std::string_view machineText = input.substr(0, eof);
  std::string_view rest = eof == std::string_view::npos ? std::string_view{} : input.substr(eof + 1);

  MachineData machine;
  ParseMachineFile(machineText, machine);
  CheckContext ctx;
  ctx.machine = &machine;
  ctx.machineFileName = "MDF-FUZZ";
  if (!rest.empty()) {
    ctx.mode = (rest[0] & 1) ? RunMode::Plot : RunMode::Check;
    rest.remove_prefix(1);
  }
  PowerUp(ctx);

  for (std::string_view block : fuzz::SplitAt(rest, '\n')) {
    BlockWords words;
    FaultMarks marks;
    BlockVerdict verdict = TestBlock(ctx, block, words, marks);
    CheckWords(words);
    if (verdict == BlockVerdict::NoWords) {
      FUZZ_CHECK(words.words.empty());
      FUZZ_CHECK(!marks.Any());
    } else {
      FUZZ_CHECK(!words.words.empty());
      FUZZ_CHECK((verdict == BlockVerdict::Faulty) == marks.Any());
    }
    if (ctx.mode == RunMode::Plot) {
      // A plot run passes stray characters and bare addresses silently.
      FUZZ_CHECK(!marks.Has(Fault::NoData) && !marks.Has(Fault::InvalidCharacter));
    }
    for (int slot = 1; slot <= 15; ++slot) {
      std::string message = FaultMessage(slot, ctx, marks);
      (void)message;
    }
    for (char axis : std::string_view("XYZUWIJKR")) {
      const std::string_view value = words.Value(axis);
      if (!value.empty()) (void)WordToIncrements(value, ctx.modal.Metric(), machine);
    }
  }
  return 0;
}
