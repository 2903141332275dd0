#include "plot/plot_run.h"

#include <cmath>
#include <tuple>
#include <utility>

#include "common/text.h"
#include "platform/display.h"
#include "plot/plot_status.h"
#include "plot/plotter.h"
#include "tapeio/transfer.h"

namespace ncw {
namespace {

// How the operator's key (or the program's end) leaves the blocks.
enum class Leave {
  Completed,  // the program's end
  Exit,       // F10, or a faulty block after its report
  Reset,      // F9
  Scale,      // F3: the scale dialog, then the plot from the start
  TooLarge,   // a line too long for any program: "PROGRAM TOO LARGE", the run ends
};

// Where the drawing goes: the screen, and the plotter while it is on.
struct PlotOutput {
  ScreenPlot screen;
  PlotterLink plotter;  // on when plotterOn
  bool plotterOn = false;
  PlotSinks sinks;

  explicit PlotOutput(Screen& s) : screen(s) { sinks.Add(&screen); }
};

// The status rows of the graphics screen: row 1 (the block or the position,
// and the time field) and the message area of row 2.
struct StatusRows {
  std::string block;  // the block being plotted, for the block display
  int blockLine = 0;
  // Row 1 and the time field wait to be written until the screen is next shown.
  bool rowDue = false;
  bool timeDue = false;
  // Row 2 from column 59 as the plot last wrote it (only the plot writes
  // there), so that clearing an area already clear costs nothing.
  std::string messageArea = std::string(kMessageWidth, ' ');
};

// One plot run: its view, its motion, its drawing and its status rows.
struct Plot {
  Platform& p;
  CheckRun& run;
  PlotMemory& memory;
  std::string serialDevice;
  PlotView view;
  StartPoint start{};  // where every restart begins: home until F6 moves it
  MotionState st;
  PlotOutput out;
  PlotViewAdapter drawing{out.sinks};  // the interpreter's moves onto the sinks
  StatusRows status;
  // Set for a plot without an operator: the first fault goes here instead
  // of the report screen.
  std::optional<PlotFault>* faultOut = nullptr;

  Plot(Platform& platform, CheckRun& r, PlotMemory& m, std::string device)
      : p(platform), run(r), memory(m), serialDevice(std::move(device)), out(platform.screen) {}
  const MachineData& Machine() const { return *run.ctx.machine; }
};

struct PlacedText {
  int row, column;
  const char* text;
};

constexpr PlacedText kPlaneQuestion[] = {
    {4, 26, "PLANE SELECTION FOR PLOTTING"},
    {8, 35, "1"},
    {8, 42, "X - Y"},
    {10, 35, "2"},
    {10, 42, "X - Z"},
    {12, 35, "3"},
    {12, 42, "Y - Z"},
    {14, 34, "ESC"},
    {14, 42, "MENU"},
};
constexpr PlacedText kToolLengthQuestion[] = {
    {8, 19, "METHOD USED TO COMPENSATE FOR TOOL LENGTH:"},
    {11, 23, "1"},
    {11, 27, "G50/G92 STATEMENT FOR EACH TOOL"},
    {13, 23, "2"},
    {13, 27, "TOOL OFFSET VALUES ONLY"},
};

// A question's texts on a cleared screen.
template <size_t N>
void ShowQuestion(Screen& s, const PlacedText (&texts)[N]) {
  s.Cls();
  for (const PlacedText& t : texts) s.PutText(t.row, t.column, t.text);
}

// The plane question of a mill, the tool-length question. False for ESC.
bool ChooseView(Plot& plot) {
  Platform& p = plot.p;
  Screen& s = p.screen;
  const MachineData& m = plot.Machine();
  int orientation;
  if (IsMill(m)) {
    ShowQuestion(s, kPlaneQuestion);
    for (;;) {
      const Key k = WaitKey(p);
      if (k.Is(keys::kEsc)) return false;
      if (k.ch >= '1' && k.ch <= '3') {
        orientation = k.ch - '0';
        break;
      }
    }
  } else {
    orientation = ChoiceIs(m.machineType, 2) || ChoiceIs(m.machineType, 4) ? 4 : 5;
  }
  if (orientation != 1) {
    ShowQuestion(s, kToolLengthQuestion);
    for (;;) {
      const Key k = WaitKey(p);
      if (k.Is('1')) {
        plot.memory.method = ToolLengthMethod::SettingPerTool;
        break;
      }
      if (k.Is('2')) {
        plot.memory.method = ToolLengthMethod::OffsetsOnly;
        break;
      }
    }
  }
  plot.view = ViewFor(m, orientation);
  plot.view.scale = plot.memory.scale;
  plot.view.shiftH = plot.memory.shiftH;
  plot.view.shiftV = plot.memory.shiftV;
  plot.start = {plot.view.homeH, plot.view.homeV};
  return true;
}

enum class FrameAnswer { Go, Scale, Exit };

// The plotter's port closed, its drawing stopped.
void PlotterOff(Plot& plot) {
  if (!plot.out.plotterOn) return;
  plot.out.sinks.Remove(&plot.out.plotter);
  plot.out.plotterOn = false;
  plot.out.plotter.Close();
}

// The plotter on the run's port, set up for this view. A port that cannot be
// opened is told at the start of row 2, where it stays until the frame is
// drawn again; the screen plot goes on alone.
void PlotterOn(Plot& plot, bool labels) {
  Platform& p = plot.p;
  if (int err = plot.out.plotter.Open(p, plot.serialDevice)) {
    p.screen.PutText(2, 1, "PLOTTER ERROR #" + NumText(err));
    Beep(p);
    return;
  }
  plot.out.plotterOn = true;
  plot.out.sinks.Add(&plot.out.plotter);
  plot.out.plotter.SetUp(plot.view, plot.run.source.programNumber, plot.run.ctx.machineFileName, labels);
}

// The frame, the key bar and the plotter question.
FrameAnswer DrawFrame(Plot& plot) {
  Platform& p = plot.p;
  Screen& s = p.screen;
  PlotterOff(plot);
  DrawTravelFrame(s, plot.view);
  plot.status.messageArea.assign(kMessageWidth, ' ');
  s.PutText(25, 1, kPlotKeyBar);
  for (;;) {
    s.PutText(10, 24, "OUTPUT TO RS-232 PLOTTER ? (Y/N)");
    const Key k = WaitKey(p);
    s.PutText(10, 24, Spaces(32));
    if (k.Is('N') || k.Is('n')) return FrameAnswer::Go;
    if (k.IsScan(keys::kF3)) return FrameAnswer::Scale;
    if (k.IsScan(keys::kF10)) return FrameAnswer::Exit;
    // The plotter takes the picture with labels (Y) or without (Alt+Y).
    if (k.IsScan(keys::kAltY) || k.Is('Y') || k.Is('y')) {
      PlotterOn(plot, !k.IsScan(keys::kAltY));
      return FrameAnswer::Go;
    }
  }
}

// F3: the zoom factor and the shifts in inches.
void ScaleDialog(Plot& plot) {
  Platform& p = plot.p;
  Screen& s = p.screen;
  PlotView& v = plot.view;
  auto shift = [](double tenths) { return "," + Using("##.##", tenths / 10000) + " "; };
  s.PutText(3, 49, "OLD SETTING:" + NumText(v.scale) + shift(v.shiftH) + shift(v.shiftV));
  s.PutText(1, 71, Spaces(10));
  s.Locate(1, 1);
  const std::string answer = LineInput(p, "ENTER SCALE FACTOR (comma) HORIZ. SHIFT (comma) VERT. SHIFT  ");
  double values[3] = {0, 0, 0};
  size_t from = 0;
  for (double& value : values) {
    if (from > answer.size()) break;
    size_t comma = answer.find(',', from);
    if (comma == std::string::npos) comma = answer.size();
    value = Val(std::string_view(answer).substr(from, comma - from));
    from = comma + 1;
  }
  double scale = values[0];
  if (!(scale >= 1)) scale = 1;
  if (scale > 1e6) scale = 1e6;
  v.scale = scale;
  v.shiftH = std::min(std::fabs(values[1] * 10000), (scale - 1) * v.travelH / scale);
  v.shiftV = std::min(std::fabs(values[2] * 10000), (scale - 1) * v.travelV / scale);
  plot.memory.scale = v.scale;
  plot.memory.shiftH = v.shiftH;
  plot.memory.shiftV = v.shiftV;
}

void ShowBlock(Plot& plot, int line, std::string_view block) {
  std::string text = PadRight(block.substr(0, 64), 64);
  plot.p.screen.PutText(1, 1, PadLeft(std::to_string(line), 4, ' ') + " " + text);
}

// A position as a list item in at most `width` characters: a number too
// long for its field is written with a power of ten, in as many digits as fit.
std::string PositionItem(double v, size_t width) { return NumTextWithin(v, width - 1) + " "; }

void ShowPosition(Plot& plot) {
  // X at column 1, Y at 15, Z at 30, each padded to the next with blanks;
  // the time field from column 71 is left alone.
  const auto& pos = plot.st.pos;
  const std::string row = PadRight("X " + PositionItem(pos[1], 12), 14) +
                          PadRight("Y " + PositionItem(pos[2], 13), 15) + "Z " + PositionItem(pos[3], 13) + Spaces(25);
  plot.p.screen.PutText(1, 1, row.substr(0, 70));
}

// Row 1 and the time field as they stand now.
void Refresh(Plot& plot) {
  if (plot.status.rowDue) {
    if (plot.memory.blockDisplay)
      ShowBlock(plot, plot.status.blockLine, plot.status.block);
    else
      ShowPosition(plot);
    plot.status.rowDue = false;
  }
  if (plot.status.timeDue) {
    plot.p.screen.PutText(1, 71, Spaces(10));
    plot.p.screen.PutText(1, 71, TimeText(plot.st.time));
    plot.status.timeDue = false;
  }
}

// The interpreter's messages and beeps of the last move; the position and
// the time when the screen is next shown.
void ShowMotion(Plot& plot) {
  MotionState& st = plot.st;
  std::string& area = plot.status.messageArea;
  for (const MotionNote& note : st.notes) {
    const NoteText t = TextOfNote(note);
    const size_t at = static_cast<size_t>(t.column - kMessageColumn);
    if (at + t.text.size() <= area.size()) {
      if (area.compare(at, t.text.size(), t.text) == 0) continue;
      area.replace(at, t.text.size(), t.text);
    }
    plot.p.screen.PutText(kMessageRow, t.column, t.text);
  }
  for (const MotionNote& note : st.notes)
    if (NoteBeeps(note)) Beep(plot.p);
  st.notes.clear();
  if (st.timeChanged) plot.status.timeDue = true;
  st.timeChanged = false;
  if (!plot.memory.blockDisplay) plot.status.rowDue = true;
}

enum class StepAnswer { Next, Frame, Leave };

// Step 1 of the key handling: the keys pressed while the block was drawn.
// The row-1 keys take effect, F7, F9 and ESC stop a running plot, the rest
// are dropped. (The look shows the screen when a frame is due, so the status
// rows are brought up to date first.)
void TakeKeysPressedMeanwhile(Plot& plot) {
  Platform& p = plot.p;
  if (p.FrameDue()) Refresh(plot);
  if (plot.out.plotter.TakeStepRequest()) plot.st.runMode = PlotRunMode::Stepping;
  while (auto k = p.Inkey()) {
    if (k->IsScan(keys::kF1) || k->IsScan(keys::kF2)) {
      plot.memory.blockDisplay = k->IsScan(keys::kF2);
      plot.status.rowDue = true;
    } else if (k->IsScan(keys::kF7) || k->IsScan(keys::kF9) || k->Is(keys::kEsc)) {
      plot.st.runMode = PlotRunMode::Stepping;
    }
  }
}

// The pen-point marker of a stepping plot: drawn, or erased again.
void PenMarker(Plot& plot, bool on) {
  const PlotMapping::Point pen = plot.drawing.Pen();
  plot.p.screen.Circle(PlotPixel(pen.x), PlotPixel(pen.y), 4, Screen::kRoundAspect, on);
}

// The block's end becomes the start of the next move.
void SettlePen(Plot& plot) {
  MotionState& st = plot.st;
  st.pH0 = st.pH;
  st.pV0 = st.pV;
  plot.drawing.Settle();
  plot.out.screen.SetPen(plot.drawing.Pen().x, plot.drawing.Pen().y);
}

// F5: the pen point and the view position to home; the machine stays.
void PenHome(Plot& plot) {
  MotionState& st = plot.st;
  const PlotView& v = plot.view;
  st.pH = v.homeH;
  st.pV = v.homeV / v.diameterFactor;
  const PlotMapping::Point pen = v.Mapping().ToScreen(st.pH, st.pV);
  plot.drawing.SetPen(pen);
  if (plot.out.plotterOn) plot.out.plotter.Home(pen.x, pen.y);
  plot.p.screen.SetPixel(static_cast<int>(std::clamp<int64_t>(PlotRound(pen.x), -1, kGraphicsWidth)),
                         static_cast<int>(std::clamp<int64_t>(PlotRound(pen.y), -1, kGraphicsHeight)), true);
}

// F6: the machine position under the pen point becomes program zero and the
// start point of every later restart.
void ZeroAtPen(Plot& plot) {
  MotionState& st = plot.st;
  const PlotView& v = plot.view;
  const StartPoint zero = v.MachineAt(plot.drawing.Pen().x, plot.drawing.Pen().y);
  st.machinePos[v.horizontal] = zero.h;
  st.machinePos[v.vertical] = zero.v;
  st.pos = {};
  st.previousPos = {};
  SetProgramZero(st);
  plot.start = zero;
  Beep(plot.p);
  if (!plot.memory.blockDisplay) plot.status.rowDue = true;
}

// The cursor keys: the pen point and the view position one step, within the
// frame; the plotter's pen the same way.
void NudgePen(Plot& plot, uint8_t scan) {
  MotionState& st = plot.st;
  const PlotView& v = plot.view;
  const double upxs = v.Upxs(), upys = v.Upys();
  const double up = v.orientation == 4 ? -upys : upys;  // V of one row up the screen
  PlotMapping::Point pen = plot.drawing.Pen();
  bool moved = false;
  switch (scan) {
    case keys::kUp:
      if ((moved = pen.y >= v.bottom - v.travelV / upys + 2)) {
        pen.y -= 1;
        st.pV += up;
      }
      break;
    case keys::kDown:
      if ((moved = pen.y <= v.bottom - 2)) {
        pen.y += 1;
        st.pV -= up;
      }
      break;
    case keys::kRight:
      if ((moved = pen.x < v.left + v.travelH / upxs - 2)) {
        pen.x += 2;
        st.pH += 2 * upxs;
      }
      break;
    case keys::kLeft:
      if ((moved = pen.x > v.left + 2)) {
        pen.x -= 2;
        st.pH -= 2 * upxs;
      }
      break;
    default: break;
  }
  plot.drawing.SetPen(pen);
  if (moved && plot.out.plotterOn) plot.out.plotter.Nudge(scan);
}

// What one key of a stepping plot does.
enum class KeyEffect {
  Wait,    // wait for the next key
  Rescan,  // look at the keys pressed meanwhile first (after F6)
  Next,    // on to FinishBlock
  Frame,   // F4: the frame again
  Leave,   // the blocks are left as `leave` says
};

KeyEffect StepKey(Plot& plot, const Key& k, Leave& leave) {
  MotionState& st = plot.st;
  if (k.Is(' ')) {
    st.overtravel = 0;
    return KeyEffect::Next;
  }
  if (!k.IsExt()) return KeyEffect::Wait;
  switch (k.scan) {
    case keys::kF1:
    case keys::kF2:
      plot.memory.blockDisplay = k.scan == keys::kF2;
      plot.status.rowDue = true;
      return KeyEffect::Wait;
    case keys::kF3: leave = Leave::Scale; return KeyEffect::Leave;
    case keys::kF4: plot.memory.blockDisplay = true; return KeyEffect::Frame;
    case keys::kF5: PenHome(plot); return KeyEffect::Wait;
    case keys::kF6: ZeroAtPen(plot); return KeyEffect::Rescan;
    case keys::kF8:
      st.runMode = PlotRunMode::Running;
      st.overtravel = 0;
      return KeyEffect::Next;
    case keys::kF9: leave = Leave::Reset; return KeyEffect::Leave;
    case keys::kF10:
      if (plot.out.plotterOn) plot.out.plotter.ShutDown();
      leave = Leave::Exit;
      return KeyEffect::Leave;
    default: NudgePen(plot, k.scan); return KeyEffect::Wait;
  }
}

// The keys after a block. `leave` says how the blocks are left when the
// answer is Leave.
StepAnswer StepWait(Plot& plot, Leave& leave) {
  MotionState& st = plot.st;
  for (;;) {
    TakeKeysPressedMeanwhile(plot);
    // Without an operator the plot runs on as after F8, past every warning.
    if (plot.faultOut) st.runMode = PlotRunMode::Running;
    for (KeyEffect effect = KeyEffect::Wait; effect == KeyEffect::Wait;) {
      const bool stepping = st.runMode == PlotRunMode::Stepping;
      if (stepping) PenMarker(plot, true);
      SettlePen(plot);
      if (!stepping) {
        st.overtravel = 0;
        return StepAnswer::Next;
      }
      Refresh(plot);
      const Key k = plot.p.ReadKey();
      PenMarker(plot, false);
      effect = StepKey(plot, k, leave);
      if (effect == KeyEffect::Next) return StepAnswer::Next;
      if (effect == KeyEffect::Frame) return StepAnswer::Frame;
      if (effect == KeyEffect::Leave) return StepAnswer::Leave;
    }
  }
}

// A faulty block: its report, then the run ends.
BlockFlow ReportAndLeave(Plot& plot, int line, std::string_view block, FaultMarks& marks, Leave& leave) {
  leave = Leave::Exit;
  if (plot.faultOut) {
    PlotFault f{line, std::string(block), {}};
    for (int slot = 1; slot <= kFaultSlots; ++slot)
      if (marks.slot[static_cast<size_t>(slot)])
        if (std::string m = FaultMessage(slot, plot.run.ctx, marks); !m.empty()) f.messages.push_back(std::move(m));
    *plot.faultOut = std::move(f);
    return BlockFlow::Stop;
  }
  Refresh(plot);
  std::ignore = ReportFaults(plot.p, plot.run.ctx, line, block, marks, false);  // no printer: nothing can fail
  EndPlotReport(plot.p);
  return BlockFlow::Stop;
}

// The key wait, with F4's frame and plotter question as often as asked.
// Returns Next, or Leave with `leave` set.
StepAnswer WaitThroughFrames(Plot& plot, Leave& leave) {
  StepAnswer answer = StepWait(plot, leave);
  while (answer == StepAnswer::Frame) {
    const FrameAnswer f = DrawFrame(plot);
    // A plotter set up again in the middle of the run starts at the pen.
    if (f == FrameAnswer::Go && plot.out.plotterOn)
      plot.out.plotter.MarkStart(plot.drawing.Pen().x, plot.drawing.Pen().y);
    if (f == FrameAnswer::Exit || f == FrameAnswer::Scale) {
      leave = f == FrameAnswer::Exit ? Leave::Exit : Leave::Scale;
      return StepAnswer::Leave;
    }
    answer = StepWait(plot, leave);
  }
  return answer;
}

// After InterpretBlock: the keys, the cycle steps and the repeats of one block.
BlockFlow FollowBlock(Plot& plot, BlockWords& w, std::string_view block, FaultMarks& marks, Leave& leave) {
  CheckRun& run = plot.run;
  for (;;) {
    ShowMotion(plot);
    if (WaitThroughFrames(plot, leave) == StepAnswer::Leave) return BlockFlow::Stop;
    switch (FinishBlock(plot.st, run.ctx, w, run.line, plot.drawing)) {
      case FinishResult::NextCycleStep: continue;
      case FinishResult::NextBlock: return BlockFlow::Continue;
      case FinishResult::RepeatBlock:
        if (TestBlock(run.ctx, block, w, marks) == BlockVerdict::Faulty)
          return ReportAndLeave(plot, run.line, block, marks, leave);
        InterpretBlock(plot.st, run.ctx, w, run.line, plot.drawing);
        continue;
    }
  }
}

// The blocks from line 0 to the program's end or the operator's key.
Leave PlotBlocks(Plot& plot) {
  CheckRun& run = plot.run;
  Leave leave = Leave::Completed;
  BlockWords words;
  FaultMarks marks;
  BlockVisitor visitor;
  visitor.shown = [&](int line, std::string_view block) {
    plot.status.block.assign(block);
    plot.status.blockLine = line;
    if (plot.memory.blockDisplay) plot.status.rowDue = true;
  };
  visitor.header = [&](std::string_view header) {
    words = BlockWords{};
    InterpretBlock(plot.st, run.ctx, words, 0, plot.drawing);
    return FollowBlock(plot, words, header, marks, leave);
  };
  visitor.tested = [&](TestedBlock& t) {
    if (t.verdict == BlockVerdict::Faulty) return ReportAndLeave(plot, t.line, t.block, t.marks, leave);
    InterpretBlock(plot.st, run.ctx, t.words, t.line, plot.drawing);
    return FollowBlock(plot, t.words, t.block, marks, leave);
  };
  switch (RunBlockLoop(plot.p, run, visitor)) {
    case LoopEnd::Exhausted: return Leave::Completed;
    case LoopEnd::TooLarge: return Leave::TooLarge;
    default: return leave;
  }
}

// The picture of a completed plot, when pictures are kept (named by the
// program, so only for a number that can name a program file).
void KeepPicture(Plot& plot) {
  const std::string& dir = plot.p.plotPictureDir;
  if (dir.empty() || !ValidProgramNumber(plot.run.source.programNumber)) return;
  const std::string file = dir + "/PLOT" + plot.run.source.programNumber + ".PNG";
  if (int err = WritePlanePng(plot.p.screen, file))
    plot.p.NoticeForShell("kelm: the plot picture " + file + " could not be written (error " + std::to_string(err) +
                          ")");
}

}  // namespace

UnattendedPlot PlotUnattended(Platform& p, CheckRun& run, int orientation, ToolLengthMethod method) {
  PlotMemory memory;
  memory.method = method;
  Plot plot(p, run, memory, "");
  std::optional<PlotFault> fault;
  plot.faultOut = &fault;
  plot.view = ViewFor(plot.Machine(), orientation);
  plot.start = {plot.view.homeH, plot.view.homeV};
  DrawTravelFrame(p.screen, plot.view);
  plot.drawing.SetView(plot.view.Mapping(), plot.view.diameterFactor);
  StartMotion(plot.st, run.ctx, plot.view.Plane(), memory.method, plot.drawing, false, &plot.start);
  run.line = 0;
  const Leave leave = PlotBlocks(plot);
  UnattendedPlot out;
  out.completed = leave == Leave::Completed;
  out.tooLarge = leave == Leave::TooLarge;
  out.fault = std::move(fault);
  return out;
}

namespace {

void PlotRuns(Plot& plot) {
  Platform& p = plot.p;
  CheckRun& run = plot.run;
  PlotMemory& memory = plot.memory;
  Screen& s = p.screen;
  bool restarted = false;
  while (ChooseView(plot)) {
    bool reset = false;
    while (!reset) {
      FrameAnswer f = DrawFrame(plot);
      while (f == FrameAnswer::Scale) {
        ScaleDialog(plot);
        f = DrawFrame(plot);
      }
      if (f == FrameAnswer::Exit) return;
      plot.drawing.SetView(plot.view.Mapping(), plot.view.diameterFactor);
      StartMotion(plot.st, run.ctx, plot.view.Plane(), memory.method, plot.drawing, restarted, &plot.start);
      // The first pass reads the source as it was opened; every later one
      // reads it again from its start (a file that has gone ends the run).
      if (restarted && run.source.Restart() != kOk) return;
      run.line = 0;
      const Leave leave = PlotBlocks(plot);
      restarted = true;
      switch (leave) {
        case Leave::Exit: return;
        case Leave::TooLarge:
          // A line too long for any program: the run ends, in text mode.
          PlotterOff(plot);
          s.SetGraphicsMode(false);
          ShowProgramTooLarge(p);
          return;
        case Leave::Scale: ScaleDialog(plot); break;
        case Leave::Reset:
          // A mill is asked for its plane again; a lathe starts over.
          PlotterOff(plot);
          if (IsMill(plot.Machine())) reset = true;
          break;
        case Leave::Completed: {
          Refresh(plot);
          s.PrintLine();
          s.Locate(s.CursorRow(), 32);
          s.Print(" TEST COMPLETED ");
          KeepPicture(plot);
          const Key k = WaitKey(p);
          if (k.IsScan(keys::kF10)) {
            if (plot.out.plotterOn) plot.out.plotter.ShutDown();
            return;
          }
          if (k.IsScan(keys::kF3)) ScaleDialog(plot);
          break;
        }
      }
    }
  }
}

}  // namespace

void RunPlot(Platform& p, CheckRun& run, PlotMemory& memory, const std::string& serialDevice) {
  Screen& s = p.screen;
  s.SetGraphicsMode(true);
  s.ShowCursor(false);
  if (memory.scale == 0) memory.scale = 1;
  Plot plot(p, run, memory, serialDevice);
  try {
    PlotRuns(plot);
  } catch (const TransferAborted&) {
    // ESC while the plotter was sent to or held the line: the run ends.
  }
}

void PlotFromMenu(Platform& p, const ProgramStore& store, const BrowserOptions& browser, CheckSession& machine,
                  const std::string& serialDevice) {
  RunFromMenu(p, store, browser, machine, RunMode::Plot, [&](Platform& pl, CheckRun& run) {
    PlotMemory memory;  // a return to the main menu forgets it
    RunPlot(pl, run, memory, serialDevice);
  });
}

void PlotFromEditor(Platform& p, ProgramSource range, CheckSession& machine, PlotMemory& memory,
                    const std::string& serialDevice, const Palette& palette) {
  RunFromEditor(p, std::move(range), machine, palette, RunMode::Plot,
                [&](Platform& pl, CheckRun& run) { RunPlot(pl, run, memory, serialDevice); });
}

}  // namespace ncw
