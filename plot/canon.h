// What the motion interpreter tells of the motion it finds: one call for
// each move, in the machine's own coordinates, with nothing of the screen in
// it. The view adapter (plot_view.h) turns the calls into drawing on the
// screen plot and the plotter; a test can record them as they are.
//
// Units and signs:
// - A machine point is the position of the tool on each axis (index 1 X,
//   2 Y, 3 Z; index 0 unused) in tenths, 0.0001 inch, counted from the minus
//   travel limit of the axis (so 0 is that limit and the travel's plus end
//   is its length); a position grows as the axis moves to plus. X of a lathe
//   programmed in diameters is a diameter. Whatever the program's units, the
//   point is in tenths: a metric program's moves are already converted.
// - The plane is the pair of axes the plot is made in (MotionPlane in
//   motion.h): H, the first, and V, the second. A plane point holds H in
//   tenths as above and V as well, but a diameter V as its radius (half the
//   machine position).
// - An arc's centre is given as its offset from the arc's start point along
//   H and V, in plane tenths, as the I, J, K words give it; its radius is the
//   length of that offset. The arc runs clockwise (G02) or counter-clockwise
//   (G03) as the program says, seen in the plane.
// - Rapid rates are the machine data's, in inch per minute.
#pragma once

#include <array>

namespace ncw {

using MachinePoint = std::array<double, 4>;

struct PlanePoint {
  double h = 0, v = 0;
};

// A rapid move's start in the plane, and how its axes move: interpolated
// (rates 0), or each at its own rapid rate (the path then has a corner where
// the first axis stops).
struct CanonTraverse {
  PlanePoint from;
  double rateH = 0, rateV = 0;
  bool Independent() const { return rateH > 0 && rateV > 0; }
};

struct CanonArc {
  PlanePoint from;          // the start point
  double centreH, centreV;  // the centre's offset from the start point
  double radius;            // the length of the offset
  bool clockwise;           // G02
};

// How a move reaches its end point when it is a coordinate setting of the
// tool-length method of one setting per tool (the point is marked, then the
// motion in force draws its line to the point itself).
enum class CanonLine { None, Traverse, Feed };

class CanonSink {
 public:
  virtual ~CanonSink() = default;
  // The point the run starts from (its start and every restart's).
  virtual void StartAt(const MachinePoint& at) = 0;
  // A rapid move to `to`.
  virtual void StraightTraverse(const MachinePoint& to, const CanonTraverse& traverse) = 0;
  // A feed move to `to` in a straight line (threading too).
  virtual void StraightFeed(const MachinePoint& to) = 0;
  // An arc in the plane to `to`.
  virtual void ArcFeed(const MachinePoint& to, const CanonArc& arc) = 0;
  // A move to `to` whose path is not known in the plane: an arc in another
  // plane, an arc whose centre does not fit, a block with no motion mode.
  virtual void MoveUnseen(const MachinePoint& to) = 0;
  // A coordinate setting made a move (one setting per tool): the tool is at
  // `at`, reached as `line` says.
  virtual void ToolSetting(const MachinePoint& at, CanonLine line) = 0;
  // A lathe turning cycle to the corner `corner`; the tool is back at its
  // start after it. `traverse` is set when the block's motion was also a
  // rapid move (a reference-point return in the cycle), `setting` when it
  // was a coordinate setting made a move.
  virtual void TurningCycle(const MachinePoint& corner, const CanonTraverse* traverse, bool setting) = 0;
  // A canned-cycle hole is finished where the tool stands.
  virtual void HoleDone() = 0;
};

}  // namespace ncw
