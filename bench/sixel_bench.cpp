// The sixel picture of graphics mode: the plane with the text drawn in,
// encoded, for a plot screen (lines, arcs and three rows of text) and for a
// plane of random dots, the most a frame can cost. Counters: bytes a frame.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "platform/screen.h"
#include "platform/sixel.h"

namespace {

using namespace ncw;

Screen PlotScreen() {
  Screen s;
  s.SetGraphicsMode(true);
  s.Box(0, 8, 639, 191);
  for (int i = 0; i < 40; ++i) s.Line(20 + i * 15, 30, 600 - i * 10, 180);
  for (int r = 10; r < 90; r += 10) s.Circle(320, 100, r);
  s.PutText(1, 1, "PROGRAM 1234  SCALE 1:1  X 12.3456  Y -0.25");
  s.PutText(2, 1, "MACHINING TIME  0:12:34");
  s.PutText(25, 1, "ESC = END   F1 = ZOOM   F2 = SHIFT");
  return s;
}

Screen RandomScreen() {
  Screen s;
  s.SetGraphicsMode(true);
  std::mt19937 rng(7);
  for (int y = 0; y < kGraphicsHeight; ++y)
    for (int x = 0; x < kGraphicsWidth; ++x) s.SetPixel(x, y, rng() & 1);
  return s;
}

void Frame(benchmark::State& state, const Screen& s, int rowScale) {
  std::vector<Cell> cells;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) cells.push_back(s.At(r, c));
  std::vector<uint8_t> picture;
  size_t bytes = 0;
  for (auto _ : state) {
    ComposePicture(s.Plane(), cells.data(), picture);
    std::string out = EncodeSixel(picture, kGraphicsWidth, kGraphicsHeight, rowScale);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_SixelPlotFrame(benchmark::State& state) { Frame(state, PlotScreen(), static_cast<int>(state.range(0))); }
void BM_SixelRandomFrame(benchmark::State& state) { Frame(state, RandomScreen(), static_cast<int>(state.range(0))); }
BENCHMARK(BM_SixelPlotFrame)->Arg(1)->Arg(2);
BENCHMARK(BM_SixelRandomFrame)->Arg(1)->Arg(2);

}  // namespace
