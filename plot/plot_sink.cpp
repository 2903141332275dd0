/*
 * Repeats every drawing request, arguments unchanged, to the registered sinks in the order they
 * were added; a sink that throws ends the loop, so the later ones miss that request.
 */
#include "plot/plot_sink.h"

#include <algorithm>

namespace ncw {

// Drops all entries equal to the pointer and leaves the list as it was when there is none; the
// sink itself is not deleted.
void PlotSinks::Remove(PlotSink* sink) { sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end()); }
void PlotSinks::MarkPoint(double x, double y) {
  for (auto* s : sinks_) s->MarkPoint(x, y);
}
void PlotSinks::MarkStart(double x, double y) {
  for (auto* s : sinks_) s->MarkStart(x, y);
}
void PlotSinks::RapidLineType() {
  for (auto* s : sinks_) s->RapidLineType();
}
void PlotSinks::DrawLine(double x, double y, LineKind kind) {
  for (auto* s : sinks_) s->DrawLine(x, y, kind);
}
void PlotSinks::DrawRapidCorner(double x, double y) {
  for (auto* s : sinks_) s->DrawRapidCorner(x, y);
}
void PlotSinks::DrawArc(double cx, double cy, double radius, double start, double end, int stepSign) {
  for (auto* s : sinks_) s->DrawArc(cx, cy, radius, start, end, stepSign);
}
void PlotSinks::DrawCycleBox(double x, double y, double x0, double y0) {
  for (auto* s : sinks_) s->DrawCycleBox(x, y, x0, y0);
}
void PlotSinks::MarkHole(double x, double y) {
  for (auto* s : sinks_) s->MarkHole(x, y);
}
void PlotSinks::EndOfMove(double x, double y) {
  for (auto* s : sinks_) s->EndOfMove(x, y);
}

}  // namespace ncw
