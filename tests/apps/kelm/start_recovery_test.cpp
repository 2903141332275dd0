// kelm's start finishes a store that a crash cut short and clears away the
// temporary files of interrupted writes before the menu reads the disk.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/kelm/kelm.h"
#include "platform/errors.h"
#include "platform/shared_disk.h"
#include "store/transaction.h"
#include "support/rig.h"

namespace ncw::kelm {
namespace {

using test::Rig;

// The journal carries the new directory record and the staged file the new program, both under the
// tag of the writer that left them. Recovery has to carry the store forward, so CONTENTS and
// PROG0012 must both change to FLANGE REV B; one without the other would leave a record that does
// not match its program.
TEST(KelmStart, FinishesAnInterruptedStoreAndDeletesTemporaries) {
  Rig rig;
  rig.File("CONTENTS", "\"0012\",\"FLANGE OP 10\",8\r\n");
  rig.File("PROG0012", "\": 0012 (FLANGE OP 10)\"\r\n\"N10 G00\"\r\n");
  const std::string gone = test::GoneWriterTag();
  rig.File(StoreJournalName(gone), "\"0012\",\"FLANGE REV B\",6\r\n" + gone + "\r\n");
  rig.File(StagedProgramName(gone), "\": 0012 (FLANGE REV B)\"\r\n\"N1 X2\"\r\n");
  // A half-written temporary that no journal speaks for: it is deleted, not finished.
  rig.File(".ncw-4711." + gone, "half");
  rig.keys.Type("9");
  rig.Run([&](Platform& p) { RunKelm(p); });
  EXPECT_EQ(rig.Read("CONTENTS"), "\"0012\",\"FLANGE REV B\",6\r\n");
  EXPECT_EQ(rig.Read("PROG0012"), "\": 0012 (FLANGE REV B)\"\r\n\"N1 X2\"\r\n");
  for (const auto& e : std::filesystem::directory_iterator(rig.c.path()))
    if (e.path().filename() != SharedDisk::kLockFileName) {
      EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    }
}

TEST(KelmStart, ARecoveryTheDiskFailsIsShownAndTheMenuFollows) {
  Rig rig;
  const std::string left = ".ncw-4711." + test::GoneWriterTag();
  rig.File(left, "half");
  // Set before the run, so that the fault strikes while kelm clears up at its start. The space
  // then answers the error screen and the 9 leaves the menu.
  rig.dos->InjectStepFault(kDiskMediaError);
  rig.keys.Type(" 9");
  EXPECT_EQ(rig.Run([&](Platform& p) { RunKelm(p); }), Rig::End::Returned);
  ASSERT_GE(rig.atTone.size(), 1u);
  EXPECT_EQ(rig.AtTone(0, 10, 33, 14), "I/O ERROR # " + std::to_string(kDiskMediaError));
  EXPECT_EQ(rig.AtTone(0, 12, 26, 31), "PRESS ANY KEY TO RETURN TO MENU");
  EXPECT_TRUE(rig.Has(left));  // left for the next start
}

}  // namespace
}  // namespace ncw::kelm
