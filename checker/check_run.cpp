#include "checker/check_run.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "common/text.h"

namespace ncw {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kBackToMenu = "PRESS ANY KEY TO RETURN TO MENU";
constexpr int kCounterCol = 75;  // the line counter on row 1

// The machine file listing: rows 3 to 17, names in the form of the PC's wide
// file listing (the name padded to eight, the extension to three), in columns
// of 18, four to a row. Rows 19 to 23 carry the dialog's own texts, so a
// listing longer than fifteen rows is cut there.
constexpr int kListFirstRow = 3;
constexpr int kListLastRow = 17;
constexpr size_t kListCell = 18;
constexpr int kListPerRow = 4;

std::string ListingName(const std::string& name) {
  std::string base = name, ext;
  size_t dot = name.find('.');
  if (dot != std::string::npos && dot > 0) {
    base = name.substr(0, dot);
    ext = name.substr(dot + 1);
  }
  return PadRight(base, 8) + (ext.empty() ? " " : ".") + PadRight(ext, 3);
}

void ShowMachineListing(Platform& p, const std::vector<std::string>& names) {
  int row = kListFirstRow;
  std::string line;
  int inRow = 0;
  for (const auto& n : names) {
    line += PadRight(ListingName(n), kListCell);
    if (++inRow == kListPerRow) {
      if (row > kListLastRow) return;
      p.screen.PutText(row++, 1, line);
      line.clear();
      inRow = 0;
    }
  }
  if (!line.empty() && row <= kListLastRow) p.screen.PutText(row, 1, line);
}

void ShowPrinterError(Platform& p) {
  p.screen.Cls();
  p.screen.PutText(10, 34, "PRINTER ERROR");
  ErrorPause(p);
}

Status SendToPrinter(Platform& p, std::string_view bytes) {
  if (!p.printer) return kDeviceUnavailable;
  return p.printer->Write(bytes);
}

// From the start of the next screen line (scrolling at the bottom): `text` at
// `col`, then the menu message on the line after it, and a key.
void EndMessage(Platform& p, std::string_view text, int col) {
  Screen& s = p.screen;
  s.PrintLine();
  s.Locate(s.CursorRow(), col);
  s.PrintLine(text);
  s.Locate(s.CursorRow(), 25);
  s.Print(kBackToMenu);
  WaitKey(p);
}

// A check run once its source is known: printer question, header, check
// screen, block loop. The printer job is ended with the run.
void RunCheck(Platform& p, CheckRun& run) {
  run.printer = AskPrinterOption(p);
  bool printerFailed = false;
  if (run.printer && PrintCheckHeader(p, run) != kOk) {
    ShowPrinterError(p);
    printerFailed = true;
  } else {
    ShowCheckScreen(p, run);
    printerFailed = RunCheckBlocks(p, run) == RunEnd::PrinterError;
  }
  // For a printer reached through a pipe the job is printed only when it is
  // ended, so a failure to end it is a printer error as well.
  if (run.printer && p.printer && p.printer->Close() != kOk && !printerFailed) ShowPrinterError(p);
}

}  // namespace

void SetUpContext(CheckRun& run, const CheckSession& session) {
  run.ctx = CheckContext{};
  run.ctx.machine = &session.machine;
  run.ctx.machineFileName = session.machineFileName;
  run.ctx.mode = run.mode;
  run.line = 0;
  run.aborted = false;
  PowerUp(run.ctx);
}

bool EnsureMachineData(Platform& p, CheckSession& session, const Palette& palette) {
  if (session.Loaded()) return true;
  Screen& s = p.screen;
  for (;;) {
    s.SetAttr(palette.Normal());
    s.ShowCursor(false);
    s.Cls();
    const std::vector<std::string> names = ListMachineFiles(*p.dos);
    if (names.empty()) {
      s.PutText(10, 28, "NO MACHINE FILES ON DISK");
      ErrorPause(p);
      return false;
    }
    ShowMachineListing(p, names);
    s.PutText(1, 27, "MACHINE FILES AVAILABLE :");
    s.PutText(19, 25, "PRESS [ENTER] TO RETURN TO MENU");
    s.PutText(21, 23, "ENTER 4-CHARACTER MACHINE FILE NAME", palette.Bright());
    s.SetAttr(palette.Normal());
    // Typing ahead does not answer the question.
    p.FlushKeys();
    const std::string answer = LineInputAt(p, 23, 38);
    s.ShowCursor(false);
    if (answer.empty()) return false;
    // A failed open leaves the items empty, so the session does not count
    // as loaded until a complete file has been read.
    if (OpenMachineFileForCheck(*p.dos, answer, session.machine) == kOk) {
      session.machineFileName = answer;
      return true;
    }
    s.PutText(10, 26, "MACHINE FILE " + answer + " NOT FOUND");
    ErrorPause(p);
  }
}

bool ChooseProgram(Platform& p, const ProgramStore& store, const BrowserOptions& browser, ProgramSource& source) {
  BrowserOptions options = browser;
  options.mode = BrowserMode::Check;
  for (;;) {
    const BrowseResult chosen = BrowseDirectory(p, store, options);
    if (!chosen.chosen) return false;
    if (!chosen.fileName.empty() && source.OpenFile(store, chosen.fileName, HeaderUse::Given) == kOk) {
      source.programNumber = chosen.number;
      return true;
    }
    p.screen.SetAttr(options.palette.Normal());
    p.screen.Cls();
    p.screen.PutText(10, 29, "PROGRAM " + chosen.number + " NOT FOUND");
    ErrorPause(p);
  }
}

bool AskPrinterOption(Platform& p) {
  p.screen.ShowCursor(false);
  p.screen.Cls();
  p.screen.PutText(10, 20, "OUTPUT ERROR MESSAGES TO PRINTER ? (Y/N)");
  for (;;) {
    const Key k = WaitKey(p);
    if (k.Is('Y') || k.Is('y')) return true;
    if (k.Is('N') || k.Is('n')) return false;
  }
}

Status PrintCheckHeader(Platform& p, const CheckRun& run) {
  const std::string lines[] = {
      "\x1b@",
      "DATA ERROR TEST -- PROGRAM # " + run.source.programNumber + " MACHINE FILE # " + run.ctx.machineFileName,
      "",
  };
  for (const auto& line : lines)
    if (int err = SendToPrinter(p, line + std::string(kLineEnd))) return err;
  return kOk;
}

void ShowCheckScreen(Platform& p, const CheckRun& run) {
  Screen& s = p.screen;
  s.Cls();
  s.PutText(1, 3,
            "DATA ERROR TEST -- PROGRAM # " + run.source.programNumber + "   MACHINE FILE # " +
                run.ctx.machineFileName + "    TESTING LINE #");
  s.PutText(3, 28, "PRESS `ESC'TO STOP TEST");
  s.Locate(5, 1);
}

bool ReadSourceBlock(ProgramSource& source, int& line, std::string_view& block) {
  SourceBlockView next;
  if (!source.Next(next)) return false;
  block = next.text;
  line = next.number;
  return true;
}

bool ReadSourceBlock(ProgramSource& source, int& line, std::string& block) {
  std::string_view view;
  if (!ReadSourceBlock(source, line, view)) return false;
  block.assign(view);
  return true;
}

void ShowLineCounter(Platform& p, int line) {
  Screen& s = p.screen;
  const int row = s.CursorRow();
  const std::string counter = NumItem(line);
  const int col = std::min(kCounterCol, kCols + 1 - static_cast<int>(counter.size()));
  s.PutText(1, col, counter);
  s.Locate(row, 1);
}

LoopEnd RunBlockLoop(Platform& p, CheckRun& run, const BlockVisitor& visitor) {
  std::string_view block;
  BlockWords words;
  FaultMarks marks;
  const auto escaped = [&] {
    if (!visitor.escapeStops) return false;
    const auto k = p.Inkey();
    return k && k->Is(keys::kEsc);
  };
  for (; ReadSourceBlock(run.source, run.line, block); ++run.line) {
    if (visitor.counted) visitor.counted(run.line);
    if (block.empty() || block.front() == '$') {
      // A file of nothing but such lines is still read with ESC honoured.
      if (escaped()) return LoopEnd::Escaped;
      continue;
    }
    if (visitor.shown) visitor.shown(run.line, block);
    if (escaped()) return LoopEnd::Escaped;
    if (run.line == 0) {
      if (visitor.header && visitor.header(block) == BlockFlow::Stop) return LoopEnd::Stopped;
      continue;
    }
    const BlockVerdict verdict = TestBlock(run.ctx, block, words, marks);
    if (verdict == BlockVerdict::NoWords) continue;
    TestedBlock tested{run.line, block, verdict, words, marks};
    if (visitor.tested && visitor.tested(tested) == BlockFlow::Stop) return LoopEnd::Stopped;
  }
  return run.source.TooLong() ? LoopEnd::TooLarge : LoopEnd::Exhausted;
}

RunEnd RunCheckBlocks(Platform& p, CheckRun& run) {
  // The counter is written only when the screen is next shown, and once more
  // for the last line counted: formatting it for every block would cost more
  // than testing many of them.
  int counted = -1, written = -1;
  BlockVisitor check;
  check.counted = [&](int line) {
    counted = line;
    if (!p.FrameDue()) return;
    ShowLineCounter(p, line);
    written = line;
  };
  check.escapeStops = true;
  check.tested = [&](TestedBlock& t) {
    if (t.verdict != BlockVerdict::Faulty) return BlockFlow::Continue;
    return ReportFaults(p, run.ctx, t.line, t.block, t.marks, run.printer) == kOk ? BlockFlow::Continue
                                                                                  : BlockFlow::Stop;
  };
  const LoopEnd end = RunBlockLoop(p, run, check);
  if (counted != written) ShowLineCounter(p, counted);
  switch (end) {
    case LoopEnd::Escaped:
      run.aborted = true;
      EndMessage(p, "TEST ABORTED", 34);
      return RunEnd::Aborted;
    case LoopEnd::Stopped: ShowPrinterError(p); return RunEnd::PrinterError;
    case LoopEnd::TooLarge: ShowProgramTooLarge(p); return RunEnd::TooLarge;
    case LoopEnd::Exhausted: break;
  }
  EndMessage(p, " TEST COMPLETED ", 32);
  return RunEnd::Completed;
}

namespace {

// A new run of `mode` on the session's machine data, on a cleared screen.
CheckRun NewRun(Platform& p, const CheckSession& session, RunMode mode) {
  p.screen.Cls();
  CheckRun run;
  run.mode = mode;
  SetUpContext(run, session);
  return run;
}

}  // namespace

void RunFromMenu(Platform& p, const ProgramStore& store, const BrowserOptions& browser, CheckSession& session,
                 RunMode mode, const RunWork& work) {
  const Palette& palette = browser.palette;
  Screen& s = p.screen;
  s.SetAttr(palette.Normal());
  if (EnsureMachineData(p, session, palette)) {
    CheckRun run = NewRun(p, session, mode);
    if (ChooseProgram(p, store, browser, run.source)) {
      s.SetAttr(palette.Normal());
      work(p, run);
    }
  }
  if (s.GraphicsMode()) s.SetGraphicsMode(false);
  s.SetAttr(palette.Normal());
  s.ShowCursor(false);
}

void RunFromEditor(Platform& p, ProgramSource range, CheckSession& session, const Palette& palette, RunMode mode,
                   const RunWork& work) {
  Screen& s = p.screen;
  s.SetAttr(palette.Normal());
  if (EnsureMachineData(p, session, palette)) {
    CheckRun run = NewRun(p, session, mode);
    run.source = std::move(range);
    work(p, run);
  }
  s.SetGraphicsMode(false);
  s.SetAttr(palette.Normal());
  s.ShowCursor(false);
}

void CheckFromMenu(Platform& p, const ProgramStore& store, const BrowserOptions& browser, CheckSession& machine) {
  RunFromMenu(p, store, browser, machine, RunMode::Check, RunCheck);
}

void CheckFromEditor(Platform& p, ProgramSource range, CheckSession& machine, const Palette& palette) {
  RunFromEditor(p, std::move(range), machine, palette, RunMode::Check, RunCheck);
}

}  // namespace ncw
