// kelm's start finishes a store that a crash cut short and clears away the
// temporary files of interrupted writes before the menu reads the disk.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/kelm/kelm.h"
#include "store/transaction.h"
#include "support/rig.h"

namespace ncw::kelm {
namespace {

using test::Rig;

TEST(KelmStart, FinishesAnInterruptedStoreAndDeletesTemporaries) {
  Rig rig;
  rig.File("CONTENTS", "\"0012\",\"FLANGE OP 10\",8\r\n");
  rig.File("PROG0012", "\": 0012 (FLANGE OP 10)\"\r\n\"N10 G00\"\r\n");
  rig.File(std::string(kStoreJournal), "\"0012\",\"FLANGE REV B\",6\r\n");
  rig.File(std::string(kStagedProgram), "\": 0012 (FLANGE REV B)\"\r\n\"N1 X2\"\r\n");
  rig.File(".ncw-4711", "half");
  rig.keys.Type("9");
  rig.Run([&](Platform& p) { RunKelm(p); });
  EXPECT_EQ(rig.Read("CONTENTS"), "\"0012\",\"FLANGE REV B\",6\r\n");
  EXPECT_EQ(rig.Read("PROG0012"), "\": 0012 (FLANGE REV B)\"\r\n\"N1 X2\"\r\n");
  for (const auto& e : std::filesystem::directory_iterator(rig.c.path()))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

}  // namespace
}  // namespace ncw::kelm
