// The machine data file: names, layout, reading, writing, erasing and the
// check run's wildcard open.
#include "machine/machine_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/errors.h"
#include "support/rig.h"

namespace ncw {
namespace {

using test::ReadHostFile;
using test::TempDir;
using test::WriteHostFile;

// The text of a file whose lines are given; the rest of 47 lines empty.
std::string FileOf(const std::vector<std::string>& lines, int total = kMachineItems) {
  // Lines past the given ones are empty but keep their CR LF, and the end byte follows the last
  // one. A smaller total makes a file that is too short, as in the 46-line case below.
  std::string text;
  for (int i = 0; i < total; ++i)
    text += (i < static_cast<int>(lines.size()) ? lines[static_cast<size_t>(i)] : "") + "\r\n";
  return text + "\x1a";
}

// Gives each test an empty drive C in a temporary directory. Put, Get and Has go to the host files
// directly, so the bytes are checked without the code under test.
class MachineFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Declared after dir because it takes the path from it, and members are initialised in the order
  // of their declaration.
  FaultyDos dos{{{'C', dir.path()}}, 'C'};
  void Put(const std::string& name, std::string_view bytes) { WriteHostFile(dir / name, bytes); }
  std::string Get(const std::string& name) { return ReadHostFile(dir / name); }
  bool Has(const std::string& name) { return std::filesystem::exists(dir / name); }
};

// Each item's field is pinned in machine_layout_test.cpp.
TEST(MachineData, ItemNumbersOutsideTheFileThrow) {
  // Items are numbered from 1 to 47, so 0 and 48 are the nearest numbers outside.
  MachineData d;
  EXPECT_THROW(d.Item(0), std::out_of_range);
  EXPECT_THROW(d.Item(48), std::out_of_range);
}

TEST(MachineData, ReaderConversions) {
  struct Case {
    const char* item;
    // The number at the start of the text counts and the rest is ignored: "12.5X" gives 12.5. Text
    // without a number, such as "/", gives 0 and no error.
    double number;
  } numbers[] = {{"1.5", 1.5}, {"150", 150}, {"", 0}, {"12.5X", 12.5}, {".25", 0.25}, {"/", 0}};
  for (const auto& c : numbers) EXPECT_DOUBLE_EQ(ItemNumber(c.item), c.number) << c.item;
  EXPECT_DOUBLE_EQ(TravelLimit("12.5"), 12.5);

  // A choice is compared as text and not by value, so "01" is not choice 1 and an empty item
  // matches no choice.
  EXPECT_TRUE(ChoiceIs("1", 1));
  EXPECT_FALSE(ChoiceIs("", 1));
  EXPECT_FALSE(ChoiceIs("01", 1));
  EXPECT_FALSE(ChoiceIs("2", 1));
  MachineData d;
  EXPECT_FALSE(IsMill(d));  // an empty item 1 is a lathe
  d.machineType = "1";
  EXPECT_TRUE(IsMill(d));

  EXPECT_TRUE(HasAddress("BCJQVY", 'Q'));
  EXPECT_FALSE(HasAddress("BCJQVY", 'X'));
  EXPECT_FALSE(HasAddress("", 'X'));

  // Codes are packed two digits each with no separator, so a search has to go pair by pair:
  // "0003040530" holds 00, 03, 04, 05 and 30.
  EXPECT_EQ(CodeList("042829"), (std::vector<std::string>{"04", "28", "29"}));
  EXPECT_EQ(CodeList(""), std::vector<std::string>{});
  EXPECT_TRUE(InCodeList("0003040530", 30));
  EXPECT_TRUE(InCodeList("0003040530", 0));
  EXPECT_FALSE(InCodeList("0003040530", 300));
  EXPECT_FALSE(InCodeList("0003040530", 34));  // "0304" holds no code 34
  EXPECT_TRUE(ChoiceIs("12", 12));
  EXPECT_FALSE(ChoiceIs("1", 12));
}

// A number item read as a count of decimal places stays within its bounds,
// whatever the file holds.
TEST(MachineData, WholeItemNumbersStayWithinTheirBounds) {
  struct Case {
    const char* item;
    // Fractions are cut off, so "2.7" gives 2, and the result is then held between 0 and 9. "1E30"
    // is far beyond an int, so the bound must apply before the conversion, which would otherwise
    // be undefined.
    int whole;
  } cases[] = {{"", 0}, {"2", 2}, {"2.7", 2}, {"9", 9}, {"1E30", 9}, {"2000000000", 9}, {"-5", 0}};
  for (const auto& c : cases) EXPECT_EQ(ItemWhole(c.item, 0, 9), c.whole) << c.item;
}

TEST_F(MachineFileTest, WritesFortySevenCrLfLinesAndTheEndByte) {
  MachineData d;
  d.machineType = "1";
  d.rapidX = "400";
  d.gCodeGroups[0] = "042829";
  d.powerUpFeedMode = "2";
  ASSERT_EQ(WriteMachineFile(dos, "AB12", d, false), kOk);
  std::string expected = "1\r\n\r\n400\r\n";
  for (int line = 4; line <= 25; ++line) expected += "\r\n";
  expected += "042829\r\n";
  for (int line = 27; line <= 46; ++line) expected += "\r\n";
  expected += "2\r\n\x1a";
  EXPECT_EQ(Get("MDF-AB12"), expected);
}

TEST_F(MachineFileTest, ReadsAShortFileAndLeavesTheRestEmpty) {
  // The text is split after the end byte because a hex escape takes in all the hex digits that
  // follow, and the 99 would become part of it.
  Put("MDF-AB12",
      "1\r\n\r\n400\r\n\x1a"
      "99\r\n");
  // Set to true first, so the check proves that the read clears it.
  bool legacy = true;
  MachineData d = ReadMachineFile(dos, "AB12", &legacy);
  EXPECT_FALSE(legacy);
  EXPECT_EQ(d.machineType, "1");
  EXPECT_EQ(d.xProgramming, "");
  EXPECT_EQ(d.rapidX, "400");
  EXPECT_EQ(d.rapidY, "");  // after the end byte nothing counts
  for (int n = 4; n <= kMachineItems; ++n) EXPECT_EQ(d.Item(n), "") << n;
  // The check run needs all 47 lines.
  EXPECT_EQ(OpenMachineFileForCheck(dos, "AB12", d), kFileNotFound);
}

// Reading a missing file gives empty data and no error, so a new machine can be entered, while the
// check run reports the file as not found.
TEST_F(MachineFileTest, MissingFileIsANewMachine) {
  bool legacy = true;
  EXPECT_EQ(ReadMachineFile(dos, "ZZ99", &legacy), MachineData{});
  EXPECT_FALSE(legacy);
  MachineData d;
  EXPECT_EQ(OpenMachineFileForCheck(dos, "ZZ99", d), kFileNotFound);
}

// An empty first item must not be taken for a missing or empty file. It is read like any other
// item, and the check run accepts it too.
TEST_F(MachineFileTest, EmptyFirstLineIsAValidFile) {
  Put("MDF-AB12", FileOf({"", "1", "300"}));
  MachineData d = ReadMachineFile(dos, "AB12");
  EXPECT_EQ(d.machineType, "");
  EXPECT_EQ(d.xProgramming, "1");
  EXPECT_EQ(d.rapidX, "300");
  EXPECT_FALSE(IsMill(d));
  MachineData c;
  EXPECT_EQ(OpenMachineFileForCheck(dos, "AB12", c), kOk);
  EXPECT_EQ(c, d);
}

// The legacy name has a blank where the current one has a dash. The read reports which form it
// found, and passing that flag to the write removes the old file once the data is stored under the
// new name.
TEST_F(MachineFileTest, LegacyFileIsReadAndReplacedByTheCurrentForm) {
  Put("MDF AB12", FileOf({"2", "1", "300"}));
  bool legacy = false;
  MachineData d = ReadMachineFile(dos, "AB12", &legacy);
  EXPECT_TRUE(legacy);
  EXPECT_EQ(d.machineType, "2");
  d.rapidX = "350";
  ASSERT_EQ(WriteMachineFile(dos, "AB12", d, legacy), kOk);
  EXPECT_FALSE(Has("MDF AB12"));
  EXPECT_EQ(Get("MDF-AB12"), FileOf({"2", "1", "350"}));
}

TEST_F(MachineFileTest, CurrentFormWinsOverLegacy) {
  Put("MDF AB12", FileOf({"2"}));
  Put("MDF-AB12", FileOf({"1"}));
  bool legacy = true;
  EXPECT_EQ(ReadMachineFile(dos, "AB12", &legacy).machineType, "1");
  EXPECT_FALSE(legacy);
}

// Erasing one form alone would let the other turn up at the next read. Not found is reported only
// when neither form exists.
TEST_F(MachineFileTest, EraseRemovesBothFormsAndReportsNotFound) {
  Put("MDF AB12", FileOf({"2"}));
  Put("MDF-AB12", FileOf({"1"}));
  Put("MDF-AB13", FileOf({"1"}));
  EXPECT_EQ(EraseMachineFile(dos, "AB12"), kOk);
  EXPECT_FALSE(Has("MDF AB12"));
  EXPECT_FALSE(Has("MDF-AB12"));
  EXPECT_TRUE(Has("MDF-AB13"));
  EXPECT_EQ(EraseMachineFile(dos, "AB12"), kFileNotFound);
}

TEST_F(MachineFileTest, CheckOpensTheFirstMatchOrTheFullName) {
  Put("MDF AB12", FileOf({"2"}));
  Put("MDF-AB12", FileOf({"1"}));
  MachineData d;
  // The blank form sorts before the dash form.
  ASSERT_EQ(OpenMachineFileForCheck(dos, "AB12", d), kOk);
  EXPECT_EQ(d.machineType, "2");
  ASSERT_EQ(OpenMachineFileForCheck(dos, "MDF-AB12", d), kOk);
  EXPECT_EQ(d.machineType, "1");
  EXPECT_EQ(OpenMachineFileForCheck(dos, "MDF-CD34", d), kFileNotFound);
  // One line short of 47, and the check run reports it in the same way as a missing file.
  Put("MDF-SHRT", FileOf({"1"}, 46));
  EXPECT_EQ(OpenMachineFileForCheck(dos, "SHRT", d), kFileNotFound);
}

// Only names with exactly four characters after the prefix are listed, so MDF-AB123 is left out,
// and it is still on the disk when the list is empty at the end. The content "x" shows that
// listing doesn't depend on valid data.
TEST_F(MachineFileTest, ListsBothFormsSorted) {
  Put("MDF-CD34", "x");
  Put("MDF AB12", "x");
  Put("MDF-AB123", "x");
  Put("PROG0001", "x");
  EXPECT_EQ(ListMachineFiles(dos), (std::vector<std::string>{"MDF AB12", "MDF-CD34"}));
  EXPECT_EQ(EraseMachineFile(dos, "CD34"), kOk);
  EXPECT_EQ(EraseMachineFile(dos, "AB12"), kOk);
  EXPECT_TRUE(ListMachineFiles(dos).empty());
}

TEST_F(MachineFileTest, FailedWriteLeavesTheOldFileIntact) {
  std::string old = FileOf({"1", "", "400"});
  Put("MDF-AB12", old);
  MachineData d;
  d.machineType = "2";
  dos.InjectWriteFault(kDiskFull, 100);
  EXPECT_EQ(WriteMachineFile(dos, "AB12", d, false), kDiskFull);
  EXPECT_EQ(Get("MDF-AB12"), old);
  // The next try succeeds.
  EXPECT_EQ(WriteMachineFile(dos, "AB12", d, false), kOk);
  EXPECT_EQ(Get("MDF-AB12"), MachineFileText(d));
}

// The legacy file may go only after the new one is complete. If it were removed first, a full disk
// would lose the record in both forms.
TEST_F(MachineFileTest, FailedWriteOfALegacyRecordKeepsTheLegacyFile) {
  std::string old = FileOf({"2"});
  Put("MDF AB12", old);
  MachineData d = ReadMachineFile(dos, "AB12");
  dos.InjectWriteFault(kDiskFull, 10);
  EXPECT_EQ(WriteMachineFile(dos, "AB12", d, true), kDiskFull);
  EXPECT_EQ(Get("MDF AB12"), old);
  EXPECT_FALSE(Has("MDF-AB12"));
}

TEST_F(MachineFileTest, WildcardsInAMachineNameAreNotExpanded) {
  Put("MDF-AB12", FileOf({"1"}));
  Put("MDF-CD34", FileOf({"2"}));
  EXPECT_EQ(ReadMachineFile(dos, "????"), MachineData{});
  EXPECT_EQ(EraseMachineFile(dos, "????"), kFileNotFound);
  EXPECT_EQ(EraseMachineFile(dos, "*"), kFileNotFound);
  EXPECT_EQ(WriteMachineFile(dos, "A?12", MachineData{}, false), kBadFileName);
  EXPECT_EQ(WriteMachineFile(dos, "A\\12", MachineData{}, false), kBadFileName);
  EXPECT_TRUE(Has("MDF-AB12"));
  EXPECT_TRUE(Has("MDF-CD34"));
}

TEST(MachineFileText, ParsesLoneLineEndsAndStopsAtFortySeven) {
  MachineData d;
  // A lone LF or CR ends a line, and the last line counts without any line end, so this gives 3.
  EXPECT_EQ(ParseMachineFile("1\n2\r3", d), 3);
  EXPECT_EQ(d.machineType, "1");
  EXPECT_EQ(d.xProgramming, "2");
  EXPECT_EQ(d.rapidX, "3");
  std::string many;
  for (int i = 1; i <= 50; ++i) many += std::to_string(i) + "\r\n";
  EXPECT_EQ(ParseMachineFile(many, d), kMachineItems);
  EXPECT_EQ(d.powerUpFeedMode, "47");
}

}  // namespace
}  // namespace ncw
