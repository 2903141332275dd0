/*
 * Turns machine data into screen geometry and screen points back into machine positions. ViewFor
 * picks axes and travels, from which ScalePlotView derives resolution and frame place. Mapping and
 * MachineAt apply the current zoom and shifts.
 */
#include "plot/plot_view.h"

#include <algorithm>

namespace ncw {

PlotMapping PlotView::Mapping() const {
  PlotMapping m;
  m.horizontal = horizontal;
  m.vertical = vertical;
  m.depth = depth;
  m.orientation = orientation;
  m.left = left;
  m.bottom = bottom;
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
  // Here V grows down the screen: with no shift the bottom row gives travelV times the factor.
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
    // Centres the frame in 180 rows from row 8: a height of 100 gives 100 + 40 + 8 = 148.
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
  v.diameterFactor = !IsMill(m) && ChoiceIs(m.xProgramming, 1) ? 2 : 1;
  // X (k = 1) takes items 20 and 21; the second alone is its home.
  auto travel = [&](int k) { return TravelTenths(m.Item(18 + 2 * k)) + TravelTenths(m.Item(19 + 2 * k)); };
  auto home = [&](int k) { return TravelTenths(m.Item(19 + 2 * k)); };
  v.travelH = travel(v.horizontal);
  v.travelV = travel(v.vertical);
  v.homeH = home(v.horizontal);
  // With factor 2, the X home becomes a diameter while travelV stays a radius.
  v.homeV = home(v.vertical) * (v.vertical == 1 ? v.diameterFactor : 1);
  ScalePlotView(v);
  return v;
}

}  // namespace ncw
