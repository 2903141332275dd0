/*
 * Converts a machine record between numbered text items and a file in which a line's position is
 * its only label, and manages those files through Dos. Parsing and formatting both go through
 * MachineData::Item, so the two field tables and the group array fix the file's order. The
 * conversion helpers work on an item's text and leave it unchanged. A record passes from
 * ReadMachineFile to WriteMachineFile together with its fromLegacy flag, which decides whether the
 * write also removes other files of that name.
 */
#include "machine/machine_file.h"

#include <cmath>
#include <stdexcept>

#include "common/text.h"
#include "platform/errors.h"

namespace ncw {
namespace {

using Field = std::string MachineData::*;

// Items 1-25 and 42-47 by number; 26-41 are the G-code groups.
constexpr Field kLowFields[25] = {
    &MachineData::machineType,      &MachineData::xProgramming,     &MachineData::rapidX,
    &MachineData::rapidY,           &MachineData::rapidZ,           &MachineData::rapidPath,
    &MachineData::accelX,           &MachineData::accelY,           &MachineData::accelZ,
    &MachineData::toolOffsets,      &MachineData::toolCount,        &MachineData::toolChangeTime,
    &MachineData::tCodeMeaning,     &MachineData::illegalAddresses, &MachineData::negativeAddresses,
    &MachineData::decimalAddresses, &MachineData::noPointMeaning,   &MachineData::incrementInch,
    &MachineData::incrementMetric,  &MachineData::limitPlusX,       &MachineData::limitMinusX,
    &MachineData::limitPlusY,       &MachineData::limitMinusY,      &MachineData::limitPlusZ,
    &MachineData::limitMinusZ,
};
constexpr Field kHighFields[6] = {
    &MachineData::powerUpMotion, &MachineData::powerUpDistance, &MachineData::powerUpUnits,
    &MachineData::mCodes,        &MachineData::feedScale,       &MachineData::powerUpFeedMode,
};
constexpr int kFirstGroupItem = 26;
constexpr int kLastGroupItem = 41;
constexpr char kEndOfFile = 26;

bool StartsWithMdf(std::string_view text) { return text.substr(0, 3) == "MDF"; }

// The ? stands for the fourth character, so one pattern covers both "MDF-" and "MDF " names.
std::string MatchPattern(std::string_view machineName) { return "MDF?" + std::string(machineName); }

bool SameNameIgnoringCase(std::string_view a, std::string_view b) { return Upper(a) == Upper(b); }

}  // namespace

std::string& MachineData::Item(int number) {
  if (number >= 1 && number < kFirstGroupItem) return this->*kLowFields[number - 1];
  if (number >= kFirstGroupItem && number <= kLastGroupItem)
    return gCodeGroups[static_cast<size_t>(number - kFirstGroupItem)];
  if (number > kLastGroupItem && number <= kMachineItems) return this->*kHighFields[number - kLastGroupItem - 1];
  throw std::out_of_range("machine data item " + std::to_string(number));
}

// The non-const overload only selects a member, so casting const away modifies nothing.
const std::string& MachineData::Item(int number) const { return const_cast<MachineData*>(this)->Item(number); }

bool IsMill(const MachineData& data) { return ChoiceIs(data.machineType, 1); }

bool ChoiceIs(std::string_view item, int answer) {
  if (answer >= 0 && answer <= 9) return item.size() == 1 && item[0] == '0' + answer;
  return item == std::to_string(answer);
}

double ItemNumber(std::string_view item) { return Val(item); }

// Both bounds are tested before the cast, because converting a double outside int's range is
// undefined. With bounds 0 and 99, "12.7" gives 12 and "150" gives 99.
int ItemWhole(std::string_view item, int low, int high) {
  const double v = Val(item);
  if (!(v > low)) return low;  // NaN too
  if (v >= high) return high;
  return static_cast<int>(v);
}

double TravelLimit(std::string_view item) { return std::fabs(Val(item)); }
// Rounding matters because a decimal fraction times 10000 can land just under the whole number.
// "-12.5" gives 125000.
double TravelTenths(std::string_view item) { return std::nearbyint(TravelLimit(item) * 10000); }

bool HasAddress(std::string_view letters, char letter) {
  return letter != 0 && letters.find(letter) != std::string_view::npos;
}

std::vector<std::string> CodeList(std::string_view item) {
  std::vector<std::string> codes;
  for (size_t i = 0; i < item.size(); i += 2) codes.emplace_back(item.substr(i, 2));
  return codes;
}

bool InCodeList(std::string_view item, int code) {
  if (code < 0 || code > 99) return false;
  std::string want = PadLeft(std::to_string(code), 2);
  // Comparing whole pairs avoids a match across a pair boundary: "0428" holds 04 and 28, not 42. A
  // lone last digit never matches, since the code sought has two characters.
  for (const auto& c : CodeList(item))
    if (c == want) return true;
  return false;
}

std::string MachineFileName(std::string_view machineName) { return "MDF-" + std::string(machineName); }

std::string LegacyMachineFileName(std::string_view machineName) { return "MDF " + std::string(machineName); }

bool PlainMachineName(std::string_view machineName) {
  // Where char is signed, unsigned char keeps bytes above 127 from turning negative and failing
  // the < 32 test. An empty name passes.
  for (unsigned char c : machineName)
    if (c < 32 || c == 127 || c == '?' || c == '*' || c == '\\' || c == '/' || c == ':') return false;
  return true;
}

std::string MachineFileText(const MachineData& data) {
  std::string text;
  // Empty items still get a line, or later ones would move to a lower number when read back.
  for (int n = 1; n <= kMachineItems; ++n) {
    text += data.Item(n);
    text += "\r\n";
  }
  text += kEndOfFile;
  return text;
}

int ParseMachineFile(std::string_view bytes, MachineData& data) {
  data.Clear();
  size_t end = bytes.find(kEndOfFile);
  if (end != std::string_view::npos) bytes = bytes.substr(0, end);
  int lines = 0;
  size_t pos = 0;
  while (lines < kMachineItems && pos < bytes.size()) {
    // A line ends at CR LF, or at a lone CR or LF.
    size_t eol = bytes.find_first_of("\r\n", pos);
    std::string_view line = bytes.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
    data.Item(++lines) = std::string(line);
    if (eol == std::string_view::npos) break;
    pos = eol + 1;
    // Without this step the LF of a CR LF would count as an empty line and push the following
    // items to higher numbers.
    if (bytes[eol] == '\r' && pos < bytes.size() && bytes[pos] == '\n') ++pos;
  }
  return lines;
}

std::vector<std::string> ListMachineFiles(Dos& dos) {
  std::vector<std::string> names;
  if (dos.List("MDF?????", names) != kOk) names.clear();
  return names;
}

MachineData ReadMachineFile(Dos& dos, std::string_view machineName, bool* fromLegacy) {
  MachineData data;
  if (fromLegacy) *fromLegacy = false;
  if (!PlainMachineName(machineName)) return data;
  std::string name = MachineFileName(machineName);
  bool legacy = false;
  if (!dos.Exists(name)) {
    name = LegacyMachineFileName(machineName);
    if (!dos.Exists(name)) return data;
    legacy = true;
  }
  std::string bytes;
  if (dos.ReadFile(name, bytes) != kOk) return data;
  ParseMachineFile(bytes, data);
  // Reached only after a successful read, so a failed one leaves the flag false.
  if (fromLegacy) *fromLegacy = legacy;
  return data;
}

Status WriteMachineFile(Dos& dos, std::string_view machineName, const MachineData& data, bool fromLegacy) {
  if (!PlainMachineName(machineName)) return kBadFileName;
  std::string name = MachineFileName(machineName);
  if (int err = dos.WriteFileAtomic(name, MachineFileText(data))) return err;
  if (!fromLegacy) return kOk;
  // The new file stands; now the record's older-form files go. They are removed
  // only after the write so that a failed write loses nothing on the disk.
  std::vector<std::string> others;
  // An error from here on is returned although the new file is already stored.
  if (int err = dos.List(MatchPattern(machineName), others)) return err;
  for (const auto& other : others) {
    // The pattern also matches the file just written; ignoring case spares it even if the listing
    // spells it differently.
    if (SameNameIgnoringCase(other, name)) continue;
    Status err = dos.Delete(other).status;
    if (err != kOk && err != kFileNotFound) return err;
  }
  return kOk;
}

Status EraseMachineFile(Dos& dos, std::string_view machineName) {
  // A wildcard in the name would widen the pattern to other machines' files, so such a name counts
  // as matching nothing.
  if (!PlainMachineName(machineName)) return kFileNotFound;
  return dos.Delete(MatchPattern(machineName)).status;
}

Status OpenMachineFileForCheck(Dos& dos, std::string_view text, MachineData& data) {
  data.Clear();
  std::string name = StartsWithMdf(text) ? std::string(text) : MatchPattern(text);
  std::string bytes;
  int err = dos.ReadFile(name, bytes);
  if (err != kOk) return err == kPathNotFound || err == kBadFileName ? kFileNotFound : err;
  // Unlike ReadMachineFile, this refuses a short file, and clears the items already read so that
  // no partial record reaches the caller.
  if (ParseMachineFile(bytes, data) < kMachineItems) {
    data.Clear();
    return kFileNotFound;
  }
  return kOk;
}

}  // namespace ncw
