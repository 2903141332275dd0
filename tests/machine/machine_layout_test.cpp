// Every one of the 47 lines of a machine data file lands in its named field,
// and the sample disk's machine files read with every item in its form.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "machine/machine_file.h"
#include "platform/errors.h"
#include "support/rig.h"

namespace ncw {
namespace {

// The form an item must have, as InForm checks it: one digit from 1 up to the line's highest
// answer, an unsigned decimal number, distinct capital letters, or digits in pairs.
enum class Kind { Choice, Number, Letters, Codes };

// One line of the file: its field, named independently of MachineData::Item,
// its kind and, for a choice, the highest answer.
struct Line {
  // Counted from 1, as in the file, so the row for line n stands at kLines[n - 1].
  int number;
  std::string MachineData::*field;  // null for a G-code group
  int group;                        // 0-15 for lines 26-41
  Kind kind;
  int maxChoice = 0;
};

using M = MachineData;
// Never a valid index: FieldOf would turn it into a huge size_t, so a row with this group must
// have a non-null field.
constexpr int kNoGroup = -1;

const Line kLines[] = {
    {1, &M::machineType, kNoGroup, Kind::Choice, 4},
    {2, &M::xProgramming, kNoGroup, Kind::Choice, 2},
    {3, &M::rapidX, kNoGroup, Kind::Number},
    {4, &M::rapidY, kNoGroup, Kind::Number},
    {5, &M::rapidZ, kNoGroup, Kind::Number},
    {6, &M::rapidPath, kNoGroup, Kind::Choice, 2},
    {7, &M::accelX, kNoGroup, Kind::Number},
    {8, &M::accelY, kNoGroup, Kind::Number},
    {9, &M::accelZ, kNoGroup, Kind::Number},
    {10, &M::toolOffsets, kNoGroup, Kind::Number},
    {11, &M::toolCount, kNoGroup, Kind::Number},
    {12, &M::toolChangeTime, kNoGroup, Kind::Number},
    {13, &M::tCodeMeaning, kNoGroup, Kind::Choice, 3},
    {14, &M::illegalAddresses, kNoGroup, Kind::Letters},
    {15, &M::negativeAddresses, kNoGroup, Kind::Letters},
    {16, &M::decimalAddresses, kNoGroup, Kind::Letters},
    {17, &M::noPointMeaning, kNoGroup, Kind::Choice, 3},
    {18, &M::incrementInch, kNoGroup, Kind::Choice, 3},
    {19, &M::incrementMetric, kNoGroup, Kind::Choice, 3},
    {20, &M::limitPlusX, kNoGroup, Kind::Number},
    {21, &M::limitMinusX, kNoGroup, Kind::Number},
    {22, &M::limitPlusY, kNoGroup, Kind::Number},
    {23, &M::limitMinusY, kNoGroup, Kind::Number},
    {24, &M::limitPlusZ, kNoGroup, Kind::Number},
    {25, &M::limitMinusZ, kNoGroup, Kind::Number},
    {26, nullptr, 0, Kind::Codes},
    {27, nullptr, 1, Kind::Codes},
    {28, nullptr, 2, Kind::Codes},
    {29, nullptr, 3, Kind::Codes},
    {30, nullptr, 4, Kind::Codes},
    {31, nullptr, 5, Kind::Codes},
    {32, nullptr, 6, Kind::Codes},
    {33, nullptr, 7, Kind::Codes},
    {34, nullptr, 8, Kind::Codes},
    {35, nullptr, 9, Kind::Codes},
    {36, nullptr, 10, Kind::Codes},
    {37, nullptr, 11, Kind::Codes},
    {38, nullptr, 12, Kind::Codes},
    {39, nullptr, 13, Kind::Codes},
    {40, nullptr, 14, Kind::Codes},
    {41, nullptr, 15, Kind::Codes},
    {42, &M::powerUpMotion, kNoGroup, Kind::Choice, 2},
    {43, &M::powerUpDistance, kNoGroup, Kind::Choice, 2},
    {44, &M::powerUpUnits, kNoGroup, Kind::Choice, 3},
    {45, &M::mCodes, kNoGroup, Kind::Codes},
    {46, &M::feedScale, kNoGroup, Kind::Choice, 4},
    {47, &M::powerUpFeedMode, kNoGroup, Kind::Choice, 2},
};
// Catches a row left out or added, but not two rows swapped or one repeated; the layout test finds
// those by comparing fields.
static_assert(std::size(kLines) == kMachineItems);

// Reaches the value through the table alone, without MachineData::Item, so that the tests can hold
// Item and the parser against an independent mapping. The reference points into the record and
// lasts only as long as it does.
const std::string& FieldOf(const MachineData& d, const Line& line) {
  return line.field ? d.*line.field : d.gCodeGroups[static_cast<size_t>(line.group)];
}

// A value that only line `n` holds, in the characters a file may contain.
std::string Marker(int n) { return "L" + std::to_string(n) + "." + std::string(1, static_cast<char>('A' + n % 26)); }

// Serves both as parser input and as the expected output of the writer, so it has to match the
// file format to the byte: CR LF after every line, the last included, then the end byte 0x1A.
std::string MarkedFile() {
  std::string text;
  for (int n = 1; n <= kMachineItems; ++n) text += Marker(n) + "\r\n";
  return text + "\x1a";
}

TEST(MachineLayout, EveryLineLandsInItsNamedFieldAndIsWrittenBackInPlace) {
  MachineData d;
  ASSERT_EQ(ParseMachineFile(MarkedFile(), d), kMachineItems);
  for (const auto& line : kLines) {
    EXPECT_EQ(FieldOf(d, line), Marker(line.number)) << "line " << line.number;
    // Compares addresses, not values: Item must return the very member the table names, not a copy
    // or another field with equal text.
    EXPECT_EQ(&d.Item(line.number), &FieldOf(d, line)) << "item " << line.number;
  }
  EXPECT_EQ(MachineFileText(d), MarkedFile());

  // Filled field by field, the record writes each value on its own line.
  MachineData byName;
  // This pass uses neither the parser nor Item, so a misplaced line in the writer can't be hidden
  // by the same mistake made in reading.
  for (const auto& line : kLines) {
    auto& field = line.field ? byName.*line.field : byName.gCodeGroups[static_cast<size_t>(line.group)];
    field = Marker(line.number);
  }
  EXPECT_EQ(MachineFileText(byName), MarkedFile());
}

// Whether an item has the form its kind requires (an empty item always has).
bool InForm(const Line& line, const std::string& item, std::string* why) {
  if (item.empty()) return true;
  // Runs before the check by kind, so "-2" is refused here for its minus sign. A '/' or '%' gets
  // past this loop, but no kind accepts it further down.
  for (char c : item)
    if (!(c == '.' || c == '/' || c == '%' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) {
      *why = "character outside the file's set";
      return false;
    }
  switch (line.kind) {
    case Kind::Choice:
      // The size is tested first, so "12" fails even though its first digit is a valid answer. The
      // comparison with '0' + maxChoice works for a highest answer of up to 9.
      if (item.size() != 1 || item[0] < '1' || item[0] > '0' + line.maxChoice) {
        *why = "not an answer 1-" + std::to_string(line.maxChoice);
        return false;
      }
      return true;
    case Kind::Number: {
      // Doubles as a failure flag: a character that is neither digit nor point sets it to 2, and
      // it never goes down again. "1.5" ends at 1 and passes, "1.5." ends at 2 and fails.
      int points = 0;
      for (char c : item) {
        if (c == '.')
          ++points;
        else if (c < '0' || c > '9')
          points = 2;
      }
      if (points > 1) *why = "not a decimal number";
      return points <= 1;
    }
    case Kind::Letters: {
      std::set<char> seen;
      // insert reports false in second for a letter already present, so "BB" fails at its second
      // B.
      for (char c : item)
        if (c < 'A' || c > 'Z' || !seen.insert(c).second) {
          *why = "not a run of distinct address letters";
          return false;
        }
      return true;
    }
    case Kind::Codes:
      for (char c : item)
        if (c < '0' || c > '9') {
          *why = "not a list of two-digit codes";
          return false;
        }
      // Two digits make one code: "0003" holds two codes, while "003" can't be split into pairs.
      if (item.size() % 2) *why = "odd number of digits";
      return item.size() % 2 == 0;
  }
  return false;
}

// Proves that InForm can say no; otherwise the sample disk test could pass without checking
// anything.
TEST(MachineLayout, TheFormCheckRefusesWhatAFileCannotHold) {
  struct Case {
    int line;
    const char* item;
    bool ok;
  } cases[] = {
      {1, "4", true},    {1, "5", false},    {46, "4", true},    {47, "3", false},   {2, "12", false},
      {3, "1.5", true},  {3, "1.5.", false}, {3, "-2", false},   {14, "BCJ", true},  {14, "BB", false},
      {14, "B1", false}, {45, "0003", true}, {45, "003", false}, {26, "G00", false},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(InForm(kLines[c.line - 1], c.item, &why), c.ok) << c.line << " " << c.item;
  }
}

// A failed ASSERT returns from this helper only, and the caller carries on with the next
// statement.
void CheckSampleFile(Dos& dos, const std::filesystem::path& disk, const std::string& name) {
  MachineData d;
  ASSERT_EQ(OpenMachineFileForCheck(dos, name, d), kOk);
  // Starts as true so that the check below passes only if ReadMachineFile itself clears it.
  bool legacy = true;
  EXPECT_EQ(ReadMachineFile(dos, name, &legacy), d);
  EXPECT_FALSE(legacy);
  // Exactly 47 CR LF lines and the end byte: writing the record gives the file back.
  EXPECT_EQ(MachineFileText(d), test::ReadHostFile(disk / ("MDF-" + name)));

  for (const auto& line : kLines) {
    std::string why;
    EXPECT_TRUE(InForm(line, FieldOf(d, line), &why))
        << "line " << line.number << " \"" << FieldOf(d, line) << "\": " << why;
  }
  // Every machine answers these questions.
  for (int always : {1, 3, 5, 6, 7, 9, 10, 11, 17, 18, 19, 42, 43, 44, 46})
    EXPECT_FALSE(d.Item(always).empty()) << "line " << always;
  const bool mill = IsMill(d);
  // With fewer than two tools there is nothing to change, so the time and T code questions below
  // must be blank.
  const bool changer = ItemNumber(d.toolCount) >= 2;
  // Questions the dialog skips for this machine leave empty lines.
  for (int millOnly : {4, 8, 22, 23})
    if (!mill) {
      EXPECT_EQ(d.Item(millOnly), "") << "line " << millOnly << " on a lathe";
    }
  // Checked both ways, unlike the mill-only lines above, which a mill is allowed to leave empty.
  for (int latheOnly : {2, 47})
    if (mill) {
      EXPECT_EQ(d.Item(latheOnly), "") << "line " << latheOnly << " on a mill";
    } else {
      EXPECT_FALSE(d.Item(latheOnly).empty()) << "line " << latheOnly << " on a lathe";
    }
  if (!changer) {
    EXPECT_EQ(d.toolChangeTime, "");
  }
  // The T code question is put only to a lathe with a tool changer, and there it must be answered.
  if (mill || !changer) {
    EXPECT_EQ(d.tCodeMeaning, "");
  } else
    EXPECT_FALSE(d.tCodeMeaning.empty());
}

TEST(SampleDisk, EveryMachineFileReadsWithEveryItemInItsForm) {
  const std::filesystem::path disk = std::filesystem::path(NCW_SOURCE_DIR) / "sample" / "disk";
  Dos dos{{{'C', disk}}, 'C'};
  const auto files = ListMachineFiles(dos);
  ASSERT_FALSE(files.empty());
  bool lathe = false, mill = false;
  for (const auto& file : files) {
    SCOPED_TRACE(file);
    ASSERT_EQ(file.substr(0, 4), "MDF-");  // the disk holds no legacy names
    CheckSampleFile(dos, disk, file.substr(4));
    // Read again because the helper hands back no record; the kind found is noted so that both
    // must turn up by the end.
    MachineData d = ReadMachineFile(dos, file.substr(4));
    (IsMill(d) ? mill : lathe) = true;
  }
  // The sample disk shows both kinds of machine.
  EXPECT_TRUE(lathe);
  EXPECT_TRUE(mill);
}

}  // namespace
}  // namespace ncw
