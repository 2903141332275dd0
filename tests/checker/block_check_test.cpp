// The block scan, the checker rules with the modal state, and the report of a
// faulty block on the screen and the printer.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "checker/checker.h"
#include "support/case_names.h"
#include "support/rig.h"

namespace ncw {
namespace {

// A mill with the usual G-code group numbering.
MachineData Mill() {
  // The items are text, as the checker reads them. Lists of codes are two-character pairs written
  // side by side, lists of addresses are single letters. Tests depend on what is left out as well
  // as on what is in: S may not be negative, N may not carry a point, and G05 and M08 are in no
  // list.
  MachineData m;
  m.machineType = "1";
  m.toolOffsets = "20";
  m.toolCount = "10";
  m.toolChangeTime = "6";
  m.illegalAddresses = "BQ";
  m.negativeAddresses = "XYZIJKR";
  m.decimalAddresses = "XYZIJKRF";
  // With "1" a number without a point already counts in increments, and increment item "2" makes
  // an inch 10000 of them, so "15000" and "1.5" are the same length.
  m.noPointMeaning = "1";
  m.incrementInch = "2";
  m.incrementMetric = "2";
  // Read as G04 and G28. This group and group 9 last for one block, the others used here keep
  // their code.
  m.gCodeGroups[0] = "0428";
  m.gCodeGroups[1] = "00010203";
  m.gCodeGroups[2] = "171819";
  m.gCodeGroups[3] = "9091";
  m.gCodeGroups[6] = "2021";
  m.gCodeGroups[9] = "80818283";
  // The three power-up items set to "1" start a run with G00, G90 and G20.
  m.powerUpMotion = "1";
  m.powerUpDistance = "1";
  m.powerUpUnits = "1";
  m.mCodes = "0003040530";
  return m;
}

// A lathe: U and W are the incremental X and Z.
MachineData Lathe() {
  // Items not set below stay as on the mill, among them the illegal addresses, the M codes and
  // groups 0, 3 and 9.
  MachineData m = Mill();
  m.machineType = "2";
  m.toolOffsets = "9";
  m.toolCount = "40";
  // The number k tells where a T word is split: its last k-1 digits are the offset. With "2", T409
  // is tool 40 with offset 9.
  m.tCodeMeaning = "2";
  m.negativeAddresses = "XZUWIKR";
  m.decimalAddresses = "XZUWIKRF";
  m.gCodeGroups[1] = "000102033233";
  m.gCodeGroups[2] = "9697";
  m.gCodeGroups[6] = "2021";
  return m;
}

// Holds one machine, the state of a run and the results of the last block. The modal state in ctx
// carries over from one Test call to the next, so a test can feed a program block by block; a
// fresh Checker is a fresh run. ctx points at the member m, so a copied Checker would still refer
// to the machine data of the first one.
struct Checker {
  explicit Checker(MachineData data, RunMode mode = RunMode::Check) : m(std::move(data)) {
    ctx.machine = &m;
    ctx.machineFileName = "AB12";
    ctx.mode = mode;
    // Comes last, because the starting modal codes are worked out from the machine data that ctx
    // points to.
    PowerUp(ctx);
  }
  BlockVerdict Test(std::string_view block) { return verdict = TestBlock(ctx, block, words, marks); }
  std::vector<int> Marked() const {
    std::vector<int> v;
    for (int s = 1; s <= 15; ++s)
      if (marks.slot[s]) v.push_back(s);
    return v;
  }
  MachineData m;
  CheckContext ctx;
  BlockWords words;
  FaultMarks marks;
  BlockVerdict verdict{};
};

// Checked while compiling. Slot 0 means that the letter has no value slot, which is why Value('N')
// is empty even for a block with N10.
static_assert(AddressSlot('X') == 1 && AddressSlot('T') == 8 && AddressSlot('E') == 17);
static_assert(AddressSlot('N') == 0 && AddressSlot('G') == 0);

using Slots = std::vector<int>;
using Words = std::vector<std::string>;

// ---- Character scan ----

struct ScanCase {
  const char* block;
  RunMode mode;
  Words words;
  Slots slots;  // marked after scan and rules
};

class ScanTable : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanTable, WordsAndMarks) {
  const ScanCase& c = GetParam();
  // A new Checker for each row keeps modal codes, feed and skip state of one block away from the
  // next.
  Checker k(Mill(), c.mode);
  k.Test(c.block);
  EXPECT_EQ(k.words.words, c.words) << c.block;
  EXPECT_EQ(k.Marked(), c.slots) << c.block;
}

constexpr RunMode kCheck = RunMode::Check;
constexpr RunMode kPlot = RunMode::Plot;

// Rows given in both modes show what a plot run lets pass: "+" and lower case (14), an address
// without data (4) and an axis given twice (13). It still marks improper addresses, unknown G
// codes and two codes of one group. A rejected character is dropped and the word goes on, so "G1
// x2" becomes G12. Codes 20 and 18 open and close a skipped stretch, also when stored 200 higher,
// as 220 and 218. After a \x escape the next character must not be a hex digit, or the compiler
// takes it into the escape.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ScanTable,
    ::testing::Values(
        ScanCase{"N10G1X1.5Y-2.", kCheck, {"N10", "G1", "X1.5", "Y-2."}, {}}, ScanCase{"X-1-2", kCheck, {"X-12"}, {6}},
        ScanCase{"X1.2.3", kCheck, {"X1.2.3"}, {5}}, ScanCase{"X1-2", kCheck, {"X1-2"}, {6}},
        ScanCase{"S-100", kCheck, {"S-100"}, {6}},  // S may not be negative
        ScanCase{"N1.", kCheck, {"N1."}, {5}},      // N may not carry a point
        ScanCase{"(TOOL CHANGE) G0 X1", kCheck, {"G0", "X1"}, {}}, ScanCase{"[A%] G0 {B} X1", kCheck, {"G0", "X1"}, {}},
        ScanCase{"(OPEN] X1", kCheck, {"X1"}, {}},  // any closing bracket ends it
        ScanCase{"X1 (COMMENT", kCheck, {"X1"}, {}}, ScanCase{"%G0 X1", kCheck, {"G0", "X1"}, {2}},
        ScanCase{"%G0 X1", kPlot, {"G0", "X1"}, {2}},
        ScanCase{" \tG0 X1", kCheck, {"G0", "X1"}, {}},  // blank and tab before words
        ScanCase{"X+1.0", kCheck, {"X1.0"}, {14}}, ScanCase{"X+1.0", kPlot, {"X1.0"}, {}},
        ScanCase{"G1 x2", kCheck, {"G12"}, {1, 14}},                                           // "12" is in no group
        ScanCase{"G1 x2", kPlot, {"G12"}, {1}}, ScanCase{"G1\tX1", kCheck, {"G1", "X1"}, {}},  // a tab is a blank
        ScanCase{"G1\rX1", kCheck, {"G1", "X1"}, {14}},     // other control characters are not
        ScanCase{"/N5 X1", kCheck, {"/", "N5", "X1"}, {}},  // a bare "/" is no fault
        ScanCase{"X Y1", kCheck, {"X", "Y1"}, {4}}, ScanCase{"X Y1", kPlot, {"X", "Y1"}, {}},
        ScanCase{"X1 B2", kPlot, {"X1", "B2"}, {3}}, ScanCase{"X1 X2", kCheck, {"X1", "X2"}, {13}},
        ScanCase{"X1 X2", kPlot, {"X1", "X2"}, {}}, ScanCase{"G1 G2", kPlot, {"G1", "G2"}, {13}},
        ScanCase{"X1\x14Y2\x12Z3", kCheck, {"X1", "Z3"}, {}},
        ScanCase{"X1\xDCY2\xDAZ3", kCheck, {"X1", "Z3"}, {}},  // as the editor stores them
        ScanCase{"X1\x12Y2", kCheck, {"X1", "Y2"}, {}}),       // a lone 18 is ignored
    [](const auto& info) {
      // The mode is part of the name because the same block occurs in both modes and test names
      // must be unique.
      return test::TextName(info.param.block) + (info.param.mode == kPlot ? "_Plot" : "_Check");
    });

TEST(Scan, GCodeListAndMotionCancel) {
  Checker k(Mill());
  k.Test("N10G1X1.5Y-2.");
  // The word stays "G1" as written, while the list of G codes gets it filled up to two characters
  // for the lookup in the groups.
  EXPECT_EQ(k.words.gCodes, Words{"01"});
  EXPECT_TRUE(k.words.motionCancel);
  EXPECT_EQ(k.words.Value('X'), "1.5");
  EXPECT_EQ(k.words.Value('Y'), "-2.");
  EXPECT_EQ(k.words.values[2], "-2.");  // Y is the second slot
  EXPECT_EQ(k.words.Value('N'), "");
  // G is left out here; its codes are in gCodes.
  EXPECT_EQ(k.words.addressesUsed, "NXY");
  // Neither 81 nor 4 is below 4. In the next block one G03 is enough, whatever stands beside it.
  k.Test("G81 G4 X1");
  EXPECT_EQ(k.words.gCodes, (Words{"81", "04"}));
  EXPECT_FALSE(k.words.motionCancel);
  k.Test("G90 G03 X1");
  EXPECT_TRUE(k.words.motionCancel);
}

// A G word below 4 cancels a cycle; its data is read as Val reads it, with
// leading zeros, points and signs.
TEST(Scan, MotionCancelReadsTheGData) {
  // The limit is strict: 3.9 cancels, 4.0 does not, and any negative number does. Long runs of
  // zeros must not upset the reading, so twenty digits ending in 3 are still 3. A bare G has no
  // data and must not be taken for G0, although empty text would read as zero.
  struct Case {
    const char* block;
    bool cancel;
  } cases[] = {
      {"G0", true},
      {"G00", true},
      {"G1", true},
      {"G03", true},
      {"G3", true},
      {"G4", false},
      {"G04", false},
      {"G10", false},
      {"G80", false},
      {"G0003", true},
      {"G0004", false},
      {"G3.9", true},
      {"G4.0", false},
      {"G.5", true},
      {"G-5", true},
      {"G00000000000000000003", true},
      {"G000000000000000000040", false},
      {"G81 G4", false},
      {"G81 G2", true},
      {"G", false},
  };
  for (const auto& c : cases) {
    Checker k(Mill());
    k.Test(c.block);
    EXPECT_EQ(k.words.motionCancel, c.cancel) << c.block;
  }
}

TEST(Scan, LowerCaseBlockIsWordlessAndDropsItsMarks) {
  Checker k(Mill());
  BlockWords w;
  FaultMarks marks;
  // Called directly to see the marks of the scan, since TestBlock clears them again for a block
  // without words.
  ScanBlock(k.ctx, "x1", w, marks);
  EXPECT_TRUE(marks.Has(Fault::NoAddress));  // data without address, not an invalid character
  EXPECT_FALSE(marks.Has(Fault::InvalidCharacter));
  EXPECT_TRUE(w.words.empty());
  EXPECT_EQ(k.Test("x1"), BlockVerdict::NoWords);
  EXPECT_FALSE(k.marks.Any());
  EXPECT_EQ(k.Test("X1"), BlockVerdict::Passed);
}

TEST(Scan, PercentAloneIsWordless) {
  Checker k(Mill());
  EXPECT_EQ(k.Test("%"), BlockVerdict::NoWords);
  EXPECT_FALSE(k.marks.Any());
  EXPECT_EQ(k.Test("(ONLY A COMMENT)"), BlockVerdict::NoWords);
  // The same "%" now counts as a fault, because the block has a word and keeps its marks.
  EXPECT_EQ(k.Test("%X1"), BlockVerdict::Faulty);
  EXPECT_EQ(k.Marked(), Slots{2});
}

TEST(Scan, CommentEndsWithItsBlock) {
  Checker k(Mill());
  k.Test("X1 (COMMENT");
  // The comment left open by the block before is forgotten, so Y2 is read as a word. A skipped
  // stretch behaves the other way and runs on into later blocks.
  EXPECT_EQ(k.Test("Y2) Z3"), BlockVerdict::Faulty);
  EXPECT_EQ(k.words.words, (Words{"Y2", "Z3"}));
  EXPECT_EQ(k.Marked(), Slots{14});  // the ")" outside a comment
}

TEST(Scan, SkipStretchRunsOverBlocks) {
  Checker k(Mill());
  k.Test("X1 \x14 Y2");
  EXPECT_EQ(k.words.words, Words{"X1"});
  EXPECT_TRUE(k.ctx.skipStretch);
  // Nothing of this block is scanned, because the stretch opened in the block before is still on.
  // The block counts as wordless, not as faulty.
  EXPECT_EQ(k.Test("G1 X5 (A"), BlockVerdict::NoWords);
  EXPECT_EQ(k.Test("Z3 \x12 X4"), BlockVerdict::Passed);
  EXPECT_EQ(k.words.words, Words{"X4"});
  EXPECT_FALSE(k.ctx.skipStretch);
  // A comment does not hide the switch: the stretch starts inside it.
  k.Test("X1 (A \x14) Y2");
  EXPECT_TRUE(k.ctx.skipStretch);
  // Without this reset a stretch left open at the end of one run would swallow the first blocks of
  // the next.
  PowerUp(k.ctx);
  EXPECT_FALSE(k.ctx.skipStretch);
}

TEST(Scan, SurplusWordsAreScannedButNotKept) {
  Checker k(Mill());
  // Fifteen words are kept, N1 to H1.
  k.Test("N1G1X1Y1Z1I1J1K1R1F1S1M3T1D1H1L1.1.");  // L1.1. is the 16th word
  ASSERT_EQ(k.words.words.size(), 15u);
  EXPECT_EQ(k.words.words.back(), "H1");
  EXPECT_EQ(k.words.Value('L'), "");
  EXPECT_EQ(k.Marked(), Slots{5});  // its points were still tested
}

TEST(Scan, AddressValueSlotsAndFeedCarry) {
  Checker k(Mill());
  k.Test("G1 X1 X2 F10. E3 S500 M3");
  EXPECT_EQ(k.words.Value('X'), "2");  // the last word of a letter
  EXPECT_EQ(k.words.Value('S'), "500");
  // The E word wins over F10. in the same block: 3 hundredths give .03. A feed worked out from E
  // is written with a leading blank.
  EXPECT_EQ(k.words.Value('F'), " .03");  // E without a point: hundredths
  k.Test("Y1");
  EXPECT_EQ(k.words.Value('X'), "");
  EXPECT_EQ(k.words.Value('S'), "");
  EXPECT_EQ(k.words.Value('E'), "");
  // Only the feed is carried into the words of a block that has no F; X, S and E start empty each
  // time.
  EXPECT_EQ(k.words.Value('F'), k.ctx.feed);
}

// ---- Coordinate values ----

struct IncCase {
  // The three machine items that decide how data is scaled. Of the two increment items only the
  // one for the units in force, given by metric, has a say.
  const char* noPoint;
  const char* inch;
  const char* metricInc;
  const char* data;
  bool metric;
  double value;
};

class IncrementTable : public ::testing::TestWithParam<IncCase> {};

TEST_P(IncrementTable, Value) {
  const IncCase& c = GetParam();
  MachineData m = Mill();
  m.noPointMeaning = c.noPoint;
  m.incrementInch = c.inch;
  m.incrementMetric = c.metricInc;
  EXPECT_DOUBLE_EQ(WordToIncrements(c.data, c.metric, m), c.value) << c.data;
}

// Without a point, "2" fills the digits up to seven with zeros on the right, sign not counted:
// "-15" becomes -1500000, and nine digits are cut to the first seven. "3" turns "1" into 100000,
// and "1" takes the number as it is. With a point the increment item n scales by 10 to the power
// n+2 for inch and n+1 for metric: 1.5 with n = 1 gives 1500, 2.5 metric with n = 1 gives 250. The
// oversized items all give the results of n = 9.
INSTANTIATE_TEST_SUITE_P(
    Data, IncrementTable,
    ::testing::Values(IncCase{"2", "2", "2", "1", false, 1000000}, IncCase{"2", "2", "2", "-15", false, -1500000},
                      IncCase{"2", "2", "2", "1.5", false, 15000}, IncCase{"3", "2", "2", "1", false, 100000},
                      IncCase{"3", "2", "2", "-1", false, -100000},
                      IncCase{"2", "2", "2", "123456789", false, 1234567},  // cut to the field
                      IncCase{"1", "2", "2", "15000", false, 15000}, IncCase{"1", "2", "2", "1.5", false, 15000},
                      IncCase{"1", "1", "2", "1.5", false, 1500}, IncCase{"1", "3", "2", "-.5", false, -50000},
                      IncCase{"1", "2", "1", "2.5", true, 250}, IncCase{"1", "2", "2", "2.5", true, 2500},
                      IncCase{"1", "2", "3", "2.5", true, 25000}, IncCase{"1", "2", "2", "", false, 0},
                      // Increment items beyond any machine's: the finest increment there is.
                      IncCase{"1", "1E30", "2", "1.5", false, 1.5e11},
                      IncCase{"1", "2000000000", "2", "1.5", false, 1.5e11},
                      IncCase{"1", "2", "1E30", "2.5", true, 2.5e10}),
    [](const auto& info) {
      // The items are in the name because data such as "1.5" occurs in several rows.
      const IncCase& c = info.param;
      return test::TextName(c.data) + "_NoPoint" + c.noPoint +
             (c.metric ? "_Metric" + test::TextName(c.metricInc) : "_Inch" + test::TextName(c.inch));
    });

// ---- Rules ----

TEST(Rules, PowerUpValues) {
  MachineData m = Lathe();
  // For each of these items "2" selects the second code of its pair: G01 for G00, G91 for G90, G21
  // for G20 and G99 for G98.
  m.powerUpMotion = "2";
  m.powerUpDistance = "2";
  m.powerUpUnits = "2";
  m.powerUpFeedMode = "2";
  Checker lathe(m);
  EXPECT_EQ(lathe.ctx.modal.groups[1], "01");
  EXPECT_EQ(lathe.ctx.modal.groups[3], "91");
  EXPECT_EQ(lathe.ctx.modal.groups[6], "21");
  EXPECT_EQ(lathe.ctx.modal.groups[5], "99");
  // The lathe's group 2 holds G96 and G97, no planes, so it starts empty where the mill gets G17.
  EXPECT_EQ(lathe.ctx.modal.groups[2], "");
  EXPECT_TRUE(lathe.ctx.modal.Metric());
  Checker mill(Mill());
  EXPECT_EQ(mill.ctx.modal.groups[1], "00");
  EXPECT_EQ(mill.ctx.modal.groups[3], "90");
  EXPECT_EQ(mill.ctx.modal.groups[6], "20");
  EXPECT_EQ(mill.ctx.modal.groups[5], "98");
  EXPECT_EQ(mill.ctx.modal.groups[2], "17");
  EXPECT_FALSE(mill.ctx.modal.Metric());
  // A run starts afresh.
  mill.Test("G1 G91 F0 S900 X1");
  // The same context is used again: feed and spindle of the last run must go along with the modal
  // codes, or F0 would turn the first G1 of the new run into rapid.
  PowerUp(mill.ctx);
  EXPECT_EQ(mill.ctx.modal.groups[1], "00");
  EXPECT_EQ(mill.ctx.modal.groups[3], "90");
  EXPECT_EQ(mill.ctx.modal.spindle, 0);
  EXPECT_EQ(mill.ctx.feed, "");
}

TEST(Rules, TwoCodesOfOneGroup) {
  Checker k(Mill());
  // Both codes are in group 1. The fault is marked, but the later code still takes effect, so the
  // state after a faulty block is that of its last code.
  EXPECT_EQ(k.Test("G01 G00"), BlockVerdict::Faulty);
  EXPECT_EQ(k.Marked(), Slots{13});
  EXPECT_EQ(k.ctx.modal.groups[1], "00");
}

TEST(Rules, CodesOfThreeGroups) {
  Checker k(Mill());
  // Several G codes in one block are fine as long as each belongs to another group.
  EXPECT_EQ(k.Test("G2 G17 G91"), BlockVerdict::Passed);
  EXPECT_EQ(k.ctx.modal.groups[1], "02");
  EXPECT_EQ(k.ctx.modal.groups[2], "17");
  EXPECT_EQ(k.ctx.modal.groups[3], "91");
  // Modal groups keep their codes, one-shot groups last one block.
  k.Test("G4 G81 X1");
  EXPECT_EQ(k.ctx.modal.groups[0], "04");
  EXPECT_EQ(k.ctx.modal.groups[9], "81");
  k.Test("X2");
  EXPECT_EQ(k.ctx.modal.groups[0], "");
  EXPECT_EQ(k.ctx.modal.groups[9], "");
  EXPECT_EQ(k.ctx.modal.groups[1], "02");
  EXPECT_EQ(k.ctx.modal.groups[3], "91");
}

TEST(Rules, InvalidGCodeStopsTheGCodes) {
  Checker k(Mill());
  EXPECT_EQ(k.Test("G05 G06 G91"), BlockVerdict::Faulty);
  EXPECT_EQ(k.Marked(), Slots{1});
  // The first unknown code is the one reported; G06 is never reached.
  EXPECT_EQ(k.marks.invalidGCode, "05");
  EXPECT_EQ(k.ctx.modal.groups[3], "90");  // G91 was not examined
}

TEST(Rules, OnlyTwoCharacterCodesAreReported) {
  Checker k(Mill());
  // 123 is in no group either, but only codes of exactly two characters are looked up, so it
  // passes without a word.
  EXPECT_EQ(k.Test("G123 X1"), BlockVerdict::Passed);
  MachineData m = Mill();
  // Needed so that the point itself is no fault; otherwise the block would fail for its decimal
  // point and say nothing about the code.
  m.decimalAddresses += "G";
  Checker k2(m);
  EXPECT_EQ(k2.Test("G1.5 X1"), BlockVerdict::Passed);
  EXPECT_EQ(k2.words.gCodes, Words{"1.5"});
}

TEST(Rules, GroupListsAreReadInPairs) {
  MachineData m = Mill();
  m.gCodeGroups[7] = "4";      // shorter than a pair: passed over
  m.gCodeGroups[8] = "40414";  // "14" at positions 2-3 is no pair
  Checker k(m);
  EXPECT_EQ(k.Test("G41"), BlockVerdict::Passed);
  EXPECT_EQ(k.ctx.modal.groups[8], "41");
  // "40414" is read as 40, 41 and a single 4 left over. A plain text search would find 14 and let
  // this block pass.
  EXPECT_EQ(k.Test("G14"), BlockVerdict::Faulty);
  EXPECT_EQ(k.marks.invalidGCode, "14");
}

TEST(Rules, MillMotionCodeForm) {
  MachineData m = Mill();
  m.gCodeGroups[1] = "0001020333";
  Checker k(m);
  // On a mill the group 1 code is kept as "0" and its last digit, so G33 is found as 33 and stored
  // as 03.
  EXPECT_EQ(k.Test("G33 X1"), BlockVerdict::Passed);
  EXPECT_EQ(k.ctx.modal.groups[1], "03");
  EXPECT_FALSE(k.ctx.modal.latheCycle);
}

TEST(Rules, LatheThreadingKeepsItsCode) {
  // On a lathe 33 is an exception to that shortening, while other codes that start no cycle are
  // shortened there too, as G24 to 04.
  Checker k(Lathe());
  k.Test("G33 X1");
  EXPECT_EQ(k.ctx.modal.groups[1], "33");
}

// The units list decides which codes can start a turning cycle, so each row gives both lists.
struct CycleCase {
  const char* units;   // item 32
  const char* motion;  // item 27
  const char* block;
  bool cycle;
  const char* group1;
};

class LatheCycleTable : public ::testing::TestWithParam<CycleCase> {};

TEST_P(LatheCycleTable, Flag) {
  const CycleCase& c = GetParam();
  MachineData m = Lathe();
  m.gCodeGroups[6] = c.units;
  m.gCodeGroups[1] = c.motion;
  Checker k(m);
  k.Test(c.block);
  EXPECT_EQ(k.ctx.modal.latheCycle, c.cycle) << c.block;
  EXPECT_EQ(k.ctx.modal.groups[1], c.group1) << c.block;
}

// With a "7" in the units list G20 and G24 are cycles, without one G90 and G94 are. A cycle keeps
// its full code in group 1. A code of the other set is no cycle and is shortened to "0" and its
// last digit: G90 becomes 00, G24 becomes 04.
INSTANTIATE_TEST_SUITE_P(
    Codes, LatheCycleTable,
    ::testing::Values(CycleCase{"7071", "00010220", "G20 X1", true, "20"},
                      CycleCase{"7071", "0001022124", "G24 X1", true, "24"},
                      CycleCase{"2021", "00010290", "G90 X1", true, "90"},
                      CycleCase{"2021", "0001027794", "G94 X1", true, "94"},
                      CycleCase{"7071", "00010290", "G90 X1", false, "00"},  // a "7" list: no G90 cycle
                      CycleCase{"2021", "00010224", "G24 X1", false, "04"},  // no "7": no G24 cycle
                      CycleCase{"2021", "00010290", "G1 X1", false, "01"}),
    [](const auto& info) { return test::TextName(info.param.block) + "_Units" + info.param.units; });

TEST(Rules, LatheCycleStaysWhileGroupOneHoldsIt) {
  MachineData m = Lathe();
  m.gCodeGroups[6] = "2021";
  m.gCodeGroups[1] = "00010290";
  Checker k(m);
  k.Test("G90 X1 Z1");
  EXPECT_TRUE(k.ctx.modal.latheCycle);
  // No G code here: the flag follows the code held in group 1, so it lasts until another motion
  // code replaces it.
  k.Test("X2");
  EXPECT_TRUE(k.ctx.modal.latheCycle);
  k.Test("G0 X3");
  EXPECT_FALSE(k.ctx.modal.latheCycle);
  Checker mill(Mill());
  // Put in by hand, since G90 on this mill belongs to group 3 and would never get into group 1. It
  // shows that the kind of machine counts and not only the code.
  mill.ctx.modal.groups[1] = "90";
  mill.Test("X1");
  EXPECT_FALSE(mill.ctx.modal.latheCycle);  // mills have no turning cycles
}

TEST(Rules, FeedZeroMeansRapid) {
  Checker k(Mill());
  k.Test("G1 X1 F0");
  EXPECT_EQ(k.ctx.modal.groups[1], "00");
  // The feed is carried from block to block, so the zero overrides this G1 as well, until a block
  // brings another F.
  k.Test("G1 X2");
  EXPECT_EQ(k.ctx.modal.groups[1], "00");  // F0 is still in force
  k.Test("G1 X3 F10.");
  EXPECT_EQ(k.ctx.modal.groups[1], "01");
  k.Test("X4");
  EXPECT_EQ(k.words.Value('F'), "10.");
  EXPECT_EQ(k.ctx.modal.groups[1], "01");
}

TEST(Rules, NoFeedYetIsNotFeedZero) {
  Checker k(Mill());
  // After power-up the feed is empty text, which would read as zero. It has to be told apart from
  // F0, or each program would start in rapid.
  k.Test("G1 X1");
  EXPECT_EQ(k.ctx.modal.groups[1], "01");
}

TEST(Rules, EWordGivesTheFeed) {
  Checker k(Mill());
  k.Test("G1 X1 F5. E250");
  // 250 hundredths are 2.5, and E replaces the F5. of the same block. An E word with a point, as
  // in the next block, is taken over as written, without a blank.
  EXPECT_EQ(k.words.Value('F'), " 2.5");
  EXPECT_EQ(k.ctx.feed, " 2.5");
  k.Test("X2 E.75");
  EXPECT_EQ(k.ctx.feed, ".75");
  k.Test("X3");
  EXPECT_EQ(k.words.Value('F'), ".75");
  // An E word too large for a number gives the largest feed there is.
  k.Test("X4 E" + std::string(400, '9'));
  EXPECT_EQ(k.ctx.feed.substr(0, 8), " 1797693");
  // The number stops at the largest double, which has 309 digits; as hundredths it has 307, and
  // the leading blank makes 308.
  EXPECT_EQ(k.ctx.feed.size(), 308u);
}

TEST(Rules, SpindleValueCarriesOver) {
  Checker k(Mill());
  k.Test("S1200 M3");
  EXPECT_EQ(k.ctx.modal.spindle, 1200);
  k.Test("X1");
  // The spindle speed carries over as a number in the modal state, while the S value among the
  // words is empty in this block.
  EXPECT_EQ(k.ctx.modal.spindle, 1200);
}

struct MCase {
  const char* list;
  const char* block;
  bool passes;
  // Empty when the M test finds no fault, otherwise the data filled up to two characters, as "08"
  // for M8.
  const char* shown;  // the M data of the message
};

class MCodeTable : public ::testing::TestWithParam<MCase> {};

TEST_P(MCodeTable, Test) {
  const MCase& c = GetParam();
  MachineData m = Mill();
  m.mCodes = c.list;
  Checker k(m);
  k.Test(c.block);
  // Looks at this one fault and not at the verdict, since a block may fail for something else.
  EXPECT_EQ(k.marks.Has(Fault::ImproperMCode), !c.passes) << c.block;
  EXPECT_EQ(k.marks.mData, c.shown) << c.block;
}

// The list is read in pairs: "0305" holds 03 and 05, so M30 fails although "30" stands in the
// middle of the text. Data of three characters is not looked up, and a bare M has nothing to look
// up. An empty list allows no code at all, not even M0.
INSTANTIATE_TEST_SUITE_P(Codes, MCodeTable,
                         ::testing::Values(MCase{"0003040530", "M3", true, ""}, MCase{"0003040530", "M30", true, ""},
                                           MCase{"0003040530", "M8", false, "08"},
                                           MCase{"0003040530", "M300", true, ""}, MCase{"0003040530", "X1", true, ""},
                                           MCase{"0003040530", "M", true, ""}, MCase{"0305", "M30", false, "30"},
                                           MCase{"0305", "M05", true, ""}, MCase{"", "M0", false, "00"}),
                         [](const auto& info) {
                           return test::TextName(info.param.block) + "_List" + test::TextName(info.param.list);
                         });

struct TCase {
  MachineData machine;
  const char* block;
  long tool;
  long offset;
  Slots slots;
};

// Sets an item by its number. The data is taken by value and returned, so calls can be nested to
// change several items of one machine.
MachineData With(MachineData m, int item, const char* value) {
  m.Item(item) = value;
  return m;
}

class ToolTable : public ::testing::TestWithParam<TCase> {};

TEST_P(ToolTable, Numbers) {
  const TCase& c = GetParam();
  Checker k(c.machine);
  k.Test(c.block);
  EXPECT_EQ(k.ctx.modal.tool, c.tool) << c.block;
  EXPECT_EQ(k.ctx.modal.offset, c.offset) << c.block;
  EXPECT_EQ(k.Marked(), c.slots) << c.block;
}

// With k = 2, T0304 splits into 030 and 4, so tool 30 and offset 4; with k = 3 it splits into 03
// and 04. With k = 1 or empty the whole number is the tool and the offset comes from D or H. If
// both are given, the larger one counts. The limits are inclusive: 20 offsets allow D20 and mark
// D21. A number too large for a long stops at its maximum and so is still marked as too high
// instead of wrapping round into the range.
INSTANTIATE_TEST_SUITE_P(
    Codes, ToolTable,
    ::testing::Values(
        TCase{With(Lathe(), 13, "2"), "T0304", 30, 4, {}},
        TCase{With(With(Lathe(), 13, "3"), 10, "9"), "T0304", 3, 4, {}},
        TCase{With(With(Lathe(), 13, "3"), 10, "9"), "T0312", 3, 12, {11}},
        TCase{With(With(Lathe(), 13, "3"), 10, "9"), "T0309", 3, 9, {}},  // the highest offset
        TCase{With(With(Lathe(), 13, "3"), 10, "9"), "T0310", 3, 10, {11}},
        TCase{With(Lathe(), 13, "2"), "T409", 40, 9, {}},  // highest tool and offset
        TCase{With(Lathe(), 13, "3"), "T4", 0, 4, {}},     // not longer than k: no tool
        TCase{With(Lathe(), 13, "1"), "T5 D3", 5, 3, {}},  // T selects the tool only
        TCase{With(Lathe(), 13, ""), "T5", 5, 0, {}},      // k = 0
        TCase{Mill(), "T5 D12 H3", 5, 12, {}}, TCase{Mill(), "T5 D3 H12", 5, 12, {}}, TCase{Mill(), "T11", 11, 0, {9}},
        TCase{Mill(), "T1 D21", 1, 21, {11}}, TCase{Mill(), "T10 D20 H20", 10, 20, {}},  // the highest tool and offset
        TCase{Mill(), "T1 H21", 1, 21, {11}},
        TCase{With(Mill(), 11, ""), "T1", 1, 0, {9}},  // empty item 11 counts as 0
        TCase{With(Mill(), 11, ""), "T0", 0, 0, {}}, TCase{Mill(), "X1", 0, 0, {}},
        // Numbers beyond the range of a tool number.
        TCase{Mill(), "T99999999999999999999", std::numeric_limits<long>::max(), 0, {9}},
        TCase{Mill(), "T1 D99999999999999999999", 1, std::numeric_limits<long>::max(), {11}},
        TCase{With(Lathe(), 13, "2"), "T9999999999999999999999", std::numeric_limits<long>::max(), 9, {9}}),
    [](const auto& info) {
      const MachineData& m = info.param.machine;
      return test::TextName(info.param.block) + (m.machineType == "1" ? "_Mill" : "_Lathe") + "_TCode" +
             test::TextName(m.tCodeMeaning) + "_Offsets" + test::TextName(m.toolOffsets) + "_Tools" +
             test::TextName(m.toolCount);
    });

TEST(Rules, ToolChangeTime) {
  Checker k(Mill());
  // M6 is not in the mill's M list, so this block is faulty, yet its tool change is counted.
  k.Test("T5 M6");
  EXPECT_DOUBLE_EQ(k.ctx.toolChangeSeconds, 6);
  k.Test("T0");   // tool 0: no change
  k.Test("T11");  // too high: reported, no time
  k.Test("X1");
  EXPECT_DOUBLE_EQ(k.ctx.toolChangeSeconds, 6);
  // The seconds add up over the run: 6 for T5 and 6 for T2.
  k.Test("T2");
  EXPECT_DOUBLE_EQ(k.ctx.toolChangeSeconds, 12);
}

TEST(Rules, LatheUCountsAsX) {
  Checker k(Lathe());
  // U and X both move the same axis on a lathe, so giving both is contradictory. On the mill U is
  // a letter of its own, and a plot run does not test for this.
  EXPECT_EQ(k.Test("X1 U2"), BlockVerdict::Faulty);
  EXPECT_EQ(k.Marked(), Slots{13});
  EXPECT_EQ(k.Test("Z1 W2"), BlockVerdict::Faulty);
  EXPECT_EQ(k.Marked(), Slots{13});
  Checker mill(Mill());
  EXPECT_EQ(mill.Test("X1 U2"), BlockVerdict::Passed);
  Checker plot(Lathe(), RunMode::Plot);
  EXPECT_EQ(plot.Test("X1 U2"), BlockVerdict::Passed);
}

TEST(Rules, UnitsReportedOnce) {
  MachineData m = Mill();
  // With "3" the machine starts with neither inch nor metric in force, so the program has to
  // choose before its first coordinate.
  m.powerUpUnits = "3";
  Checker k(m);
  EXPECT_EQ(k.ctx.modal.groups[6], "");
  EXPECT_EQ(k.Test("G1 F10."), BlockVerdict::Passed);  // no coordinate yet
  EXPECT_EQ(k.Test("X1"), BlockVerdict::Faulty);
  EXPECT_EQ(k.Marked(), Slots{15});
  // The marker takes the place of a units code, so the group is no longer empty and the next
  // coordinate is not reported again. It does not count as metric, and a real G21 replaces it.
  EXPECT_EQ(k.ctx.modal.groups[6], kUnitsMarker);
  EXPECT_FALSE(k.ctx.modal.Metric());
  EXPECT_EQ(k.Test("Y2"), BlockVerdict::Passed);
  EXPECT_EQ(k.Test("G21 Z2"), BlockVerdict::Passed);
  EXPECT_TRUE(k.ctx.modal.Metric());
  // A new run, since k has already reported. The G code of a block takes effect before its
  // coordinates are tested, so both may stand in one block.
  Checker first(m);
  EXPECT_EQ(first.Test("G20 X1"), BlockVerdict::Passed);  // the code comes first
}

// ---- Report ----

struct ReportRig {
  // Adds a screen and a printer to a Checker. The cursor is put on row 5, so a check run writes
  // its LINE row there and its messages from row 6 on.
  test::Rig rig;
  Checker k;
  explicit ReportRig(RunMode mode, MachineData m = Mill()) : k(std::move(m), mode) {
    rig.p.screen.Cls();
    rig.p.screen.Locate(5, 1);
  }
  int Report(int line, std::string_view block, bool printer) {
    // Run first to fill the marks that ReportFaults prints and then clears.
    EXPECT_EQ(k.Test(block), BlockVerdict::Faulty);
    return ReportFaults(rig.p, k.ctx, line, block, k.marks, printer);
  }
};

// A line of the full width takes one row; a longer one goes on at column 1
// of the next row, and the printer gets it whole.
TEST(Report, LongLinesWrapAtTheScreenWidth) {
  ReportRig r(RunMode::Check);
  // 14 blanks, 48 columns of text up to the tool, 15 for T and its digits and 3 for the closing
  // marks make exactly 80.
  const std::string fits = "T" + std::string(14, '9');  // a message of 80 columns
  const std::string longer = "T" + std::string(30, '9');
  EXPECT_EQ(r.Report(1, fits, false), 0);
  EXPECT_EQ(r.rig.p.screen.RowText(6),
            std::string(14, ' ') + "T - CODE EXCEEDS THE MAXIMUM NUMBER OF TOOLS << " + fits + " >>");
  // The full row must not push the cursor down twice; an extra line feed would leave row 7 blank.
  EXPECT_EQ(r.rig.p.screen.CursorRow(), 7);
  EXPECT_EQ(r.Report(2, longer, true), 0);
  const std::string message =
      std::string(14, ' ') + "T - CODE EXCEEDS THE MAXIMUM NUMBER OF TOOLS << " + longer + " >>";
  // The message has 96 columns, 80 on row 8 and 16 on row 9.
  EXPECT_EQ(r.rig.p.screen.RowText(8) + r.rig.Row(9), message);
  EXPECT_EQ(r.rig.p.screen.CursorRow(), 10);
  EXPECT_NE(r.rig.printer.output.find(message + "\r\n"), std::string::npos);
}

TEST(Report, CheckRunLines) {
  ReportRig r(RunMode::Check);
  EXPECT_EQ(r.Report(12, "G1 X1 B2 M8", false), 0);
  EXPECT_EQ(r.rig.Row(5), "LINE  12 : G1 X1 B2 M8");
  EXPECT_EQ(r.rig.At(6, 1, 14), std::string(14, ' '));
  // The message shows the whole list of illegal addresses, not just the B that was found.
  EXPECT_EQ(r.rig.Row(6), std::string(14, ' ') + "IMPROPER ADDRESS USED << BQ >>");
  EXPECT_EQ(r.rig.At(7, 15, 60), "IMPROPER M - CODE FOR MACHINE  #AB12  << M08 >>" + std::string(13, ' '));
  EXPECT_EQ(r.rig.Row(8), "");
  EXPECT_EQ(r.rig.p.screen.CursorRow(), 8);
  EXPECT_EQ(r.rig.p.screen.CursorCol(), 1);
  EXPECT_FALSE(r.k.marks.Any());
  EXPECT_TRUE(r.rig.printer.output.empty());
  EXPECT_TRUE(r.rig.speaker.tones.empty());
}

TEST(Report, EveryMessageInSlotOrder) {
  // Item 44 leaves the units open, which is needed to get the last message of the list.
  ReportRig r(RunMode::Check, With(Mill(), 44, "3"));
  // 1 G05, 2 "%", 3 B, 4 bare Y, 5 N1., 6 S-, 7 M8, 9 T11, 11 D21, 13 Z twice, 14 "+", 15 units.
  EXPECT_EQ(r.Report(7, "%G05 B1 Y N1. S-1 M8 T11 D21 Z1 Z+2", true), 0);
  std::vector<std::string> expected = {
      "INVALID G - CODE  << 05 >>",
      "NUMBER , (-)SIGN, OR DECIMAL POINT WITHOUT ADDRESS",
      "IMPROPER ADDRESS USED << BQ >>",
      "ADDRESS WITH NO DATA",
      "DECIMAL POINT ERROR",
      "MINUS SIGN ERROR",
      "IMPROPER M - CODE FOR MACHINE  #AB12  << M08 >>",
      "T - CODE EXCEEDS THE MAXIMUM NUMBER OF TOOLS << T11 >>",
      "OFFSET NUMBER TOO LARGE",
      "CONTRADICTORY DATA IN SAME BLOCK",
      "INVALID CHARACTER ?   &,@,<,?  ETC.",
      "INCH - METRIC MODE NOT ESTABLISHED",
  };
  EXPECT_EQ(r.rig.Row(5), "LINE  7 : %G05 B1 Y N1. S-1 M8 T11 D21 Z1 Z+2");
  std::string printed = "LINE  7 : %G05 B1 Y N1. S-1 M8 T11 D21 Z1 Z+2\r\n";
  // Twelve messages fill rows 6 to 17, and the printer must get the same lines in the same order.
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(r.rig.Row(6 + static_cast<int>(i)), std::string(14, ' ') + expected[i]);
    printed += std::string(14, ' ') + expected[i] + "\r\n";
  }
  EXPECT_EQ(r.rig.printer.output, printed);
}

TEST(Report, PrinterFailureIsReturned) {
  ReportRig r(RunMode::Check);
  // The failure must not cost the operator the message: the screen still shows it and the marks
  // are still cleared, and only the return value tells of the printer.
  r.rig.printer.failWith = kDeviceTimeout;
  EXPECT_EQ(r.Report(3, "M8", true), kDeviceTimeout);
  EXPECT_EQ(r.rig.Row(6), std::string(14, ' ') + "IMPROPER M - CODE FOR MACHINE  #AB12  << M08 >>");
  EXPECT_FALSE(r.k.marks.Any());
}

TEST(Report, PlotRunAtTheTop) {
  ReportRig r(RunMode::Plot);
  // Put far from the top to show that a plot report does not start at the cursor.
  r.rig.p.screen.Locate(20, 30);
  int64_t start = r.rig.clock.Millis();
  EXPECT_EQ(r.Report(12, "G1 X1 T11", true), 0);
  std::string head = "LINE  12 : G1 X1 T11";
  // The LINE row is filled with 66 columns less the length of the block: 9 for this block gives 57
  // blanks. The last 3 columns are blank from the cleared screen.
  EXPECT_EQ(r.rig.At(1, 1, 80), head + std::string(66 - 9, ' ') + std::string(80 - head.size() - 57, ' '));
  EXPECT_EQ(head.size() + 57, 77u);
  EXPECT_EQ(r.rig.At(2, 15, 54), "T - CODE EXCEEDS THE MAXIMUM NUMBER OF TOOLS << T11 >>");
  EXPECT_EQ(r.rig.p.screen.CursorRow(), 3);
  EXPECT_TRUE(r.rig.printer.output.empty());  // plot runs never print
  ASSERT_EQ(r.rig.speaker.tones.size(), 1u);
  EXPECT_EQ(r.rig.speaker.tones[0].hz, 98);
  EXPECT_EQ(r.rig.speaker.tones[0].ms, 500);
  EXPECT_EQ(r.rig.clock.Millis() - start, 500);  // no pause after the tone
}

TEST(Report, PlotLineCoversTheBlockDisplay) {
  ReportRig r(RunMode::Plot);
  // Filled with a visible character, so that blanks written by the report can be told from columns
  // it leaves alone.
  r.rig.p.screen.PutText(1, 1, std::string(80, '#'));
  r.Report(5, "X1 B1", false);
  // 15 + 61 = 76 columns are overwritten; the rest of row 1 stays.
  EXPECT_EQ(r.rig.At(1, 1, 80), "LINE  5 : X1 B1" + std::string(61, ' ') + "####");
}

TEST(Report, PlotEnding) {
  ReportRig r(RunMode::Plot);
  // Queued before the report because EndPlotReport waits for a key; the empty queue at the end
  // shows that it took one.
  r.rig.keys.Type("x");
  r.Report(5, "X1 B1", false);
  EndPlotReport(r.rig.p);
  // The prompt goes on the row after the LINE row and the single message.
  EXPECT_EQ(r.rig.Row(3), std::string(25, ' ') + "PRESS ANY KEY TO RETURN TO MENU");
  EXPECT_TRUE(r.rig.keys.Empty());
}

}  // namespace
}  // namespace ncw
