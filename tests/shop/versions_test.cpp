// Reading the versions: typed numbers, the comparison block by block with
// and without sequence numbers, the bound on how many are kept, and a
// version stored back.
#include "shop/versions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host.h"
#include "store/transaction.h"
#include "support/rig.h"

namespace ncw::shop {
namespace {

using test::TempDir;

TEST(ShopNumbers, TypedNumbersArePaddedAndAnythingElseRefused) {
  struct Case {
    const char* typed;
    Refusal why;
    const char* number;
  };
  // What looks like a path, by a slash, a drive letter or two dots, gets its own refusal,
  // OutsideData. What is merely no program number, with a letter, a sign or a fifth digit, is
  // BadNumber.
  const Case cases[] = {
      {"3", Refusal::None, "0003"},          {"0012", Refusal::None, "0012"},
      {"00A3", Refusal::BadNumber, ""},      {"12345", Refusal::BadNumber, ""},
      {"", Refusal::BadNumber, ""},          {"-1", Refusal::BadNumber, ""},
      {"../PROG", Refusal::OutsideData, ""}, {"/etc/passwd", Refusal::OutsideData, ""},
      {"C:0003", Refusal::OutsideData, ""},  {"..", Refusal::OutsideData, ""},
  };
  for (const Case& c : cases) {
    std::string number;
    const std::optional<Failure> f = CheckNumber(c.typed, number);
    EXPECT_EQ(f ? f->why : Refusal::None, c.why) << c.typed;
    if (!f) {
      EXPECT_EQ(number, c.number) << c.typed;
    }
  }
  int version = 0;
  EXPECT_FALSE(CheckVersionNumber("12", version));
  EXPECT_EQ(version, 12);
  for (const char* bad : {"0", "", "x", "-2", "1.5"}) EXPECT_TRUE(CheckVersionNumber(bad, version)) << bad;
}

// Both sides of a comparison get this same header, so differences can come only from the blocks.
std::string File(const std::vector<std::string>& blocks) { return FormatProgram(": 0003 (FACE MILL)", blocks); }

// The changed lines of a comparison, each with its mark.
std::vector<std::string> Changes(const std::vector<Hunk>& hunks) {
  std::vector<std::string> out;
  // Context lines and the borders between hunks are dropped, so a row lists just the removed and
  // added lines in their order.
  for (const Hunk& h : hunks)
    for (const DiffLine& l : h.lines)
      if (l.mark != ' ') out.push_back(std::string(1, l.mark) + l.text);
  return out;
}

// A renumbered program differs in every block, but not without its sequence
// numbers; a feed changed with it still shows.
TEST(ShopDiff, SequenceNumbersAndSpacingCountOnlyWhenAsked) {
  const std::string before = File({"N10 G01 X1 F100", "N20 X2", "N30 M30"});
  struct Case {
    const char* what;
    std::vector<std::string> after;
    bool ignore;
    std::vector<std::string> changes;
  };
  // Leaving out the numbers touches the comparison only: the changed feed is still shown with N10
  // and N100 as the files have them. Changed blocks that follow one another come out as the
  // removals first and then the additions, as the renumbered row shows.
  const Case cases[] = {
      {"the same", {"N10 G01 X1 F100", "N20 X2", "N30 M30"}, false, {}},
      {"a changed feed", {"N10 G01 X1 F200", "N20 X2", "N30 M30"}, false, {"-N10 G01 X1 F100", "+N10 G01 X1 F200"}},
      {"renumbered",
       {"N100 G01 X1 F100", "N110 X2", "N120 M30"},
       false,
       {"-N10 G01 X1 F100", "-N20 X2", "-N30 M30", "+N100 G01 X1 F100", "+N110 X2", "+N120 M30"}},
      {"renumbered, numbers left out", {"N100 G01 X1 F100", "N110 X2", "N120 M30"}, true, {}},
      {"renumbered and respaced, numbers left out", {"N100G01X1  F100", "N110 X2", "N120M30"}, true, {}},
      {"renumbered with a changed feed, numbers left out",
       {"N100 G01 X1 F150", "N110 X2", "N120 M30"},
       true,
       {"-N10 G01 X1 F100", "+N100 G01 X1 F150"}},
      {"a block added at the end", {"N10 G01 X1 F100", "N20 X2", "N30 M30", "N40 M02"}, false, {"+N40 M02"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Changes(DiffTexts(before, File(c.after), DiffOptions{c.ignore})), c.changes) << c.what;
  // The leading N0010 and the spaces go, even those inside the comment, while the N5 in the
  // comment stays.
  EXPECT_EQ(WithoutSequenceNumbers("N0010 G01 X1. (NOTE N5)"), "G01X1.(NOTEN5)");
}

// The ranges of a hunk count the header as line 1, with three lines of
// context, as diff -u counts them.
TEST(ShopDiff, HunksCarryTheirRangesAndContext) {
  std::vector<std::string> a, b;
  for (int i = 1; i <= 20; ++i) a.push_back("N" + std::to_string(i * 10) + " X" + std::to_string(i));
  b = a;
  b[9] = "N100 X99";
  const std::vector<Hunk> hunks = DiffTexts(File(a), File(b), {});
  ASSERT_EQ(hunks.size(), 1U);
  EXPECT_EQ(hunks[0].fromStart, 8);  // block 10 is line 11; three lines before it
  EXPECT_EQ(hunks[0].fromCount, 7);
  EXPECT_EQ(hunks[0].toStart, 8);
  EXPECT_EQ(hunks[0].toCount, 7);
  EXPECT_EQ(hunks[0].lines.front().text, "N70 X7");
  EXPECT_EQ(hunks[0].lines.back().text, "N130 X13");
}

// The store points to dos, and dos maps drive C to dir, so the three are declared in this order.
// Store hands its status back for the test to assert on.
struct Disk {
  TempDir dir;
  Dos dos{{{'C', dir.path()}}, 'C'};
  ProgramStore store{&dos, "", {"kelm", 0, ChangeKind::Edited, nullptr}};
  Status Store(const std::string& name, const std::vector<std::string>& blocks) {
    return StoreProgramFile(store, "0003", name, CharacterCount(blocks), HeaderBlock("0003", name), blocks);
  }
};

// The oldest versions go beyond the bound; their numbers are never used again.
TEST(ShopHistory, KeepsTheNewestUpToTheBound) {
  struct Case {
    const char* setting;
    std::vector<int> kept;
  };
  // Six stores make five versions, since the first replaces nothing. A bound of 3 drops versions 1
  // and 2. An empty setting or a word falls back to 20, which keeps all five.
  const Case cases[] = {{"3", {5, 4, 3}}, {"1", {5}}, {"", {5, 4, 3, 2, 1}}, {"none", {5, 4, 3, 2, 1}}};
  for (const Case& c : cases) {
    // The environment is shared by the whole process, so the variable is set before each store is
    // made and removed after the loop.
    ASSERT_EQ(setenv("NCW_VERSIONS", c.setting, 1), 0);
    Disk d;
    for (int i = 0; i < 6; ++i) ASSERT_EQ(d.Store("REV " + std::to_string(i), {"N10 X" + std::to_string(i)}), kOk);
    const HistoryResult h = ReadHistory(d.store, "0003");
    EXPECT_FALSE(h.failure) << c.setting;
    std::vector<int> ids;
    for (const Version& v : h.history.versions) ids.push_back(v.id);
    EXPECT_EQ(ids, c.kept) << c.setting;
    // The newest holds what the last store replaced.
    ASSERT_FALSE(h.history.versions.empty());
    // The size counts one more for the end of each block: N10 X4 is 6 characters, which makes 7.
    EXPECT_EQ(h.history.versions[0].record, (DirRecord{"0003", "REV 4", 7})) << c.setting;
  }
  ASSERT_EQ(unsetenv("NCW_VERSIONS"), 0);
  EXPECT_EQ(KeptVersionsFrom(nullptr), 20);
  EXPECT_EQ(KeptVersionsFrom("0"), 20);
  EXPECT_EQ(KeptVersionsFrom("10000"), 20);
  EXPECT_EQ(KeptVersionsFrom("7"), 7);
}

TEST(ShopRestore, PutsTheVersionBackAndKeepsWhatItReplaces) {
  Disk d;
  ASSERT_EQ(d.Store("FACE MILL", {"N10 G01 F100", "N20 M30"}), kOk);
  const std::string office = test::ReadHostFile(d.dir / "PROG0003");
  // Replaces the first text, which becomes version 1, the one restored below. The empty name and
  // the size of 12 + 1 = 13 come back in the last record checked.
  ASSERT_EQ(d.Store("", {"N10 G01 F900"}), kOk);
  const RestoreResult r = RestoreVersion(d.store, "0003", 1);
  ASSERT_FALSE(r.failure);
  EXPECT_EQ(r.replacedAs, 2);
  EXPECT_EQ(test::ReadHostFile(d.dir / "PROG0003"), office);
  // The directory entry returns along with the file: the old name, and a size of 12 + 7 characters
  // and two block ends, 21.
  EXPECT_EQ(test::ReadHostFile(d.dir / "CONTENTS"), "\"0003\",\"FACE MILL\",21\r\n");
  const HistoryResult h = ReadHistory(d.store, "0003");
  ASSERT_EQ(h.history.versions.size(), 2U);
  // The kind tells which change replaced the text, not how the text came in: this one was stored
  // as Edited.
  EXPECT_EQ(h.history.versions[0].kind, ChangeKind::Restored);
  EXPECT_EQ(h.history.versions[0].record, (DirRecord{"0003", "", 13}));
  // A version that is not there changes nothing.
  EXPECT_EQ(RestoreVersion(d.store, "0003", 9).failure->why, Refusal::NoSuchVersion);
  EXPECT_EQ(test::ReadHostFile(d.dir / "PROG0003"), office);
}

}  // namespace
}  // namespace ncw::shop
