// The editor on a 1500-block program: time per key and screen cells changed
// per key (the counter "cells"), for a typed character, Down and Enter. The
// terminal is sent about the changed cells, so "cells" is what a key costs it.
#include <benchmark/benchmark.h>

#include <string>

#include "doubles/virtual_clock.h"
#include "editor/edit_buffer.h"
#include "platform/clock.h"

namespace {

struct Editor {
  ncw::VirtualClock clock;
  ncw::Platform p;
  ncw::EditSession s;
  ncw::EditorConfig c;

  Editor() {
    p.clock = &clock;
    s.buffer.Put(0, ": 0001 (BIG)");
    for (int i = 1; i <= 1500; ++i) s.buffer.Put(i, "G1 X" + std::to_string(i));
    ncw::FullRedraw(p, s, c);
  }
};

int ChangedCells(const ncw::Screen& a, const ncw::Screen& b) {
  int n = 0;
  for (int r = 1; r <= ncw::kRows; ++r)
    for (int col = 1; col <= ncw::kCols; ++col)
      if (!(a.At(r, col) == b.At(r, col))) ++n;
  return n;
}

// Runs `key` once per iteration; `reset` (between iterations, not timed)
// keeps the editor where the key means the same thing each time.
template <typename Reset>
void KeyBench(benchmark::State& state, ncw::Key key, Reset reset) {
  Editor e;
  long cells = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reset(e);
    ncw::Screen before = e.p.screen;
    state.ResumeTiming();
    ncw::HandleEditorKey(e.p, e.s, e.c, key);
    state.PauseTiming();
    cells += ChangedCells(before, e.p.screen);
    state.ResumeTiming();
  }
  state.counters["cells"] = benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kAvgIterations);
}

void BM_TypedCharacter(benchmark::State& state) {
  KeyBench(state, ncw::Key::Char('X'), [](Editor& e) {
    if (e.s.entry.line.size() >= 60) ncw::HandleEditorKey(e.p, e.s, e.c, ncw::keys::Esc());
  });
}
BENCHMARK(BM_TypedCharacter);

// Down through the program: mostly inside the window, a redraw every 17 blocks.
void BM_Down(benchmark::State& state) {
  KeyBench(state, ncw::Key::Ext(ncw::keys::kDown), [](Editor& e) {
    if (e.s.window.current >= e.s.buffer.End()) ncw::HandleEditorKey(e.p, e.s, e.c, ncw::Key::Ext(ncw::keys::kHome));
  });
}
BENCHMARK(BM_Down);

// Enter of a short entry over each block in turn.
void BM_Enter(benchmark::State& state) {
  KeyBench(state, ncw::keys::Enter(), [](Editor& e) {
    if (e.s.window.current >= e.s.buffer.End() - 1)
      ncw::HandleEditorKey(e.p, e.s, e.c, ncw::Key::Ext(ncw::keys::kHome));
    e.s.entry.line = "G1 X9";
  });
}
BENCHMARK(BM_Enter);

}  // namespace
