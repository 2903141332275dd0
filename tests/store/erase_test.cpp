// Erasing a program: the confirmation, the removal of record and file, and
// the disk error screen.
#include "store/erase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/rig.h"

namespace ncw {
namespace {

using test::Rig;

// Nothing is added between records, so each line end must come from FormatDirRecord. The result
// serves both to fill CONTENTS and to compare it byte for byte after an erase.
std::string Contents(const std::vector<DirRecord>& records) {
  std::string out;
  for (const auto& r : records) out += FormatDirRecord(r);
  return out;
}

// The counts add up to 1187 + 1369 = 2556. They don't match the tiny program files of the fixture,
// so the total on the screen can only come from the records.
const std::vector<DirRecord> kTwo = {{"0012", "FLANGE OP 10", 1187}, {"0100", "BRACKET", 1369}};

class EraseTest : public ::testing::Test {
 protected:
  EraseTest() {
    rig.File("CONTENTS", Contents(kTwo));
    rig.File("PROG0012", "\": 0012 (FLANGE OP 10)\"\r\n\"G00\"\r\n");
    rig.File("PROG0100", "\": 0100 (BRACKET)\"\r\n\"G01\"\r\n");
  }
  // Plays the keys and checks already queued on the rig, so a test scripts the whole dialogue
  // before calling this. The result tells whether EraseProgram returned or the script ran out
  // first.
  Rig::End Erase() {
    return rig.Run([&](Platform& p) { EraseProgram(p, store, BrowserOptions{}); });
  }
  // substr throws std::out_of_range on a row shorter than 11 characters, so call this only while
  // the totals line is shown.
  std::string Totals() const { return rig.Row(19).substr(11); }

  Rig rig;
  ProgramStore store{rig.dos.get(), ""};
};

TEST_F(EraseTest, AnyAnswerButYesLeavesTheDiskAndShowsTheDirectoryAgain) {
  const std::string before = rig.Read("CONTENTS");
  rig.keys.Line("flange");
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(10, 28, 29), "READY TO ERASE PROGRAM # 0012");
    EXPECT_EQ(rig.At(12, 28, 31), "ARE YOU SURE ABOUT THIS?  (Y/N)");
    EXPECT_TRUE(rig.Row(19).empty());
  });
  rig.keys.Press(Key::Char('N'));
  rig.keys.Check([&] { EXPECT_EQ(Totals(), " 2  PROGRAMS -- DISK SPACE USED :  2556  CHARACTERS"); });
  rig.keys.Line("12");
  // F1 is neither Y nor N and still counts as a refusal: the directory comes back.
  rig.keys.Press(keys::F(1));
  rig.keys.Check([&] { EXPECT_EQ(rig.At(23, 1, 4), "PAGE"); });
  rig.keys.Press(keys::Esc());
  EXPECT_EQ(Erase(), Rig::End::Returned);
  EXPECT_EQ(rig.Read("CONTENTS"), before);
  EXPECT_TRUE(rig.Has("PROG0012"));
  EXPECT_TRUE(rig.Has("PROG0100"));
}

TEST_F(EraseTest, YesRemovesRecordAndFileAndTheSpaceUsedDrops) {
  rig.keys.Line("12");
  rig.keys.Press(Key::Char('y'));
  EXPECT_EQ(Erase(), Rig::End::Returned);
  EXPECT_FALSE(rig.Has("PROG0012"));
  EXPECT_TRUE(rig.Has("PROG0100"));
  EXPECT_EQ(rig.Read("CONTENTS"), Contents({kTwo[1]}));
  EXPECT_TRUE(rig.Row(10).empty());
  EXPECT_EQ(rig.ErrorTones(), 0);

  // The second run has only this check queued. The total drops to 2556 - 1187 = 1369, and with no
  // key left to leave the directory the run ends as ScriptEnded.
  rig.keys.Check([&] {
    EXPECT_EQ(Totals(), " 1  PROGRAMS -- DISK SPACE USED :  1369  CHARACTERS");
    EXPECT_EQ(rig.At(3, 15, 4), "0100");
  });
  EXPECT_EQ(Erase(), Rig::End::ScriptEnded);
}

struct Leftover {
  const char* label;
  bool record;
  bool file;
};

class EraseWhateverExists : public EraseTest, public ::testing::WithParamInterface<Leftover> {};

TEST_P(EraseWhateverExists, RemovesItQuietly) {
  const Leftover& c = GetParam();
  std::vector<DirRecord> records = kTwo;
  // Appended last, so removing it must give back exactly the bytes of Contents(kTwo).
  if (c.record) records.push_back({"0077", "LOOSE", 40});
  rig.File("CONTENTS", Contents(records));
  if (c.file) rig.File("PROG0077", "\": 0077\"\r\n");
  rig.keys.Line("77");
  rig.keys.Press(Key::Char('Y'));
  EXPECT_EQ(Erase(), Rig::End::Returned);
  EXPECT_FALSE(rig.Has("PROG0077"));
  EXPECT_EQ(rig.Read("CONTENTS"), Contents(kTwo));
  EXPECT_TRUE(rig.Has("PROG0012"));
  EXPECT_EQ(rig.ErrorTones(), 0);
  EXPECT_TRUE(rig.Row(10).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, EraseWhateverExists,
                         ::testing::Values(Leftover{"RecordOnly", true, false}, Leftover{"FileOnly", false, true},
                                           Leftover{"Neither", false, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// The refused change to CONTENTS must also keep PROG0012 from being deleted, or its record would
// be left without a file.
TEST_F(EraseTest, ADiskErrorIsShownAndRecordAndFileStayTogether) {
  const std::string before = rig.Read("CONTENTS");
  namespace fs = std::filesystem;
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(rig.c / "CONTENTS", readOnly);  // write protected
  rig.keys.Line("12");
  rig.keys.Press(Key::Char('Y'));
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(10, 33, 14), "I/O ERROR # 70");
    EXPECT_EQ(rig.At(12, 26, 31), "PRESS ANY KEY TO RETURN TO MENU");
    EXPECT_EQ(rig.ErrorTones(), 1);
  });
  rig.keys.Press(Key::Char(' '));
  EXPECT_EQ(Erase(), Rig::End::Returned);
  EXPECT_EQ(rig.Read("CONTENTS"), before);
  EXPECT_EQ(fs::status(rig.c / "CONTENTS").permissions(), readOnly);
  EXPECT_TRUE(rig.Has("PROG0012"));
}

TEST_F(EraseTest, AnEntryThatCannotNameAFileDeletesNothing) {
  const std::string before = rig.Read("CONTENTS");
  rig.keys.Line("????");
  rig.keys.Check([&] { EXPECT_EQ(rig.At(10, 28, 29), "READY TO ERASE PROGRAM # ????"); });
  rig.keys.Press(Key::Char('Y'));
  EXPECT_EQ(Erase(), Rig::End::Returned);
  EXPECT_EQ(rig.Read("CONTENTS"), before);
  EXPECT_TRUE(rig.Has("PROG0012"));
  EXPECT_TRUE(rig.Has("PROG0100"));
  EXPECT_EQ(rig.ErrorTones(), 0);
}

}  // namespace
}  // namespace ncw
