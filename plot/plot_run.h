// The plot run: the check run's block loop with every block that passes
// interpreted as motion and drawn, the set-up dialogs, the operator's keys
// after each block, the scale dialog, the restarts and the end.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "checker/check_run.h"
#include "common/ui.h"
#include "plot/motion.h"
#include "plot/plot_view.h"
#include "plot/screen_plot.h"

namespace ncw {

// What a plot run leaves to the next one until the main menu is entered
// again: the zoom, the shifts, the row-1 display and the tool-length method.
struct PlotMemory {
  double scale = 0;  // 0 before the first plot
  double shiftH = 0, shiftV = 0;
  bool blockDisplay = true;
  ToolLengthMethod method = ToolLengthMethod::OffsetsOnly;
};

// Main menu choice 7 (COM1:) and Alt-7 (COM2:): the machine file dialog
// (unless the session holds machine data), the browser, the plot. Returns to
// the main menu with the screen in text mode.
void PlotFromMenu(Platform& p, const ProgramStore& store, const BrowserOptions& browser, CheckSession& machine,
                  const std::string& serialDevice);

// The editor's output menu choice "SCREEN PLOT PROGRAM": plots the editor's
// range (made with HeaderUse::Given). Afterwards the screen is in text mode
// with the normal colours and the cursor hidden; the blocks are only read.
void PlotFromEditor(Platform& p, ProgramSource range, CheckSession& machine, PlotMemory& memory,
                    const std::string& serialDevice, const Palette& palette = {});

// The run once machine data and source are there (run.mode Plot, run.ctx set up).
void RunPlot(Platform& p, CheckRun& run, PlotMemory& memory, const std::string& serialDevice);

// A plot without an operator (the shop page's toolpath picture): the travel
// frame of the view, then every block to the program's end or to its first
// faulty block, drawn on p.screen's plane as a run whose operator chose the
// view and the tool-length method and pressed F8 draws it. The first fault is
// handed back instead of the report screen. Nothing waits for a key.
struct PlotFault {
  int line = 0;
  std::string block;
  std::vector<std::string> messages;  // one for each fault of the block
};
struct UnattendedPlot {
  bool completed = false;          // the program's end was reached
  std::optional<PlotFault> fault;  // the first faulty block, where the plot ended
  bool tooLarge = false;           // a line too long for any program
};
UnattendedPlot PlotUnattended(Platform& p, CheckRun& run, int orientation, ToolLengthMethod method);

// The key bar of the graphics screen, row 25.
inline constexpr const char* kPlotKeyBar =
    "F1-POS F2-COM F3-SCALE F4-CLEAR F5-HOME F6-ZERO F7-STOP F8-RUN F9-RESET F0-EXIT";

}  // namespace ncw
