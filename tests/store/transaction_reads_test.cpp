// What one store or erase asks of a data directory of many programs: CONTENTS
// read once, the directory listed once, and only the flushes that the
// durability of the change needs. On a disk of thousands of programs, and on
// a file server, each listing and each flush more is what a transaction
// costs.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/disk_counts.h"
#include "platform/errors.h"
#include "store/transaction.h"
#include "store/versions.h"
#include "support/case_names.h"
#include "support/rig.h"

namespace ncw {
namespace {

namespace fs = std::filesystem;

constexpr int kPrograms = 200;

std::string Number(int i) { return PadLeft(std::to_string(i), kNumberLength, '0'); }

int Store(const ProgramStore& s, const std::string& number) {
  const std::vector<std::string> blocks = {"N10 G00 X1", "M30"};
  return StoreProgramFile(s, number, "REV B", CharacterCount(blocks), HeaderBlock(number, "REV B"), blocks);
}

int StoreInPieces(const ProgramStore& s, const std::string& number) {
  DosStagingFile file;
  if (int err = OpenProgramStaging(s, file)) return err;
  const std::vector<std::string> blocks = {"N10 G00 X1", "M30"};
  if (int err = file.Append(FormatProgram(HeaderBlock(number, "REV B"), blocks))) return err;
  return StoreProgramStaged(s, number, "REV B", CharacterCount(blocks), file);
}

struct Case {
  const char* what;
  std::function<int(const ProgramStore&)> run;
  const char* file;  // the program file the change is about
  bool stays;        // whether it is there afterwards
  // Besides the data directory's one listing, the program's versions folder
  // is listed when a version is filed in it.
  long listings;
  // Each file written is flushed before its rename (the staged program, the
  // kept version, the journal, CONTENTS; not the empty erase mark); the
  // directory once before the decision, once for the decision, once before
  // the decision goes; the versions folder once for the version filed.
  long fsyncs;
};

const Case kCases[] = {
    {"store over a program", [](const ProgramStore& s) { return Store(s, "0012"); }, "PROG0012", true, 2, 8},
    {"store a new number", [](const ProgramStore& s) { return Store(s, "0700"); }, "PROG0700", true, 1, 6},
    {"store a file written in pieces", [](const ProgramStore& s) { return StoreInPieces(s, "0013"); }, "PROG0013", true,
     2, 8},
    {"erase a program", [](const ProgramStore& s) { return EraseProgramFiles(s, "0013"); }, "PROG0013", false, 2, 6},
    {"erase a program named in lower case", [](const ProgramStore& s) { return EraseProgramFiles(s, "0014"); },
     "prog0014", false, 2, 6},
    {"erase a record without file", [](const ProgramStore& s) { return EraseProgramFiles(s, "0015"); }, "PROG0015",
     false, 2, 6},
};

class TransactionReads : public ::testing::TestWithParam<Case> {
 protected:
  // kPrograms programs, each with a versions folder; 0014's file is named in
  // lower case, and 0015 has a record but no file.
  TransactionReads() {
    std::string contents;
    for (int i = 0; i < kPrograms; ++i) {
      const std::string number = Number(i);
      contents += FormatDirRecord({number, "PART", 4});
      fs::create_directories(dir / std::string(kVersionsFolder) / number);
      if (number == "0015") continue;
      const std::string name = number == "0014" ? "prog0014" : ProgramFileName(number);
      test::WriteHostFile(dir / name, FormatProgram(HeaderBlock(number, "PART"), {"G00"}));
    }
    test::WriteHostFile(dir / "CONTENTS", contents);
  }
  test::TempDir dir;
  Dos dos{{{'C', dir.path()}}, 'C'};
  ProgramStore store{&dos, ""};
};

TEST_P(TransactionReads, ReadsContentsOnceAndListsTheDirectoryOnce) {
  const Case& c = GetParam();
  DiskCounts counts;
  dos.CountInto(&counts);
  ASSERT_EQ(c.run(store), kOk);
  dos.CountInto(nullptr);
  EXPECT_EQ(fs::exists(dir / c.file), c.stays);
  EXPECT_EQ(counts.ReadsOf("CONTENTS"), 1);
  EXPECT_EQ(counts.ListingsOf(dir.path().filename().string()), 1);
  EXPECT_EQ(counts.listings, c.listings);
  EXPECT_EQ(counts.fsyncs, c.fsyncs);
}

INSTANTIATE_TEST_SUITE_P(Changes, TransactionReads, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return test::WordsName(info.param.what); });

}  // namespace
}  // namespace ncw
