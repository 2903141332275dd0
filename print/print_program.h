// Hard copy of an NC program on the printer: the paper-change question, the
// header block (number, name, characters, feet of tape, date and time), the
// numbered blocks in pages of 50 lines on the first sheet and 55 on every
// further one, with a form feed after each page and an optional pause for
// changing the paper.
#pragma once

#include <string>

#include "platform/platform.h"
#include "store/browser.h"
#include "store/program_source.h"
#include "store/program_store.h"

namespace ncw {

constexpr int kFirstPageLines = 50;  // program lines under the header
constexpr int kPageLines = 55;       // program lines on every further page
constexpr int kTextColumn = 6;       // where the block text starts on a printed line
// The time one printed line takes: the keyboard is looked at while it passes,
// so that ESC typed during printing is noticed.
constexpr int kLineTimeMs = 1;

// Clears the screen, asks "PAUSE TO CHANGE PAPER ?  (Y/N)" and waits for Y, y,
// N or n. True: pause after every full page.
bool AskPaperPause(Platform& p);

// How a print looks on the screen and on the paper. The defaults are the
// programming system's; the DNC host's editor side has its own.
struct PrintLayout {
  std::string printingText = "PRINTING PROGRAM #  ";  // + number, row 10, column 28
  std::string stopHint = "PRESS `ESC' KEY TO STOP PRINTING";
  int stopHintColumn = 24;   // on row 12 under the printing text
  int pauseHintColumn = 24;  // the same hint on the paper-change screen
  bool dateLine = true;      // "DATE & TIME    : " in the header
  int firstPageLines = kFirstPageLines;
  int pageLines = kPageLines;
  bool skipLeadingEmpty = false;  // empty blocks before the first non-empty one are not printed
  // ESC during printing: false, the print stops at once; true, it ends
  // after the current page and its form feed.
  bool escEndsPage = false;
  // Each page clears the screen and shows both texts; otherwise the screen
  // is drawn once and only the printing text is shown again after a pause.
  bool redrawEachPage = false;
  // From the editor: after the paper question, the printer preparation
  // screen (PreparePrinter).
  bool preparePrinter = false;
};

// "PREPARE PRINTER - PRESS ANY KEY TO BEGIN" and "PRESS `ESC' KEY TO ABORT
// PRINTING" under it; false when the key is ESC.
bool PreparePrinter(Platform& p);

enum class PrintEnd {
  Finished,      // every line printed, the final form feed given
  Stopped,       // ESC during printing or at the paper-change message
  PrinterError,  // "PRINTER ERROR" was shown
  TooLarge,      // a line too long for any program: "PROGRAM TOO LARGE" was shown
};

// Prints the blocks of the source, each numbered by its block number, under
// a header with the source's number, name and character count. A range ends
// the print with its last block; a file ends when its next line is found
// missing. Ends the printer job in every case.
PrintEnd PrintProgram(Platform& p, ProgramSource& source, bool pauseForPaper, const PrintLayout& layout = {});

// The header's FEET OF TAPE figure: INT(count x 0.8333333) / 100 as a printed
// number ("characters / 120, cut to hundredths"), e.g. 1187 -> " 9.89 ".
std::string FeetOfTapeItem(long characterCount);

// Main menu choice 2, after the browser in print mode: prints the chosen
// program's file with the name and count of its CONTENTS record and the
// paper-change answer the browser took. A first line that is the header line
// is not printed; a file without one prints its first line as block 1.
// Returns at once when nothing was chosen.
PrintEnd PrintFromDisk(Platform& p, const ProgramStore& store, const BrowseResult& chosen,
                       const PrintLayout& layout = {});

// Output menu choice 2: asks the paper-change question, then prints the
// editor's range (made with HeaderUse::Dropped, so a range from the header
// starts at block 1) with the buffer's character count.
PrintEnd PrintFromEditor(Platform& p, ProgramSource& range, const PrintLayout& layout = {});

}  // namespace ncw
