#include "plot/screen_plot.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace ncw {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kArcAspect = 5.0 / 12.0;  // pixel height over width
constexpr double kFar = 1e12;              // beyond any plane

bool InWindow(double x, double y) { return x >= kPlotLeft && x <= kPlotRight && y >= kPlotTop && y <= kPlotBottom; }

}  // namespace

int64_t PlotRound(double v) {
  if (std::isnan(v)) return static_cast<int64_t>(kFar);
  return static_cast<int64_t>(std::nearbyint(std::clamp(v, -kFar, kFar)));
}

int PlotPixel(double v) { return static_cast<int>(std::clamp<int64_t>(PlotRound(v), -1000000, 1000000)); }

bool ScreenPlot::Replayed(const StrokeKey& key) {
  uint64_t h = static_cast<uint64_t>(key.kind);
  for (double v : key.numbers) {
    h = (h ^ std::bit_cast<uint64_t>(v)) * 0x9E3779B97F4A7C15ULL;
    h ^= h >> 29;
  }
  Stroke& stroke = strokes_[h % kStrokes];
  if (stroke.key == key) {
    screen_.SetPixels(stroke.pixels);
    return true;
  }
  stroke.key = key;
  stroke.pixels.clear();
  keeping_ = &stroke;
  return false;
}

void ScreenPlot::EndStroke() { keeping_ = nullptr; }

void ScreenPlot::Put(int x, int y, bool on) {
  screen_.SetPixel(x, y, on);
  if (!keeping_) return;
  if (keeping_->pixels.size() == kStrokePixels) {
    // Too long to keep: forgotten, so that it is worked out again next time.
    keeping_->key = {};
    keeping_->pixels.clear();
    keeping_ = nullptr;
    return;
  }
  // Only pixels of the plane come here (the callers keep to the window).
  keeping_->pixels.push_back({static_cast<uint16_t>(x), static_cast<uint16_t>(y), on});
}

void ScreenPlot::Point(double x, double y, bool on) {
  if (InWindow(x, y)) screen_.SetPixel(static_cast<int>(x), static_cast<int>(y), on);
}

void ScreenPlot::MarkPoint(double x, double y) {
  screen_.SetPixel(PlotPixel(x), PlotPixel(y), true);
  SetPen(x, y);
}

// The point-by-point line from the pen point. A dashed line is drawn in
// stretches of half its period and erased in the other half, the period
// shorter the steeper the line. Only the part of the line inside the window
// is walked; the dash count goes on over the part that is left out.
void ScreenPlot::Segment(double x1, double y1, bool dashed) {
  const double x0 = penX_, y0 = penY_;
  SetPen(x1, y1);
  if (x1 == x0 && y1 == y0) return;
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
  if (Replayed({{x0, y0, x1, y1, 0}, dashed ? 1 : 2})) return;
  const double period = x1 == x0 ? 6 : 14 - std::fabs(std::atan((y1 - y0) / (x1 - x0))) * 5.1;
  // The dash count runs 1, 2, ... and starts again after reaching the period.
  const int64_t cycle = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(period)));
  const bool alongY = std::fabs(x1 - x0) <= std::fabs(y1 - y0);
  const int64_t a = PlotRound(alongY ? y0 : x0), b = PlotRound(alongY ? y1 : x1);
  const int64_t dir = b >= a ? 1 : -1;
  const int64_t windowLo = alongY ? kPlotTop : kPlotLeft, windowHi = alongY ? kPlotBottom : kPlotRight;
  // The steps i = 0 .. |b - a| whose main coordinate a + dir * i lies in the window.
  const int64_t n = (b - a) * dir;
  int64_t first = dir > 0 ? windowLo - a : a - windowHi;
  int64_t last = dir > 0 ? windowHi - a : a - windowLo;
  first = std::max<int64_t>(first, 0);
  last = std::min(last, n);
  // The other coordinate of each point, from the main one, in the order of
  // operations of the line's formula.
  const double rise = alongY ? x1 - x0 : y1 - y0, run = alongY ? y1 - y0 : x1 - x0;
  const double from = alongY ? y0 : x0, base = alongY ? x0 : y0;
  const int64_t otherLo = alongY ? kPlotLeft : kPlotTop, otherHi = alongY ? kPlotRight : kPlotBottom;
  for (int64_t i = first; i <= last; ++i) {
    const int64_t t = a + dir * i;
    const int64_t other = PlotRound(rise * (static_cast<double>(t) - from) / run + base);
    if (other < otherLo || other > otherHi) continue;
    const bool on = (dashed ? i % cycle + 1 : 0) < period / 2;
    if (alongY)
      Put(static_cast<int>(other), static_cast<int>(t), on);
    else
      Put(static_cast<int>(t), static_cast<int>(other), on);
  }
  EndStroke();
}

void ScreenPlot::DrawLine(double x, double y, LineKind kind) { Segment(x, y, kind == LineKind::Rapid); }

void ScreenPlot::DrawRapidCorner(double x, double y) { Segment(x, y, true); }

// Arc points a step of pi / (2 x radius) apart, about 1.6 pixels. The point
// turns by the step's rotation from one angle to the next, and is taken
// afresh from its angle every kArcAnchorSteps steps, so that the rounding of
// the turns cannot gather. Far from the window whole runs of steps that
// cannot reach it are passed over.
void ScreenPlot::DrawArc(double cx, double cy, double radius, double start, double end, int stepSign) {
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(radius) || !std::isfinite(start) ||
      !std::isfinite(end))
    return;
  const double ry = radius * kArcAspect;
  if (radius <= 0) {
    const double x = std::cos(start) * radius + cx, y = cy - std::sin(start) * ry;
    Point(static_cast<double>(PlotRound(x)), static_cast<double>(PlotRound(y)), true);
    return;
  }
  SetPen(std::cos(end) * radius + cx, cy - std::sin(end) * ry);
  if (Replayed({{cx, cy, radius, start, end}, stepSign < 0 ? 3 : 4})) return;
  constexpr long kArcAnchorSteps = 64;
  const double step = kPi / (2 * radius) * (stepSign < 0 ? -1 : 1);
  const double turnCos = std::cos(step), turnSin = std::sin(step);
  const double reach = std::fabs(step) * radius;  // the most a step moves a point
  long index = 0, anchored = -1;                  // the step at hand; the last one taken afresh
  double c = 0, s = 0;                            // cos and sin of the angle at hand
  ForEachArcAngle(start, end, step, [&](double a) -> long {
    if (anchored < 0 || index - anchored >= kArcAnchorSteps) {
      c = std::cos(a);
      s = std::sin(a);
      anchored = index;
    } else {
      const double turned = c * turnCos - s * turnSin;
      s = s * turnCos + c * turnSin;
      c = turned;
    }
    const double x = c * radius + cx, y = cy - s * ry;
    const double out = std::max(std::max(kPlotLeft - 0.5 - x, x - (kPlotRight + 0.5)),
                                std::max(kPlotTop - 0.5 - y, y - (kPlotBottom + 0.5)));
    if (out > 2 * reach) {
      const long skip = static_cast<long>(std::min(out / reach, 1e15)) - 1;
      index += skip + 1;
      anchored = -1;
      return skip;
    }
    ++index;
    // Near the window a point rounds as PlotRound does.
    const double px = std::nearbyint(x), py = std::nearbyint(y);
    if (px >= kPlotLeft && px <= kPlotRight && py >= kPlotTop && py <= kPlotBottom)
      Put(static_cast<int>(px), static_cast<int>(py), true);
    return 0;
  });
  EndStroke();
}

void ScreenPlot::DrawCycleBox(double x, double y, double x0, double y0) {
  screen_.Box(PlotPixel(x), PlotPixel(y), PlotPixel(x0), PlotPixel(y0));
}

void ScreenPlot::MarkHole(double x, double y) { screen_.Circle(PlotPixel(x), PlotPixel(y), 4); }

void DrawTravelFrame(Screen& s, const PlotView& v) {
  s.Cls();
  const double w = v.FrameWidth(), h = v.FrameHeight();
  const double left = v.left, bottom = v.bottom;
  if (v.scale == 1) {
    s.Box(PlotPixel(left - 5), PlotPixel(bottom + 2), PlotPixel(left + w + 5), PlotPixel(bottom - h - 2));
  } else {
    s.Line(PlotPixel(left - 5), PlotPixel(bottom - h - 2), PlotPixel(left - 5), PlotPixel(bottom + 2));
    s.Line(PlotPixel(left - 5), PlotPixel(bottom + 2), PlotPixel(left + w + 5), PlotPixel(bottom + 2));
  }
  // One tick per inch at the current zoom; never more ticks than pixels.
  const double stepH = v.scale * 10000 / v.upx, stepV = v.scale * 10000 / v.upy;
  if (std::isfinite(stepH) && stepH > 0 && w / stepH <= kGraphicsWidth)
    for (double t = 0; t <= w; t += stepH) {
      const int x = PlotPixel(static_cast<double>(PlotRound(t)) + left);
      s.Line(x, PlotPixel(bottom), x, PlotPixel(bottom + 1));
    }
  if (std::isfinite(stepV) && stepV > 0 && h / stepV <= kGraphicsHeight)
    for (double t = 0; t <= h; t += stepV) {
      const int y = PlotPixel(bottom - static_cast<double>(PlotRound(t)));
      s.Line(PlotPixel(left - 2), y, PlotPixel(left - 4), y);
    }
  static constexpr char kLetters[] = " xyz";
  const int letterCol = std::clamp(PlotPixel(left / 8 + 2), 1, kCols);
  s.PutChar(13, letterCol, static_cast<uint8_t>(kLetters[v.vertical]));
  const int letterRow = std::clamp(static_cast<int>(std::clamp(bottom / 8, -1e6, 1e6)), 1, kRows - 1);
  s.PutChar(letterRow, 39, static_cast<uint8_t>(kLetters[v.horizontal]));
}

}  // namespace ncw
