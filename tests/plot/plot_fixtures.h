// The plot tests' machines and the block loop of a plot run, driving the
// real checker and motion interpreter into any drawing sink.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "checker/checker.h"
#include "machine/machine_file.h"
#include "plot/motion.h"
#include "plot/plot_status.h"
#include "plot/plot_view.h"

namespace ncw::test {

// A mill: X and Y from 0 to 20 inch with home at 0; Z from -10 to 0 with
// home at the top. Increments of .0001 inch (one tenth each).
inline MachineData Mill() {
  MachineData m;
  m.machineType = "1";
  m.rapidX = m.rapidY = m.rapidZ = "400";
  m.rapidPath = "2";
  m.accelX = m.accelY = m.accelZ = "60";
  m.toolOffsets = "20";
  m.toolCount = "10";
  m.toolChangeTime = "6";
  m.illegalAddresses = "BQ";
  m.negativeAddresses = "XYZIJKR";
  m.decimalAddresses = "XYZIJKRF";
  m.noPointMeaning = "1";
  m.incrementInch = "2";
  m.incrementMetric = "2";
  m.limitPlusX = "20";
  m.limitMinusX = "0";
  m.limitPlusY = "20";
  m.limitMinusY = "0";
  m.limitPlusZ = "0";
  m.limitMinusZ = "10";
  m.gCodeGroups[0] = "042892";
  m.gCodeGroups[1] = "00010203";
  m.gCodeGroups[2] = "171819";
  m.gCodeGroups[3] = "9091";
  m.gCodeGroups[6] = "2021";
  m.gCodeGroups[9] = "80818283848586878889";
  m.gCodeGroups[10] = "9899";
  m.powerUpMotion = "1";
  m.powerUpDistance = "1";
  m.powerUpUnits = "1";
  m.mCodes = "0003040530";
  m.feedScale = "1";
  m.powerUpFeedMode = "1";
  return m;
}

// A front-post lathe with diameter programming: X 0 to 5 inch (radius),
// Z -10 to 0; feed per revolution at power-up.
inline MachineData Lathe() {
  MachineData m = Mill();
  m.machineType = "2";
  m.xProgramming = "1";
  m.limitPlusX = "5";
  m.negativeAddresses = "XZUWIKR";
  m.decimalAddresses = "XZUWIKRF";
  m.gCodeGroups[1] = "00010203323390";
  m.gCodeGroups[2] = "9697";
  m.gCodeGroups[0] = "042850";
  m.powerUpFeedMode = "2";
  return m;
}

// A plot run of a few blocks the way the block loop drives it: the header
// line first, every block through the checker, the cycle steps and repeats
// of FinishBlock until the next block; the moves through the view adapter of
// `view` into the sink, as in a plot run.
struct BlockRun {
  MachineData m;
  CheckContext ctx;
  MotionState st;
  PlotViewAdapter out;
  BlockWords words;
  FaultMarks marks;
  int interpreted = 0;

  BlockRun(MachineData data, PlotMapping view, PlotSink& sink, ToolLengthMethod method = ToolLengthMethod::OffsetsOnly)
      : m(std::move(data)), out(sink) {
    ctx.machine = &m;
    ctx.mode = RunMode::Plot;
    out.SetView(view, DiameterFactor(m));
    StartMotion(st, ctx, view.Plane(), method, out);
    words.Clear();
    InterpretBlock(st, ctx, words, 0, out);
  }

  void Run(const std::vector<std::string>& blocks) {
    int line = 1;
    for (const std::string& block : blocks) {
      for (int guard = 0;; ++guard) {
        ASSERT_LT(guard, 50) << block;
        ASSERT_EQ(TestBlock(ctx, block, words, marks), BlockVerdict::Passed) << block;
        InterpretBlock(st, ctx, words, line, out);
        ++interpreted;
        FinishResult r;
        while ((r = FinishBlock(st, ctx, words, line, out)) == FinishResult::NextCycleStep) ASSERT_LT(++guard, 50);
        if (r == FinishResult::NextBlock) break;
      }
      ++line;
    }
  }

  // The last text shown in the message area at a column.
  std::string Message(int column) const {
    std::string last;
    for (const MotionNote& note : st.notes) {
      const NoteText t = TextOfNote(note);
      if (t.column == column && t.text.find_first_not_of(' ') != std::string::npos) last = t.text;
    }
    return last;
  }

  // The beeps of the last block's notes.
  int Beeps() const {
    int beeps = 0;
    for (const MotionNote& note : st.notes) beeps += NoteBeeps(note) ? 1 : 0;
    return beeps;
  }
};

}  // namespace ncw::test
