// How fast the motion interpreter turns checked blocks into motion: a
// program of lines, arcs and drilling cycles on a mill, the checker's time
// and the view adapter's included, the drawing dropped.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "checker/checker.h"
#include "plot/motion.h"
#include "plot/plot_view.h"

namespace {

using namespace ncw;

// Stands in for the screen behind PlotViewAdapter: a call costs one increment, so the time
// measured is that of the code in front of it.
class NullSink : public PlotSink {
 public:
  long calls = 0;
  void MarkPoint(double, double) override { ++calls; }
  void DrawLine(double, double, LineKind) override { ++calls; }
  void DrawRapidCorner(double, double) override { ++calls; }
  void DrawArc(double, double, double, double, double, int) override { ++calls; }
  void DrawCycleBox(double, double, double, double) override { ++calls; }
  void MarkHole(double, double) override { ++calls; }
};

// The code lists hold two-digit G codes run together, so "9091" is G90 and G91; each G code the
// benchmark program uses is in one of them.
MachineData Mill() {
  MachineData m;
  m.machineType = "1";
  m.rapidX = m.rapidY = m.rapidZ = "400";
  m.rapidPath = "1";
  m.accelX = m.accelY = m.accelZ = "60";
  m.toolCount = "10";
  m.toolOffsets = "20";
  m.negativeAddresses = "XYZIJKR";
  m.decimalAddresses = "XYZIJKRF";
  m.noPointMeaning = "1";
  m.incrementInch = "2";
  m.limitPlusX = m.limitPlusY = "20";
  m.limitMinusX = m.limitMinusY = m.limitPlusZ = "0";
  m.limitMinusZ = "10";
  m.gCodeGroups[0] = "042892";
  m.gCodeGroups[1] = "00010203";
  m.gCodeGroups[2] = "171819";
  m.gCodeGroups[3] = "9091";
  m.gCodeGroups[6] = "2021";
  m.gCodeGroups[9] = "8081828384";
  m.gCodeGroups[10] = "9899";
  m.powerUpMotion = "1";
  m.powerUpDistance = "1";
  m.powerUpUnits = "1";
  m.feedScale = "1";
  return m;
}

void BM_InterpretBlocks(benchmark::State& state) {
  // X6. has no G code and relies on the G81 before it still being in force, until G80 ends the
  // cycle. The closing G90 takes back G91, since ctx is kept from one iteration to the next.
  const std::vector<std::string> program = {
      "G00 X1. Y1.",
      "G01 X2. Y1.5 F20.",
      "G02 X3. Y1.5 I.5 J0",
      "G03 X4. Y1.5 R.5",
      "G98 G81 X5. Y5. Z-.5 R.1 F10.",
      "X6.",
      "G80 G00 X1. Y1.",
      "G91 G01 X.1 L3",
      "G90",
  };
  MachineData m = Mill();
  CheckContext ctx;
  ctx.machine = &m;
  ctx.mode = RunMode::Plot;
  MotionState st;
  NullSink sink;
  PlotViewAdapter drawing(sink);
  PlotMapping view;
  view.tenthsPerPixelH = view.tenthsPerPixelV = 300;
  view.bottom = 190;
  BlockWords words;
  FaultMarks marks;
  long blocks = 0;
  for (auto _ : state) {
    drawing.SetView(view, 1);
    StartMotion(st, ctx, view.Plane(), ToolLengthMethod::OffsetsOnly, drawing);
    int line = 1;
    for (const std::string& block : program) {
      // A result other than NextBlock sends the same block through TestBlock and InterpretBlock
      // again, under the same line number.
      for (;;) {
        TestBlock(ctx, block, words, marks);
        InterpretBlock(st, ctx, words, line, drawing);
        // Counts passes, not program lines: a block gone through three times adds three to the
        // items reported.
        ++blocks;
        FinishResult r;
        // The body is empty because FinishBlock itself does the work; cycle steps go on here
        // without the block being checked or interpreted again.
        while ((r = FinishBlock(st, ctx, words, line, drawing)) == FinishResult::NextCycleStep) {
        }
        if (r == FinishResult::NextBlock) break;
      }
      ++line;
    }
    benchmark::DoNotOptimize(st.time);
  }
  state.SetItemsProcessed(blocks);
}
BENCHMARK(BM_InterpretBlocks);

}  // namespace
