#include "dncedit/editor_menu.h"

#include <tuple>

#include "common/text.h"
#include "common/ui.h"
#include "print/print_program.h"
#include "store/browser.h"
#include "store/erase.h"
#include "store/program_source.h"
#include "store/store_screens.h"
#include "store/transaction.h"

namespace ncw {

namespace {

// This side's colours are fixed: white on black, so that the mode labels
// blink in attribute 31 and "L-CASE" in attribute 23.
constexpr Palette kStationPalette{7, 0};
constexpr int kRefusalPauseMs = 3000;

// Printing a stored program: pages of 50 lines, each on a fresh screen.
PrintLayout DiskPrintLayout() {
  PrintLayout l;
  l.stopHint = "PRESS `ESC' KEY TO ABORT PRINTING";
  l.stopHintColumn = 23;
  l.pauseHintColumn = 23;
  l.dateLine = false;
  l.firstPageLines = 50;
  l.pageLines = 50;
  l.skipLeadingEmpty = true;
  l.redrawEachPage = true;
  return l;
}

// Printing from the editor: 50 blocks on the first page, 60 on every
// further one; ESC ends the print after the current page.
PrintLayout EditorPrintLayout() {
  PrintLayout l;
  l.printingText = "PRINTING PROGRAM  ";
  l.stopHint = "PRESS `ESC' TO ABORT PRINTING";
  l.stopHintColumn = 25;
  l.pauseHintColumn = 23;
  l.dateLine = false;
  l.firstPageLines = 50;
  // A range of 130 blocks, for example, goes out as pages of 50, 60 and 20.
  l.pageLines = 60;
  l.escEndsPage = true;
  l.preparePrinter = true;
  return l;
}

void ClearScreen(Platform& p) { ClearStationScreen(p); }

// Any key but Y or y counts as a no, so a stray key never confirms an erase or an append.
bool IsYes(const Key& k) { return k.Is('Y') || k.Is('y'); }

// No loading message, the headings on row 1 beside the drive, at most 201
// programs.
BrowserStyle StationBrowserStyle() {
  BrowserStyle b;
  b.loadingMessage = false;
  b.headingRow = 1;
  b.maxEntries = 201;
  b.escToMenu = " ESC = MENU";
  b.escToProgram = " ESC=PROGRAM";
  return b;
}

// Only draws; RunEditorMenu reads the key. The digits in the entry texts must match the cases of
// its switch.
void ShowMenu(Platform& p, const StationSettings& settings) {
  ClearScreen(p);
  Screen& s = p.screen;
  s.PutText(1, 1, settings.drivePrefix);
  s.PutText(5, 33, "TORVAL  EDITOR");
  static const char* const kEntries[] = {
      "1    GENERATE OR EDIT PROGRAMS", "2    PRINT HARD COPY ON PRINTER", "3    PUNCH PROGRAM VIA RS-232",
      "4    LOAD PROGRAM VIA RS-232",   "5    ERASE OR APPEND PROGRAMS",   "6    DISPLAY FILES & SET DRIVE",
  };
  for (int i = 0; i < 6; ++i) s.PutText(9 + i, 24, kEntries[i]);
  s.PutText(17, 23, "F10   RETURN TO DNC SCANNING MODE");
}

// An error screen line, the attention tone and the pause.
void Refuse(Platform& p, int row, int col, const std::string& text) {
  ClearScreen(p);
  p.screen.PutText(row, col, text);
  ErrorPause(p);
  p.Pause(kRefusalPauseMs);
}

// Entry 3 of the erase-or-append menu: the explanation, the two programs,
// and the append, until the answer to the question is not Y.
void AppendDialog(Platform& p, StationSettings& settings) {
  const ProgramStore store = StationStore(p, settings);
  const EditorConfig editor = StationEditorConfig(p, settings);
  Screen& s = p.screen;
  for (;;) {
    ClearScreen(p);
    s.PutText(8, 20, "TO APPEND TWO PROGRAMS, YOU MUST ENTER TWO");
    s.PutText(9, 20, "DIFFERENT PROGRAM NUMBERS FROM THIS DISK.");
    s.PutText(10, 20, "THE SECOND PROGRAM WILL BE ADDED TO THE END");
    s.PutText(11, 20, "OF THE FIRST, THEN PROGRAM # 2 IS ERASED.");
    s.PutText(13, 27, "READY TO CONTINUE?  (Y/N)");
    // The only way out of the loop: a cancelled choice, a refusal, an error and a finished append
    // all come back to this question.
    if (!IsYes(WaitKey(p))) return;
    const BrowserOptions options = StationBrowser(settings, BrowserMode::Erase);
    const BrowseResult first = BrowseDirectory(p, store, options);
    if (!first.chosen) continue;
    const BrowseResult second = BrowseDirectory(p, store, options);
    if (!second.chosen) continue;
    // AppendPrograms stores the joined blocks under the first number and then erases the second,
    // so equal numbers would erase the very program just stored.
    if (first.number == second.number) {
      Refuse(p, 10, 23, "PROGRAM CANNOT BE APPENDED TO ITSELF");
      continue;
    }
    ClearScreen(p);
    ShowUpdatingContents(s);
    p.Present();
    const int err = AppendPrograms(store, first.number, second.number, editor);
    // A negative result is the capacity refusal, a positive one a disk error to show; zero goes
    // straight back to the question.
    if (err < 0) {
      RefuseOverCapacity(p, editor.limits);
    } else if (err) {
      ClearScreen(p);
      ShowIoError(p, err, false);
    }
  }
}

// Entry 2 of the erase-or-append menu. True when the programs were erased.
bool EraseAllDialog(Platform& p, StationSettings& settings) {
  ClearScreen(p);
  p.screen.PutText(10, 24, "READY TO ERASE ALL PART PROGRAMS");
  p.screen.PutText(13, 24, "ARE YOU SURE ABOUT THIS?  (Y/N)");
  if (!IsYes(WaitKey(p))) return false;
  ClearScreen(p);
  // An error is shown here and the result is still true, so the caller leaves its menu either way.
  if (int err = EraseAllPrograms(StationStore(p, settings))) ShowIoError(p, err, false);
  return true;
}

}  // namespace

void RefuseOverCapacity(Platform& p, const EditorLimits& limits) {
  ClearScreen(p);
  p.screen.PutText(10, 20, "YOU ARE TRYING TO EXCEED MEMORY CAPACITY");
  p.screen.PutText(12, 23, limits.capacityMessage);
  ErrorPause(p);
  p.Pause(kRefusalPauseMs);
}

// Sets the mode, colours and cursor on every call, so that a screen drawn after the editor, the
// browser or a print does not depend on what they left behind.
void ClearStationScreen(Platform& p) {
  p.screen.SetGraphicsMode(false);
  p.screen.SetAttr(kStationPalette.Normal());
  p.screen.ShowCursor(false);
  p.screen.Cls();
}

BrowserOptions StationBrowser(const StationSettings& settings, BrowserMode mode) {
  BrowserOptions options;
  options.mode = mode;
  options.style = StationBrowserStyle();
  options.palette = kStationPalette;
  options.pathText = settings.drivePrefix;
  return options;
}

// Only the quoted form carries the name, in its header block. In the plain form the name is not
// passed on, so it has to be kept by the directory record.
std::string FileForm(StoreFormat format, const std::string& number, const std::string& name,
                     const std::vector<std::string>& blocks) {
  return format == StoreFormat::Quoted ? FormatProgram(HeaderBlock(number, name), blocks)
                                       : FormatPlainProgram(number, blocks);
}

ProgramStore StationStore(Platform& p, const StationSettings& settings) {
  return ProgramStore{p.dos, settings.drivePrefix, {"station", 0, ChangeKind::Stored, p.clock}};
}

// The config keeps references to `settings` in pathText and in the punch hook, so `settings` must
// outlive it. The store and storeFormat are set from the settings as they stand at the call.
EditorConfig StationEditorConfig(Platform& p, StationSettings& settings) {
  EditorConfig c;
  c.store = StationStore(p, settings);
  c.palette = kStationPalette;
  // Asked for at each use, so a new drive shows without a rebuild; the prefix in c.store has to be
  // set separately, as RunEditorMenu does in its fileDisplay hook.
  c.pathText = [&settings] { return settings.drivePrefix; };
  EditorLimits& l = c.limits;
  l.commandBlocks = 1550;
  l.commandCharacters = 16500;
  // Repeats the two limits above as fixed text: a change to either number needs the same change
  // here.
  l.capacityMessage = "(1550 BLOCKS OR 16,500 CHARACTERS)";
  l.paragraphBlocks = 100;
  l.subprogramBlocks = 100;
  l.scanCharacters = 28000;
  l.replaceResumesAfterNew = false;
  l.blankInsertionFrom = 2;
  l.continueLongEntries = false;
  c.outputMenu.entries = {
      {'1', 8, "STORE ON DISK"},
      {'2', 10, "PRINT HARD COPY"},
      {'3', 12, "OUTPUT VIA RS-232 PORT"},
      {'4', 14, "DISPLAY FILES & SET DRIVE"},
  };
  c.outputMenu.f10Row = 17;
  c.outputMenu.escRow = 19;
  c.keyBar = KeyBarStyle::LabelLine;
  c.keyLabels = {"INSERT", "DELETE", " MARK ", " PARA.", " SCAN ", " SUB. ", " OOPS ", " N-Nos", "OUTPUT", " MENU "};
  c.renumber = RenumberStyle::Leading;
  c.refusedStorePauseMs = 3500;
  c.zeroNumberChoosesAnew = true;
  c.skipLeadingEmptyLines = false;
  c.browser = StationBrowserStyle();
  c.storeFormat = settings.quotedFormat ? StoreFormat::Quoted : StoreFormat::Plain;
  c.hooks.print = [](Platform& p, EditSession& session) {
    ProgramSource range = EditorRange(session, HeaderUse::Dropped);
    PrintFromEditor(p, range, EditorPrintLayout());
    p.FlushKeys();  // nothing typed during the print reaches the output menu
  };
  // The hook is set only when the settings supply an output routine; otherwise it keeps the
  // EditorConfig default.
  if (settings.outputFromEditor)
    c.hooks.punch = [&settings](Platform& p, EditSession& session, const std::string&) {
      return settings.outputFromEditor(p, settings, session);
    };
  return c;
}

void RunEditorMenu(Platform& p, StationSettings& settings) {
  // At the station, as in kelm, another station's lock on the data
  // directory is shown, and ESC gives up.
  const KeyboardLockWait diskBusy(p);
  for (;;) {
    ShowMenu(p, settings);
    // Channels 2 and 3 of the host side are the printer's and the files':
    // nothing is left open from before. (A print checked its own job when
    // it ended: what is closed here has nothing left to report.)
    if (p.printer) std::ignore = p.printer->Close();
    p.keyboardFlags |= Platform::kCapsLockBit;
    for (int k = 1; k <= 10; ++k) p.screen.SetKeyLabel(k, "");
    const Key key = WaitKey(p);
    if (key.IsScan(keys::kF10)) return;
    if (key.IsExt()) continue;
    switch (key.ch) {
      case '1': {
        EditorConfig config = StationEditorConfig(p, settings);
        // A drive change from the output menu moves the store with it.
        config.hooks.fileDisplay = [&settings, &config](Platform& pl) {
          ShowFilesAndDrive(pl, settings);
          config.store.prefix = settings.drivePrefix;
        };
        EnterEditor(p, config);
        break;
      }
      case '2': PrintFromDiskMenu(p, settings); break;
      case '3':
        if (settings.punch) settings.punch(p, settings);
        break;
      case '4':
        if (settings.load) settings.load(p, settings);
        break;
      case '5': EraseOrAppendMenu(p, settings); break;
      case '6': ShowFilesAndDrive(p, settings); break;
      default: break;
    }
    if (p.printer) std::ignore = p.printer->Close();  // as above
  }
}

void ShowFilesAndDrive(Platform& p, StationSettings& settings) {
  ClearScreen(p);
  const std::string now = settings.drivePrefix.empty() ? "DEFAULT" : settings.drivePrefix;
  // An N keeps the drive as it is; any other answer goes on to the drive letter.
  if (FileListingDriveQuestion(p, settings.drivePrefix + "*.*", {}, now) == 'N') return;
  Screen& s = p.screen;
  s.PrintLine();
  s.Locate(s.CursorRow(), 25);
  s.Print("ENTER DRIVE LETTER (A thru F) ");
  for (;;) {
    const Key k = WaitKey(p);
    // There is no way out but a valid letter. C, for example, makes the prefix "C:"; the drive
    // itself is not tried here.
    if (!k.IsExt() && k.ch >= 'A' && k.ch <= 'F') {
      settings.drivePrefix = std::string(1, static_cast<char>(k.ch)) + ":";
      return;
    }
  }
}

void PrintFromDiskMenu(Platform& p, StationSettings& settings) {
  const ProgramStore store = StationStore(p, settings);
  const PrintLayout layout = DiskPrintLayout();
  BrowserOptions options = StationBrowser(settings, BrowserMode::Print);
  // Once the file is found: the paper question and the printer preparation,
  // where ESC goes back to the menu.
  bool prepared = false;
  options.askPaperPause = [&](Platform& pl) {
    const bool pause = AskPaperPause(pl);
    prepared = PreparePrinter(pl);
    return pause;
  };
  const BrowseResult chosen = BrowseDirectory(p, store, options);
  // `prepared` is still false when the paper question was never reached or the printer preparation
  // was refused, and nothing is printed then.
  if (!chosen.chosen || !prepared) return;
  PrintFromDisk(p, store, chosen, layout);
}

void EraseOrAppendMenu(Platform& p, StationSettings& settings) {
  Screen& s = p.screen;
  for (;;) {
    ClearScreen(p);
    s.PutText(8, 20, "1");
    s.PutText(8, 28, "ERASE A SPECIFIED PART PROGRAM");
    s.PutText(10, 20, "2");
    s.PutText(10, 28, "ERASE ALL PART PROGRAMS ON DISK");
    s.PutText(12, 20, "3");
    s.PutText(12, 28, "APPEND (ADD) TWO PART PROGRAMS");
    s.PutText(14, 19, "ESC");
    s.PutText(14, 28, "ABORT & RETURN TO MAIN MENU");
    Key k = WaitKey(p);
    while (!k.Is(keys::kEsc) && !k.Is('1') && !k.Is('2') && !k.Is('3')) k = p.ReadKey();
    if (k.Is(keys::kEsc)) return;
    if (k.Is('1')) {
      // A false result draws this menu again; true goes back to the main menu.
      if (EraseProgram(p, StationStore(p, settings), StationBrowser(settings, BrowserMode::Erase), false)) return;
    } else if (k.Is('2')) {
      if (EraseAllDialog(p, settings)) return;
    } else {
      AppendDialog(p, settings);
      return;
    }
  }
}

Status EraseAllPrograms(const ProgramStore& store) {
  std::vector<DirRecord> records;
  if (int err = ReadDirectory(store, records)) return err == kFileNotFound ? kOk : err;
  for (const DirRecord& r : records)
    if (int err = EraseProgramFiles(store.For(ChangeKind::Erased), r.number)) return err;
  // A number listed twice keeps a record after its file went: CONTENTS is
  // left empty all the same.
  if (int err = ReadDirectory(store, records)) return err == kFileNotFound ? kOk : err;
  if (!records.empty())
    return LockDirectory(store, [&] { return store.dos->WriteFileAtomic(store.Name("CONTENTS"), ""); });
  return kOk;
}

Status AppendPrograms(const ProgramStore& store, const std::string& first, const std::string& second,
                      const EditorConfig& editor) {
  const EditorLimits& limits = editor.limits;
  // Each program is read only until the two together pass the capacity.
  const size_t slots = static_cast<size_t>(std::max(0L, static_cast<long>(limits.entrySlots)));
  std::optional<ProgramText> a =
      ReadProgram(store, first, editor.skipLeadingEmptyLines, ReadLimit{slots + 1, limits.entryCharacters + 1});
  if (!a) return kFileNotFound;
  const long countA = CharacterCount(a->blocks);
  std::optional<ProgramText> b =
      ReadProgram(store, second, editor.skipLeadingEmptyLines,
                  ReadLimit{slots + 1 - std::min(slots, a->blocks.size()), limits.entryCharacters + 1 - countA});
  if (!b) return kFileNotFound;
  // A line too long for any program is past the capacity too.
  if (a->lineTooLong || b->lineTooLong) return -1;
  std::vector<std::string> blocks = std::move(a->blocks);
  blocks.insert(blocks.end(), std::make_move_iterator(b->blocks.begin()), std::make_move_iterator(b->blocks.end()));
  const long count = CharacterCount(blocks);
  if (static_cast<long>(blocks.size()) > limits.entrySlots || count > limits.entryCharacters) return -1;
  std::string name;
  if (std::optional<DirRecord> r = FindRecord(store, first))
    name = r->name;
  else if (a->hadHeader)
    name = IdentityOfHeader(a->header).name;
  // A read-only second program refuses the append before the first changes.
  if (int err = store.dos->CheckWritable(store.Name(ProgramFileName(second)))) return err;
  const ProgramStore appending = store.For(ChangeKind::Appended);
  if (int err = StoreProgramBytes(appending, first, name, count, FileForm(editor.storeFormat, first, name, blocks)))
    return err;
  return EraseProgramFiles(appending, second);
}

}  // namespace ncw
