// The program directory browser: shows CONTENTS fifteen lines to a page with
// the disk space used, takes a program number or the beginning of a name, and
// resolves it to a program number and name for the calling function.
#pragma once

#include <functional>
#include <string>

#include "common/ui.h"
#include "platform/platform.h"
#include "store/program_store.h"

namespace ncw {

enum class BrowserMode {
  Edit,          // the editor: load or new program
  Print,         // printing from disk: the file must open, CONTENTS gives name and count
  Punch,         // punching from disk
  Load,          // loading: number-only entry, the number to store under
  Check,         // the checker (and plot)
  Erase,         // erasing
  NumberChoice,  // storing a program whose header holds no number ("ESC = PROGRAM")
};

// How the browser looks; the defaults are the programming system's.
struct BrowserStyle {
  bool loadingMessage = true;  // "LOADING CONTENTS FILE" while CONTENTS is read
  int headingRow = 2;          // the column headings, from column 14
  size_t maxEntries = 0;       // records of CONTENTS taken at most; 0: all
  std::string escToMenu = "ESC = MENU";
  std::string escToProgram = "ESC = PROGRAM";  // number choice from the editor
};

struct BrowserOptions {
  BrowserMode mode = BrowserMode::Print;
  Palette palette;
  std::string pathText;  // shown at row 1, column 1 (the data path)
  BrowserStyle style;
  // Print mode: the paper-change question, asked once the program file is
  // found and before CONTENTS is read again (the printing functions give it).
  std::function<bool(Platform&)> askPaperPause;
};

struct BrowseResult {
  bool chosen = false;         // false: ESC or an error; the caller goes back to its menu
  std::string number;          // ProgramNumber, 4 characters
  std::string name;            // ProgramName, possibly empty
  std::string fileName;        // "PROG" + number; empty when the number cannot name a file
  long count = 0;              // print mode: the record's character count
  bool pauseForPaper = false;  // print mode: the answer to the paper-change question
};

// Runs the browser until a program is chosen or the user leaves. Every entry
// reloads CONTENTS. Failure screens (CONTENTS missing, print-mode errors) are
// shown here; print mode goes round again after "TRY THAT AGAIN".
BrowseResult BrowseDirectory(Platform& p, const ProgramStore& store, const BrowserOptions& options);

}  // namespace ncw
