// The interpreter's canonical calls: every move in machine tenths whatever
// the view's scaling and the program's units, each kind of move its own call.
#include "plot/canon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plot_fixtures.h"

namespace ncw {
namespace {

std::string P(const MachinePoint& p) {
  return std::to_string(std::lround(p[1])) + " " + std::to_string(std::lround(p[2])) + " " +
         std::to_string(std::lround(p[3]));
}

// Every call as a line of text, the points rounded to whole tenths.
class CanonRecorder : public CanonSink {
 public:
  std::vector<std::string> calls;
  void StartAt(const MachinePoint& at) override { calls.push_back("start " + P(at)); }
  void StraightTraverse(const MachinePoint& to, const CanonTraverse& t) override {
    calls.push_back("traverse " + P(to) + (t.Independent() ? " axes apart" : ""));
  }
  void StraightFeed(const MachinePoint& to) override { calls.push_back("feed " + P(to)); }
  void ArcFeed(const MachinePoint& to, const CanonArc& a) override {
    calls.push_back("arc " + P(to) + " centre " + std::to_string(std::lround(a.centreH)) + " " +
                    std::to_string(std::lround(a.centreV)) + (a.clockwise ? " cw" : " ccw"));
  }
  void MoveUnseen(const MachinePoint& to) override { calls.push_back("unseen " + P(to)); }
  void ToolSetting(const MachinePoint& at, CanonLine) override { calls.push_back("setting " + P(at)); }
  void TurningCycle(const MachinePoint& corner, const CanonTraverse*, bool) override {
    calls.push_back("cycle " + P(corner));
  }
  void HoleDone() override { calls.push_back("hole"); }
};

// The blocks of a mill program through the checker and the interpreter
// straight into the recorder, in a plane.
std::vector<std::string> CanonCalls(MachineData m, const std::vector<std::string>& blocks, MotionPlane plane = {}) {
  CanonRecorder canon;
  CheckContext ctx;
  ctx.machine = &m;
  ctx.mode = RunMode::Plot;
  MotionState st;
  StartMotion(st, ctx, plane, ToolLengthMethod::OffsetsOnly, canon);
  BlockWords words;
  FaultMarks marks;
  InterpretBlock(st, ctx, words, 0, canon);
  int line = 1;
  for (const std::string& block : blocks) {
    EXPECT_EQ(TestBlock(ctx, block, words, marks), BlockVerdict::Passed) << block;
    InterpretBlock(st, ctx, words, line, canon);
    while (FinishBlock(st, ctx, words, line, canon) == FinishResult::NextCycleStep) {
    }
    ++line;
  }
  return canon.calls;
}

TEST(Canon, EachMoveInMachineTenths) {
  MachineData m = test::Mill();
  m.rapidPath = "1";  // the axes move each at its own rate
  EXPECT_EQ(CanonCalls(m, {"G00 X1. Y2.", "G01 X2. F10.", "G02 X3. Y3. I0 J1.", "G03 X2. Y2. R1.", "G18 G02 X1."}),
            (std::vector<std::string>{"start 0 0 100000", "traverse 10000 20000 100000 axes apart",
                                      "feed 20000 20000 100000", "arc 30000 30000 100000 centre 0 10000 cw",
                                      "arc 20000 20000 100000 centre 0 -10000 ccw", "unseen 10000 20000 100000"}));
}

// Millimetres and a metric increment come out in tenths as inches do; the
// plane changes which arcs are seen, not the points.
TEST(Canon, MetricAndAnotherPlaneGiveTheSamePoints) {
  const std::vector<std::string> inch = CanonCalls(test::Mill(), {"G01 X1. Y.5 F10.", "G00 Z-1."});
  EXPECT_EQ(CanonCalls(test::Mill(), {"G21 G01 X25.4 Y12.7 F100.", "G00 Z-25.4"}), inch);
  EXPECT_EQ(CanonCalls(test::Mill(), {"G01 X1. Y.5 F10.", "G00 Z-1."}, {1, 3, 2, 2}), inch);
  EXPECT_EQ(inch.back(), "traverse 10000 5000 90000");
}

// A drilling cycle: to the hole, down, up and back, then the hole is done.
TEST(Canon, ACannedCycleEndsWithTheHole) {
  EXPECT_EQ(CanonCalls(test::Mill(), {"G00 Z-1.", "G98 G81 X1. Y1. Z-.5 R-.4 F8."}),
            (std::vector<std::string>{"start 0 0 100000", "traverse 0 0 90000", "traverse 10000 10000 90000",
                                      "traverse 10000 10000 96000", "feed 10000 10000 95000",
                                      "traverse 10000 10000 96000", "traverse 10000 10000 90000", "hole"}));
}

}  // namespace
}  // namespace ncw
