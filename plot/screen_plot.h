// The screen plot: the toolpath drawn point by point on the 640 x 200 plane
// (feeds solid, rapids dashed, arcs, cycle boxes, hole circles), the frame of
// the travel range with its inch ticks, and the choice of the view.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "machine/machine_file.h"
#include "platform/screen.h"
#include "plot/motion.h"
#include "plot/plot_view.h"

namespace ncw {

// The drawing window: toolpath points outside it are not drawn.
constexpr int kPlotLeft = 1, kPlotRight = 639, kPlotTop = 13, kPlotBottom = 187;

// Rounds a pixel coordinate to the nearest whole pixel (far values to a far
// pixel, so they stay off the plane).
int64_t PlotRound(double v);

// PlotRound as an int for the screen's drawing calls; a far value is held at
// a million pixels, still off the plane.
int PlotPixel(double v);

// Draws the interpreter's requests on the screen's plane.
class ScreenPlot : public PlotSink {
 public:
  explicit ScreenPlot(Screen& screen) : screen_(screen) {}

  void MarkPoint(double x, double y) override;
  void DrawLine(double x, double y, LineKind kind) override;
  void DrawRapidCorner(double x, double y) override;
  void DrawArc(double cx, double cy, double radius, double start, double end, int stepSign) override;
  void DrawCycleBox(double x, double y, double x0, double y0) override;
  void MarkHole(double x, double y) override;

  // The pen point: where the next line starts.
  void SetPen(double x, double y) {
    penX_ = x;
    penY_ = y;
  }
  double PenX() const { return penX_; }
  double PenY() const { return penY_; }

 private:
  // A line or an arc drawn again from the same numbers sets the same pixels
  // in the same order, so the pixels of the strokes drawn lately are kept,
  // and a stroke met again is played back from them instead of being worked
  // out anew (a program that goes round the same path, a repeat, the holes
  // of a cycle). The key is the stroke's numbers bit for bit.
  struct StrokeKey {
    std::array<double, 5> numbers{};
    int kind = 0;  // 0: no stroke; a line's dash or an arc's direction otherwise
    // Bit for bit: 0 and -0 are two keys. (Strokes of other than finite
    // numbers draw nothing and never come here.)
    bool operator==(const StrokeKey& o) const {
      return kind == o.kind &&
             std::bit_cast<std::array<uint64_t, 5>>(numbers) == std::bit_cast<std::array<uint64_t, 5>>(o.numbers);
    }
  };
  struct Stroke {
    StrokeKey key;
    std::vector<Screen::PixelWrite> pixels;
  };
  static constexpr size_t kStrokes = 128;        // strokes kept
  static constexpr size_t kStrokePixels = 1024;  // a longer one is not kept
  // Plays the stroke back and returns true, or starts keeping its pixels
  // under `key` and returns false.
  bool Replayed(const StrokeKey& key);
  void EndStroke();
  // A pixel of a stroke, on the plane and into the stroke being kept.
  void Put(int x, int y, bool on);

  void Segment(double x1, double y1, bool dashed);
  void Point(double x, double y, bool on);

  Screen& screen_;
  double penX_ = 0, penY_ = 0;
  std::array<Stroke, kStrokes> strokes_;
  Stroke* keeping_ = nullptr;  // the stroke whose pixels are being kept
};

// Clears the plane and draws the travel frame (all four sides at scale 1,
// the left and bottom sides when zoomed), the inch ticks along the bottom and
// the left side, and the axis letters.
void DrawTravelFrame(Screen& screen, const PlotView& view);

}  // namespace ncw
