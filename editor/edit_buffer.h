// The program editor: one NC program in memory as a list of blocks (the edit
// buffer), the editing screen with its 18-row window, status line, current
// block and entry field, the key loop, the output menu, storing and leaving.
// The programming system and the DNC host run the same editor; what differs
// between them (limits, paragraph size, the capacity message, the output menu,
// the key bar and the colours) is an EditorConfig, whose defaults are the
// programming system's.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "common/ui.h"
#include "editor/edit_session.h"
#include "platform/platform.h"
#include "store/browser.h"
#include "store/program_source.h"
#include "store/program_store.h"

namespace ncw {

struct EditorLimits {
  // Loading stops with "PROGRAM TOO LARGE" as soon as the next free slot
  // reaches loadSlots or the character count reaches loadCharacters.
  int loadSlots = 1550;
  long loadCharacters = 16500;
  // Entering a block is refused when the end slot exceeds entrySlots or the count
  // plus the entry's length exceeds entryCharacters.
  int entrySlots = 1550;
  long entryCharacters = 16500;
  // Commands that add blocks (insert, paragraph copy, subprogram) are refused
  // beyond these.
  int commandBlocks = 1500;
  long commandCharacters = 16000;
  // Second line of the memory-capacity screen.
  std::string capacityMessage = "(1500 BLOCKS OR 16,000 CHARACTERS)";
  int paragraphBlocks = 500;    // longest paragraph
  int subprogramBlocks = 850;   // a subprogram must be shorter than this
  long scanCharacters = 16000;  // ceiling of search-and-replace and blank insertion
  size_t entryLength = 64;      // typed characters in one entry
  // A character typed or copied past entryLength: true, the block goes on in
  // a further entry line (the pieces joined by the continuation mark); false,
  // the character is refused with a beep and the keys typed ahead are dropped.
  bool continueLongEntries = true;
  // Search-and-replace goes on after a replacement at p from p + length(new);
  // when false, from p + length(new) - length(old) + 1.
  bool replaceResumesAfterNew = true;
  // Blank insertion looks at each block from this position on.
  int blankInsertionFrom = 1;
  // Renumbering is refused when the last number would pass numberCeiling, or
  // when the numbers it adds could take the count past renumberCharacters.
  long numberCeiling = 32765;
  long renumberCharacters = 16500;
};

// How F8 mode numbers the blocks.
enum class RenumberStyle {
  // N words are taken out up to the first comment (not "ND"); comment blocks
  // and continuation pieces get no number; the number goes after a leading
  // block-skip level, without a blank after it.
  Words,
  // Only N words at the start of a block (after a block-skip level) are taken
  // out; a block that is just "N" or "/" becomes empty; every block, empty
  // and comment blocks too, gets "N" + number + blank, after the level.
  Leading,
};

// Output-menu entries whose functions come from elsewhere. An empty function
// makes its entry return at once: print and file display to the output menu,
// punch, check and plot to the editor.
struct EditorHooks {
  std::function<void(Platform&, EditSession&)> print;  // "2"
  // "3" / Alt-3; true when the output menu comes back after it, false for the editing screen.
  std::function<bool(Platform&, EditSession&, const std::string& serialDevice)> punch;
  std::function<void(Platform&)> fileDisplay;                                          // "4"
  std::function<void(Platform&, EditSession&)> check;                                  // "5"
  std::function<void(Platform&, EditSession&, const std::string& serialDevice)> plot;  // "6" / Alt-6
};

// One line of the output menu: the key's character at the key column, its
// text at the text column. Keys that have no line are not accepted.
struct OutputMenuEntry {
  char key;
  int row;
  std::string text;
};

struct OutputMenuLayout {
  std::vector<OutputMenuEntry> entries = {
      {'1', 5, "STORE ON DISK"},          {'2', 7, "PRINT HARD COPY"},
      {'3', 9, "OUTPUT VIA RS-232 PORT"}, {'4', 11, "DISPLAY FILES & SET DRIVE"},
      {'5', 13, "DATA CHECK PROGRAM"},    {'6', 15, "SCREEN PLOT PROGRAM"},
  };
  int keyColumn = 25;
  int textColumn = 35;
  int f10Row = 18;  // "F10" at column 24, "RETURN TO MAIN MENU"
  int escRow = 20;  // "ESC" at column 24, "RETURN TO PROGRAM"
  bool Has(char key) const;
};

// Where the function-key labels go: drawn by the editor on row 25 (number in
// normal colours, label in reverse), or set on the platform's label line.
enum class KeyBarStyle { EditorRow, LabelLine };

// How output menu entry 1 writes the program file: every line from the
// header on in double quotes with CR LF, or the blocks alone, each byte for
// byte followed by a single CR.
enum class StoreFormat { Quoted, Plain };

struct EditorConfig {
  ProgramStore store;
  Palette palette;
  std::function<std::string()> pathText;  // the data path shown on row 1 (may change after fileDisplay)
  EditorLimits limits;
  EditorHooks hooks;
  OutputMenuLayout outputMenu;
  KeyBarStyle keyBar = KeyBarStyle::EditorRow;
  std::array<std::string, 10> keyLabels = {"Insert", "Delete", " Mark ", " Para.", " Scan ",
                                           " Sub. ", " Oops ", "N-Nos.", "Output", " Menu"};
  StoreFormat storeFormat = StoreFormat::Quoted;
  RenumberStyle renumber = RenumberStyle::Words;
  // Loading a program and reading a subprogram: empty lines before the
  // first line are skipped (ReadingRules).
  bool skipLeadingEmptyLines = true;
  BrowserStyle browser;            // of the browser the editor calls
  int refusedStorePauseMs = 3000;  // after "CHANGE PROGRAM NUMBER OR USE ANOTHER DISK"
  // Storing a program whose header number has the value 0 ("0", "00A")
  // first lets the browser choose a number, as for a header without one.
  bool zeroNumberChoosesAnew = false;

  std::string PathText() const { return pathText ? pathText() : std::string(); }
};

// The editor's output range as the output functions read it: output.first to
// output.last of the edit buffer, with the program's number, name and the
// buffer's running character count.
ProgramSource EditorRange(const EditSession& session, HeaderUse header);

// Where the editor goes after a step.
enum class EditorStep {
  Keys,        // wait for the next key (the screen is up to date)
  OutputMenu,  // F9
  Leave,       // F10: LeaveEditor
  MainMenu,    // the editor ends
};

// Main menu choice 1: resets the edit state, runs the browser in edit mode,
// loads the program or starts a new one, runs the editor; returns when the
// user goes back to the main menu (F10 / LeaveEditor, ESC in the browser,
// "PROGRAM TOO LARGE").
void EnterEditor(Platform& p, const EditorConfig& config);

// Empty buffer, no marks, no modes, nothing to undo, window at the top.
void ResetEditState(EditSession& s);

// Reads "PROG" + programNumber into the buffer (or runs NewProgram when the
// file cannot be opened, is empty or holds only empty lines), builds the
// header and shows the editor. False after "PROGRAM TOO LARGE": the caller
// goes back to the main menu.
bool LoadIntoEditor(Platform& p, EditSession& s, const EditorConfig& config);
// The NEW PROGRAM dialog: asks for the name; the buffer holds only the header.
void NewProgram(Platform& p, EditSession& s, const EditorConfig& config);

// The whole editing screen, then RefreshStatus.
void FullRedraw(Platform& p, EditSession& s, const EditorConfig& config);
// Status line, row 22, the entry field, the key bar, and the type-ahead step.
void RefreshStatus(Platform& p, EditSession& s, const EditorConfig& config);

// The key loop: runs until the user goes back to the main menu. The screen
// must show the editor (LoadIntoEditor leaves it so).
void RunEditor(Platform& p, EditSession& s, const EditorConfig& config);
// One key of the editing screen.
EditorStep HandleEditorKey(Platform& p, EditSession& s, const EditorConfig& config, Key key);

// Enters the entry line into the current block (with insertRequested: into a gap
// opened for it) and updates the screen; hands over to the commands when a
// mode is on or a delete was requested. False when nothing was entered: the
// capacity check refused the entry (the capacity screen was shown, the buffer
// is unchanged), or a command took the entry over.
bool CommitEntry(Platform& p, EditSession& s, const EditorConfig& config);
// Opens the slot an inserted block goes into: none is needed on the end slot
// or on an empty last block; otherwise the blocks from the current one (when
// it is empty) or from the next one move on a slot, marks after the current
// block follow them, and a non-empty current block is left behind (the gap
// follows it). The header always stays in slot 0, empty or not. The gap is
// an empty block until the entry goes into it. False, with nothing changed,
// when the program would pass limits.commandBlocks.
bool OpenInsertGap(EditSession& s, const EditorLimits& limits);
// "YOU ARE TRYING TO EXCEED MEMORY CAPACITY" and the limits' message; then a
// full redraw. The entry is lost.
void ShowCapacityScreen(Platform& p, EditSession& s, const EditorConfig& config);

// The number and name a program is stored under, taken from its header: the
// first (at most four) characters before the first "(" that are none of "O",
// ":", blank, "("; the name after that "(" up to ")" or the end, at most 35.
struct HeaderIdentity {
  std::string number;  // empty when the header holds no number character
  std::string name;
};
HeaderIdentity IdentityOfHeader(const std::string& header);

// F9. Runs until the user goes back to the editor (which it redraws) or to
// the main menu.
EditorStep OutputMenu(Platform& p, EditSession& s, const EditorConfig& config);
// Output menu choice 1. Returns OutputMenu after a successful store, Keys
// (the editor redrawn) otherwise.
EditorStep StoreProgram(Platform& p, EditSession& s, const EditorConfig& config);
// F10: straight to the main menu without changes; otherwise the caution
// question (N: back to editing, the editor redrawn).
EditorStep LeaveEditor(Platform& p, EditSession& s, const EditorConfig& config);

}  // namespace ncw
