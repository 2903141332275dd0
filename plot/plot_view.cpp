/*
 * Turns machine positions in tenths into points of the graphics plane and passes the interpreter's
 * moves on to a drawing sink. ViewFor picks axes and travels and has ScalePlotView fit them;
 * Mapping then freezes the zoomed result, which the adapter must be given before its first move.
 * Each move goes through Advance, which shifts the old pen point into start_, and the drawing
 * calls then work from that pair.
 */
#include "plot/plot_view.h"

#include <algorithm>
#include <cmath>

namespace ncw {

PlotMapping::Point PlotMapping::ToScreen(double pH, double pV) const {
  Point p;
  p.x = (pH - shiftH) / tenthsPerPixelH + left;
  // In orientation 4 a larger pV lies lower on the screen: pV 0 falls on the frame's top row,
  // travelV on its bottom row. A positive shiftV moves the picture down in both cases.
  p.y = orientation == 4 ? bottom - (travelV - pV - shiftV) / tenthsPerPixelV
                         : bottom - (pV - shiftV) / tenthsPerPixelV;
  return p;
}

PlotMapping PlotView::Mapping() const {
  PlotMapping m;
  m.horizontal = horizontal;
  m.vertical = vertical;
  m.depth = depth;
  m.orientation = orientation;
  m.left = left;
  m.bottom = bottom;
  // The zoom is already divided in: 500 tenths per pixel at scale 2 gives 250. The mapping is a
  // copy, so a later zoom or shift needs a new one.
  m.tenthsPerPixelH = Upxs();
  m.tenthsPerPixelV = Upys();
  m.shiftH = shiftH;
  m.shiftV = shiftV;
  m.travelV = travelV;
  return m;
}

StartPoint PlotView::MachineAt(double x, double y) const {
  StartPoint p;
  p.h = (x - left) * Upxs() + shiftH;
  if (orientation == 4)
    p.v = (travelV - (bottom - y) * Upys() - shiftV) * diameterFactor;
  else
    p.v = (bottom - y) * Upys() * diameterFactor + shiftV;
  return p;
}

void ScalePlotView(PlotView& v) {
  // A machine without travel on an axis is scaled as one of a tenth.
  const double th = std::max(v.travelH, 1.0), tv = std::max(v.travelV, 1.0);
  if (th >= 1.5 * tv) {
    v.upx = th / 628;
    v.upy = v.upx * 2.4;
    v.left = 6;
    // Centres the frame in 180 rows below row 8: th 314000 and tv 120000 give upx 500, upy 1200, a
    // height of 100 and bottom 148.
    v.bottom = tv / v.upy + (180 - tv / v.upy) * 0.5 + 8;
  } else {
    v.upy = tv / 176;
    v.upx = v.upy * 0.416667;
    v.bottom = 188;
    v.left = (628 - th / v.upx) * 0.5;
  }
}

PlotView ViewFor(const MachineData& m, int orientation) {
  static constexpr int kAxes[6][3] = {{1, 2, 3}, {1, 2, 3}, {1, 3, 2}, {2, 3, 1}, {3, 1, 2}, {3, 1, 2}};
  PlotView v;
  v.orientation = std::clamp(orientation, 1, 5);
  v.horizontal = kAxes[v.orientation][0];
  v.vertical = kAxes[v.orientation][1];
  v.depth = kAxes[v.orientation][2];
  v.diameterFactor = DiameterFactor(m);
  // Each axis has two items, 20 and 21 for X; their sum is the travel and the second alone is the
  // home distance.
  auto travel = [&](int k) { return TravelTenths(m.Item(18 + 2 * k)) + TravelTenths(m.Item(19 + 2 * k)); };
  auto home = [&](int k) { return TravelTenths(m.Item(19 + 2 * k)); };
  v.travelH = travel(v.horizontal);
  v.travelV = travel(v.vertical);
  v.homeH = home(v.horizontal);
  // Only home is turned into a diameter when X is vertical; travelV stays a radius.
  v.homeV = home(v.vertical) * (v.vertical == 1 ? v.diameterFactor : 1);
  ScalePlotView(v);
  return v;
}

PlanePoint PlotViewAdapter::Advance(const MachinePoint& to) {
  const PlanePoint p = InPlane(map_.Plane(), diameterFactor_, to);
  // Must come before pen_ is overwritten, as corners and cycle boxes are measured from start_.
  start_ = pen_;
  pen_ = map_.ToScreen(p.h, p.v);
  return p;
}

void PlotViewAdapter::StartAt(const MachinePoint& at) {
  const PlanePoint p = InPlane(map_.Plane(), diameterFactor_, at);
  pen_ = start_ = map_.ToScreen(p.h, p.v);
  sink_.MarkStart(pen_.x, pen_.y);
}

void PlotViewAdapter::Traverse(const PlanePoint& to, const CanonTraverse& traverse) {
  sink_.RapidLineType();
  if (!traverse.Independent()) return;
  const double rH = traverse.rateH, rV = traverse.rateV;
  const PlanePoint& from = traverse.from;
  const double dh = std::fabs(to.h - from.h), dv = std::fabs(to.v - from.v);
  PlotMapping::Point corner = pen_;
  if (!VerticalArrivesLast(dh, dv, rH, rV)) {
    // Vertical arrives first, after dv / rV; the corner lies as far along as horizontal gets by
    // then. With dv 2000, equal rates and 100 tenths per pixel that is 20 pixels.
    const double dx = dv / (rV * map_.tenthsPerPixelH) * rH;
    corner.x = start_.x + (to.h > from.h ? dx : -dx);
  } else {
    const double dy = dh / (rH * map_.tenthsPerPixelV) * rV;
    const bool up = map_.orientation == 4 ? to.v < from.v : to.v > from.v;
    corner.y = start_.y + (up ? -dy : dy);
  }
  sink_.DrawRapidCorner(corner.x, corner.y);
}

void PlotViewAdapter::StraightTraverse(const MachinePoint& to, const CanonTraverse& traverse) {
  Traverse(Advance(to), traverse);
  sink_.DrawLine(pen_.x, pen_.y, LineKind::Rapid);
  sink_.EndOfMove(pen_.x, pen_.y);
}

void PlotViewAdapter::StraightFeed(const MachinePoint& to) {
  Advance(to);
  sink_.DrawLine(pen_.x, pen_.y, LineKind::Feed);
  sink_.EndOfMove(pen_.x, pen_.y);
}

void PlotViewAdapter::ArcFeed(const MachinePoint& to, const CanonArc& arc) {
  const PlanePoint p = Advance(to);
  const ArcAngles a = ArcAnglesSeen(arc.centreH, arc.centreV, p.h - arc.from.h, p.v - arc.from.v, arc.radius,
                                    map_.orientation, arc.clockwise);
  // The centre is an offset from the arc's start, so it is added before mapping.
  const PlotMapping::Point centre = map_.ToScreen(arc.from.h + arc.centreH, arc.from.v + arc.centreV);
  sink_.DrawArc(centre.x, centre.y, arc.radius / map_.tenthsPerPixelH, a.start, a.end, a.falling ? -1 : 1);
  sink_.EndOfMove(pen_.x, pen_.y);
}

void PlotViewAdapter::MoveUnseen(const MachinePoint& to) {
  Advance(to);
  sink_.EndOfMove(pen_.x, pen_.y);
}

void PlotViewAdapter::ToolSetting(const MachinePoint& at, CanonLine line) {
  Advance(at);
  sink_.MarkPoint(pen_.x, pen_.y);
  if (line != CanonLine::None)
    sink_.DrawLine(pen_.x, pen_.y, line == CanonLine::Traverse ? LineKind::Rapid : LineKind::Feed);
  sink_.EndOfMove(pen_.x, pen_.y);
}

void PlotViewAdapter::TurningCycle(const MachinePoint& corner, const CanonTraverse* traverse, bool setting) {
  const PlanePoint p = Advance(corner);
  if (setting)
    sink_.MarkPoint(pen_.x, pen_.y);
  else if (traverse)
    Traverse(p, *traverse);
  sink_.DrawCycleBox(pen_.x, pen_.y, start_.x, start_.y);
  // The cycle ends where it began, so the next move starts there.
  pen_ = start_;
}

// The circle of a hole is drawn in the X-Y view only.
void PlotViewAdapter::HoleDone() {
  if (map_.orientation == 1) sink_.MarkHole(pen_.x, pen_.y);
}

}  // namespace ncw
