// The check run: choosing and loading the machine data file, choosing the
// program (or taking the editor's block range), the printer question and the
// printed header, the check screen, the block loop with its line counter, the
// escape key, the end messages and the return to the caller. The block tests
// and reports are those of checker/checker.h. The run record carries its run
// mode so that the plot run can use the same set-up and the same block reading.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "checker/checker.h"
#include "common/ui.h"
#include "machine/machine_file.h"
#include "platform/platform.h"
#include "platform/result.h"
#include "store/browser.h"
#include "store/program_source.h"
#include "store/program_store.h"

namespace ncw {

// The machine data of one stretch of work between two visits of the main
// menu. The caller owns it: a check started again from the editor's output
// menu finds the data loaded and does not ask for the machine file again.
struct CheckSession {
  MachineData machine;
  std::string machineFileName;  // the text the operator typed; named in headers
  // The data counts as loaded when item 1 (machine type) is non-empty.
  bool Loaded() const { return !machine.machineType.empty(); }
};

// One run. The machine data is the session's and outlives the run.
struct CheckRun {
  RunMode mode = RunMode::Check;
  // The program file, or the editor's range output.first..output.last. Either
  // gives out the header as line 0 (a range only when it starts at the header
  // block).
  ProgramSource source;
  CheckContext ctx;
  bool printer = false;  // error reports also on the printer (check run only)
  int line = 0;          // the line counter: the line's position in the source, 0 = header
  bool aborted = false;  // the escape key stopped the run
};

enum class RunEnd { Completed, Aborted, PrinterError, TooLarge };

// Main menu choice 6: the machine file dialog (unless the session holds
// machine data), the browser in check mode, the run. Returns to the main menu.
void CheckFromMenu(Platform& p, const ProgramStore& store, const BrowserOptions& browser, CheckSession& machine);

// The editor's output menu choice "DATA CHECK PROGRAM": checks the editor's
// range (made with HeaderUse::Given, numbered with the program's number).
// Afterwards the screen is in text mode with the normal colours and the
// cursor hidden; the blocks are only read.
void CheckFromEditor(Platform& p, ProgramSource range, CheckSession& machine, const Palette& palette = {});

// What a check or plot run does once its machine data and source are there.
using RunWork = std::function<void(Platform&, CheckRun&)>;

// From the main menu: the machine file dialog (unless the session holds
// machine data), the browser in check mode, then `work` on the chosen
// program. From the editor: the dialog when needed, then `work` on the range.
// Either way the screen is left in text mode with the normal colours and the
// cursor hidden.
void RunFromMenu(Platform& p, const ProgramStore& store, const BrowserOptions& browser, CheckSession& session,
                 RunMode mode, const RunWork& work);
void RunFromEditor(Platform& p, ProgramSource range, CheckSession& session, const Palette& palette, RunMode mode,
                   const RunWork& work);

// The pieces of a run, in the order a run uses them.

// The run's context: the session's machine data, the power-up state, the
// line counter at 0.
void SetUpContext(CheckRun& run, const CheckSession& session);

// Runs the machine file dialog when the session holds no machine data (again
// after every "NOT FOUND"). False when the run is to end: no machine files on
// the disk, or an empty answer.
bool EnsureMachineData(Platform& p, CheckSession& session, const Palette& palette);

// File source: the browser in check mode until a chosen program's file opens
// ("PROGRAM " + number + " NOT FOUND" and the browser again otherwise). False
// when the operator leaves the browser.
bool ChooseProgram(Platform& p, const ProgramStore& store, const BrowserOptions& browser, ProgramSource& source);

// "OUTPUT ERROR MESSAGES TO PRINTER ? (Y/N)": true for Y or y, false for N or
// n; other keys are ignored.
bool AskPrinterOption(Platform& p);

// The printed header: reset sequence, the title line, an empty line. Returns
// 0 or the printer's error number.
Status PrintCheckHeader(Platform& p, const CheckRun& run);

// The check screen; the cursor ends at row 5, column 1, where reports begin.
void ShowCheckScreen(Platform& p, const CheckRun& run);

// The next block of the source and its line number, 0 for the header: for a
// file the header line is 0 and the blocks count on from 1 as the editor
// numbers them (a file without a header line begins with block 1); for the
// editor's range the block's number. False when the source is exhausted.
// A line that begins with a double quote loses its first and its last character.
// The view holds until the source is read again.
bool ReadSourceBlock(ProgramSource& source, int& line, std::string_view& block);
bool ReadSourceBlock(ProgramSource& source, int& line, std::string& block);  // the same as a copy

// A block of the loop after its test: the counter, the text, the verdict and
// what the scan and the rules found (the marks still set).
struct TestedBlock {
  int line = 0;
  std::string_view block;
  BlockVerdict verdict = BlockVerdict::Passed;
  BlockWords& words;
  FaultMarks& marks;
};

enum class BlockFlow { Continue, Stop };

// What a run does in the block loop; every part may be left empty.
struct BlockVisitor {
  // Every line of the source as the counter reaches it (empty and skipped lines too).
  std::function<void(int line)> counted;
  // Every line that is neither empty nor skipped, before the keyboard look.
  std::function<void(int line, std::string_view block)> shown;
  // Look at the keyboard (without waiting) at every such line; ESC stops the loop.
  bool escapeStops = false;
  // The header line (line 0), which is never tested.
  std::function<BlockFlow(std::string_view header)> header;
  // Every block that holds a word, after its test.
  std::function<BlockFlow(TestedBlock& tested)> tested;
};

// TooLarge: the file holds a line too long for any program (ProgramSource::TooLong).
enum class LoopEnd { Exhausted, Escaped, Stopped, TooLarge };

// The block loop of check and plot runs: reads the source from run.line on,
// keeps the line counter, skips empty lines and lines beginning with "$",
// looks at the keyboard, tests every block after the header against
// run.ctx, and hands each block to the visitor. run.line is left at the line
// that ended the loop (one past the last line when the source is exhausted).
LoopEnd RunBlockLoop(Platform& p, CheckRun& run, const BlockVisitor& visitor);

// The line counter on row 1 (from column 75; a long number ends at column 80).
void ShowLineCounter(Platform& p, int line);

// The check run's block loop and its end (" TEST COMPLETED " or
// "TEST ABORTED", then "PRESS ANY KEY TO RETURN TO MENU" and a key), or
// "PRINTER ERROR" when a report could not be printed, or "PROGRAM TOO LARGE"
// at a line too long for any program.
RunEnd RunCheckBlocks(Platform& p, CheckRun& run);

}  // namespace ncw
