// The machine file reader and the readers' conversions of its items. What is
// read, written back in the file's form and read again must come back the same.
#include <algorithm>
#include <cmath>

#include "fuzz_support.h"
#include "machine/machine_file.h"

namespace {

using namespace ncw;

bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void CheckItem(const std::string& item) {
  FUZZ_CHECK(item.find_first_of("\r\n\x1a") == std::string::npos);
  (void)ItemNumber(item);
  FUZZ_CHECK(!(TravelLimit(item) < 0));
  std::vector<std::string> codes = CodeList(item);
  std::string joined;
  for (size_t i = 0; i < codes.size(); ++i) {
    FUZZ_CHECK(codes[i].size() == 2 || (i + 1 == codes.size() && codes[i].size() == 1));
    joined += codes[i];
  }
  FUZZ_CHECK(joined == item);
  if (AllDigits(item)) {
    // Each listed pair is found; a code is found only when listed as a pair.
    for (const std::string& c : codes)
      if (c.size() == 2) FUZZ_CHECK(InCodeList(item, std::stoi(c)));
    for (int code : {0, 1, 9, 10, 42, 99}) {
      std::string want = code < 10 ? "0" + std::to_string(code) : std::to_string(code);
      FUZZ_CHECK(InCodeList(item, code) == (std::find(codes.begin(), codes.end(), want) != codes.end()));
    }
    FUZZ_CHECK(!InCodeList(item, -1) && !InCodeList(item, 100));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = fuzz::AsText(data, size);
  MachineData machine;
  int lines = ParseMachineFile(bytes, machine);
  FUZZ_CHECK(lines >= 0 && lines <= kMachineItems);
  for (int n = lines + 1; n <= kMachineItems; ++n) FUZZ_CHECK(machine.Item(n).empty());
  for (int n = 1; n <= kMachineItems; ++n) CheckItem(machine.Item(n));
  (void)IsMill(machine);

  std::string text = MachineFileText(machine);
  FUZZ_CHECK(!text.empty() && text.back() == '\x1a');
  MachineData again;
  FUZZ_CHECK(ParseMachineFile(text, again) == kMachineItems);
  FUZZ_CHECK(again == machine);

  // The first line taken as a typed machine name: a plain one makes file
  // names of the two forms that differ only in the fourth character.
  std::string_view name = machine.machineType;
  if (PlainMachineName(name)) {
    std::string current = MachineFileName(name), legacy = LegacyMachineFileName(name);
    FUZZ_CHECK(current.size() == legacy.size() && current.compare(4, std::string::npos, legacy, 4) == 0);
    FUZZ_CHECK(current.find_first_of("?*\\/:") == std::string::npos);
  }
  return 0;
}
