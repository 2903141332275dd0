// The motion interpreter of the toolpath plot: every block that passed the
// checker becomes machine motion. Positions are kept in programming
// increments and in machine tenths (0.0001 inch from the minus travel limit
// of each axis); the travel limits are tested, the machining time is
// estimated in the plot's plane, and every move goes out as a canonical call
// in machine coordinates (canon.h). Nothing here knows the screen: the view
// adapter (plot_view.h) makes pixels of the calls, and what the operator is
// told of a block is left as notes for the status rows (plot_status.h).
#pragma once

#include <array>
#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include "checker/checker.h"
#include "machine/machine_file.h"
#include "plot/canon.h"

namespace ncw {

// The angles of an arc from `start` until the angle passes `end`, in steps of
// `step` (negative for a falling arc); the end angle itself is taken when the
// steps land on it. Every sink draws its arcs by it. `fn(a)` may return a
// count of further steps to pass over (points that cannot be seen).
template <typename Fn>
void ForEachArcAngle(double start, double end, double step, Fn&& fn) {
  if (step == 0 || !std::isfinite(start) || !std::isfinite(end) || !std::isfinite(step)) return;
  // Counted steps, so that the sum of many small steps does not drift past
  // (or short of) the end angle; a hair's tolerance keeps an end that the
  // steps meet exactly.
  constexpr double kTolerance = 1e-9;
  for (long i = 0;; ++i) {
    const double a = start + static_cast<double>(i) * step;
    if (step > 0 ? a > end + kTolerance : a < end - kTolerance) break;
    if constexpr (std::is_void_v<decltype(fn(a))>) {
      fn(a);
    } else {
      i += fn(a);
    }
  }
}

// The plane the plot is made in: which machine axes (1 X, 2 Y, 3 Z) are its
// H and V and which is the depth, and the orientation of the view (1 X-Y,
// 2 X-Z, 3 Y-Z for mills; 4 lathe types 2 and 4; 5 lathe type 3), which
// says how an arc turns as seen (in 2 and 4 the plane is seen from behind)
// and whether V grows down (4). The machining time is estimated in it.
struct MotionPlane {
  int horizontal = 1, vertical = 2, depth = 3;
  int orientation = 1;
};

// A machine point in the plane (V of a diameter axis as a radius).
inline PlanePoint InPlane(const MotionPlane& plane, double diameterFactor, const MachinePoint& p) {
  return {p[plane.horizontal], p[plane.vertical] / diameterFactor};
}

// 2 for a lathe programmed in diameters (X a diameter), 1 otherwise.
double DiameterFactor(const MachineData& machine);

// Whether the vertical axis of a rapid move with its axes each at its own
// rate arrives after the horizontal one (dh, dv the distances, rH, rV the
// rates; an axis without a rate takes no time).
inline bool VerticalArrivesLast(double dh, double dv, double rH, double rV) {
  const double tH = rH > 0 ? dh / rH : 0, tV = rV > 0 ? dv / rV : 0;
  return tH < tV;
}

// An arc's start and end angles as seen in the view of `orientation`
// (counter-clockwise from H, radians; the end past the start the way the
// arc turns) and whether the angle falls along it, from the centre's offset
// (ci, cj) from the start, the move (dH, dV) and the radius r1.
struct ArcAngles {
  double start, end;
  bool falling;
};
ArcAngles ArcAnglesSeen(double ci, double cj, double dH, double dV, double r1, int orientation, bool clockwise);

enum class ToolLengthMethod { OffsetsOnly, SettingPerTool };
enum class PlotRunMode { Stepping, Running };

// What the interpreter found in a block that the operator is told of (the
// plot's status rows give each its text; every note but FeedTaken beeps).
enum class MotionNoteKind : uint8_t {
  FeedTaken,    // the block's feed rate was read: the warnings shown are stale
  ZeroFeed,     // a feed move without a feed rate (timed at 0.01 ipm)
  Overtravel,   // the move ends outside the travel of `axis`
  SignError,    // an arc's centre fits only with a sign of I, J or K turned
  WrongCentre,  // no reading of I, J, K or R fits the arc: nothing drawn
};
struct MotionNote {
  MotionNoteKind kind;
  int axis = 0;  // 1 X, 2 Y, 3 Z for Overtravel
  bool operator==(const MotionNote&) const = default;
};

// The machine's units, from its data once a run: u (increments per inch or
// millimetre) and f (tenths per increment) of inch [0] and metric [1]
// input, the checker's reading of a word with a point, and the divisor of a
// feed without a point.
struct MotionUnits {
  std::array<double, 2> increments{}, tenths{}, wordIncrements{};
  double feedDivisor = 1;
};
MotionUnits UnitsOf(const MachineData& machine);

// One plot run's motion.
struct MotionState {
  const MachineData* machine = nullptr;
  MotionPlane plane;
  ToolLengthMethod method = ToolLengthMethod::OffsetsOnly;

  // Per axis, index 1 X, 2 Y, 3 Z (index 0 unused).
  std::array<double, 4> travel{}, home{}, rapid{}, accel{};
  std::array<double, 4> machinePos{}, previousMachine{};
  // The machine position of program zero, and the tenths per increment it
  // was taken at: machinePos is programZero + pos x zeroScale.
  std::array<double, 4> programZero{};
  double zeroScale = 1;
  std::array<double, 4> pos{}, previousPos{};  // program position in increments
  std::array<double, 4> centre{};              // I, J, K in increments
  std::array<double, 4> absoluteCentre{};      // I, J, K less the previous position
  double radius = 0;                           // R in increments

  bool metric = false;
  double incrementsPerUnit = 10000;  // u
  double tenthsPerIncrement = 1;     // f
  MotionUnits units;
  double diameterFactor = 1;  // dF
  // Coordinate words read lately, by their text and units, and their increments.
  struct KeptWord {
    std::string text;
    bool metric = false;
    double increments = 0;
  };
  std::array<KeptWord, 32> keptWords{};

  // The position in the plane, and where the move to it started (the
  // previous one, or where the operator has put the pen since), plane tenths.
  double pH = 0, pV = 0, pH0 = 0, pV0 = 0;
  double depthMove = 0, lastDepth = 0;

  double time = 0;               // machining time in 1/10000 second
  double toolChangeSeconds = 0;  // the checker's tool change time already in `time`
  double feed = 0;               // inch per minute
  std::string feedText;          // the F word last read, its value and whether it has a point
  double feedValue = 0;
  bool feedPoint = false;
  double rpm = 0;
  double maxRpm = 4000;
  bool firstSettingSeen = false;

  // Canned cycle.
  int cycleState = 0;
  int cycleFirstBlock = 0;
  bool rapidRetract = false;
  std::string savedMotion;
  double initialLevel = 0, rLevel = 0, bottomLevel = 0;
  long repeatCount = 0;
  // The end point of a lathe box cycle, per axis (1 X, 3 Z), once a block of
  // the cycle has given it.
  std::array<double, 4> latheCycleEnd{};
  std::array<bool, 4> latheCycleKnown{};

  int overtravel = 0;  // the axis (1-3) the last move left the travel on, or 0
  PlotRunMode runMode = PlotRunMode::Stepping;

  // What the last call found, in order; the time display (TimeText) is due
  // again when timeChanged is set.
  std::vector<MotionNote> notes;
  bool timeChanged = false;
};

// Sets the tables from the machine data and the start state: the machine at
// home, positions 0, time 0, stepping, the checker's modal groups at their
// power-up values. The home point is the first point marked. The maximum
// rpm starts at 4000 for a new run and is kept over a restart.
// `start`, when given, replaces home as the machine position of the
// horizontal and vertical axes (in tenths, as machine positions are kept).
struct StartPoint {
  double h, v;
};
void StartMotion(MotionState& st, CheckContext& ctx, const MotionPlane& plane, ToolLengthMethod method,
                 CanonSink& canon, bool restart = false, const StartPoint* start = nullptr);

// Takes the program position as it stands over the machine position as it
// stands (after a coordinate setting, the ZERO key, a change of units).
void SetProgramZero(MotionState& st);

// Interprets one block (its words and the modal state after CheckBlock);
// line 0 is the header line, with no words: it sets units and feed only.
void InterpretBlock(MotionState& st, CheckContext& ctx, BlockWords& words, int line, CanonSink& canon);

enum class FinishResult { RepeatBlock, NextBlock, NextCycleStep };

// After the operator steps on: the next canned-cycle step (itself a move to
// be shown with a key wait), the repeat of the block by its L count, or the
// next block.
FinishResult FinishBlock(MotionState& st, CheckContext& ctx, BlockWords& words, int line, CanonSink& canon);

}  // namespace ncw
