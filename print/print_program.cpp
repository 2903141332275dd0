#include "print/print_program.h"

#include <cmath>
#include <string_view>

#include "common/text.h"
#include "common/ui.h"

namespace ncw {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr char kFormFeed = 12;

void ShowPrinting(Platform& p, const std::string& number, const PrintLayout& layout) {
  p.screen.PutText(10, 28, layout.printingText + number);
}

void ShowPage(Platform& p, const std::string& number, const PrintLayout& layout) {
  p.screen.Cls();
  ShowPrinting(p, number, layout);
  p.screen.PutText(12, layout.stopHintColumn, layout.stopHint);
}

// Sends bytes to the printer; false on any printer error.
bool Send(Platform& p, std::string_view bytes) {
  if (!p.printer) return false;
  return p.printer->Write(bytes) == kOk;
}

// One program line as the printer gets it: the number, then the text from
// column 6 as a printer tab puts it there (a number that already reaches past
// column 6 pushes the text to column 6 of the next line), then the line end.
std::string PrintedLine(int lineNumber, std::string_view text) {
  std::string out = NumItem(lineNumber);
  const size_t column = out.size() + 1;  // where the print head stands now
  if (column > static_cast<size_t>(kTextColumn)) {
    out += kLineEnd;
    out += Spaces(kTextColumn - 1);
  } else {
    out += Spaces(kTextColumn - static_cast<int>(column));
  }
  out += text;
  out += kLineEnd;
  return out;
}

std::string HeaderText(Platform& p, const ProgramSource& job, const PrintLayout& layout) {
  std::string out;
  auto line = [&](std::string_view text) {
    out += text;
    out += kLineEnd;
  };
  line("\x1b@");
  line("PROGRAM NUMBER : " + job.programNumber);
  line("PROGRAM NAME   : " + job.programName);
  line("CHARACTERS     :" + NumItem(static_cast<double>(job.characterCount)));
  line("FEET OF TAPE   :" + FeetOfTapeItem(job.characterCount));
  if (layout.dateLine) line("DATE & TIME    : " + p.clock->Date() + "  " + p.clock->Time());
  line("");
  return out;
}

// The paper-change message after a full page. False when ESC stops the print.
bool PaperPause(Platform& p, const std::string& number, const PrintLayout& layout) {
  Screen& s = p.screen;
  s.Cls();
  s.PutText(10, 15, "CHANGE PAPER IN PRINTER. PRESS ANY KEY TO CONTINUE");
  s.PutText(12, layout.pauseHintColumn, layout.stopHint);
  if (WaitKey(p).Is(keys::kEsc)) return false;
  if (layout.redrawEachPage) return true;
  s.PutText(10, 15, Spaces(50));
  ShowPrinting(p, number, layout);
  return true;
}

void ShowPrinterError(Platform& p) {
  p.screen.Cls();
  p.screen.PutText(10, 33, "PRINTER ERROR");
  ErrorPause(p);
}

// The end of every print: the job is ended on the printer.
PrintEnd Finish(Platform& p, PrintEnd end) {
  if (end == PrintEnd::PrinterError) ShowPrinterError(p);
  // For a printer reached through a pipe the job is printed only now, so a
  // failure to end it is a printer error as well.
  if (p.printer && p.printer->Close() != kOk && end != PrintEnd::PrinterError) {
    ShowPrinterError(p);
    return PrintEnd::PrinterError;
  }
  return end;
}

}  // namespace

bool AskPaperPause(Platform& p) {
  p.screen.ShowCursor(false);
  p.screen.Cls();
  p.screen.PutText(10, 25, "PAUSE TO CHANGE PAPER ?  (Y/N)");
  return AskYesNo(p) == 'Y';
}

std::string FeetOfTapeItem(long characterCount) {
  // In single precision, where 120 characters make exactly one foot.
  const float hundredths = std::floor(static_cast<float>(characterCount) * 0.8333333f);
  return NumItem(static_cast<double>(hundredths) / 100.0);
}

bool PreparePrinter(Platform& p) {
  p.screen.ShowCursor(false);
  p.screen.Cls();
  p.screen.PutText(10, 20, "PREPARE PRINTER - PRESS ANY KEY TO BEGIN");
  p.screen.PutText(12, 24, "PRESS `ESC' KEY TO ABORT PRINTING");
  return !WaitKey(p).Is(keys::kEsc);
}

PrintEnd PrintProgram(Platform& p, ProgramSource& source, bool pauseForPaper, const PrintLayout& layout) {
  p.screen.ShowCursor(false);
  ShowPage(p, source.programNumber, layout);
  p.Present();

  if (!Send(p, HeaderText(p, source, layout))) return Finish(p, PrintEnd::PrinterError);

  SourceBlock block;
  int pageEnd = -1;  // set by the first block printed: a page from its number
  bool stopAtPageEnd = false;
  bool started = false;
  while (source.Next(block)) {
    if (!started && layout.skipLeadingEmpty && block.text.empty()) {
      // Nothing is printed yet: ESC stops at once, in a file of nothing but empty lines too.
      if (auto k = p.Inkey(); k && k->Is(keys::kEsc)) return Finish(p, PrintEnd::Stopped);
      continue;
    }
    started = true;
    if (pageEnd < 0) pageEnd = block.number + layout.firstPageLines - 1;
    if (auto k = p.Inkey(); k && k->Is(keys::kEsc)) {
      if (!layout.escEndsPage) return Finish(p, PrintEnd::Stopped);
      stopAtPageEnd = true;
    }
    if (!Send(p, PrintedLine(block.number, block.text))) return Finish(p, PrintEnd::PrinterError);
    // A range ends with its last block; a file ends only when its next line
    // is found missing, so a full last page is fed out first.
    if (source.AtEnd()) break;
    if (block.number + 1 > pageEnd) {
      if (!Send(p, std::string(1, kFormFeed))) return Finish(p, PrintEnd::PrinterError);
      if (stopAtPageEnd) return Finish(p, PrintEnd::Stopped);
      pageEnd += layout.pageLines;
      if (pauseForPaper && !PaperPause(p, source.programNumber, layout)) return Finish(p, PrintEnd::Stopped);
      if (layout.redrawEachPage) ShowPage(p, source.programNumber, layout);
    }
    p.Wait(kLineTimeMs);
  }
  if (!Send(p, std::string(1, kFormFeed))) return Finish(p, PrintEnd::PrinterError);
  if (source.TooLong()) {
    // What was printed is fed out; the rest is no program.
    ShowProgramTooLarge(p);
    return Finish(p, PrintEnd::TooLarge);
  }
  return Finish(p, PrintEnd::Finished);
}

PrintEnd PrintFromDisk(Platform& p, const ProgramStore& store, const BrowseResult& chosen, const PrintLayout& layout) {
  if (!chosen.chosen) return PrintEnd::Stopped;
  ProgramSource source;
  if (source.OpenProgram(store, chosen.number, HeaderUse::Dropped) != kOk) {
    // The browser found the file a moment ago; it has gone since.
    p.screen.Cls();
    p.screen.PutText(21, 33, "TRY THAT AGAIN");
    ErrorPause(p);
    return PrintEnd::Stopped;
  }
  source.programNumber = chosen.number;
  source.programName = chosen.name;
  source.characterCount = chosen.count;
  return PrintProgram(p, source, chosen.pauseForPaper, layout);
}

PrintEnd PrintFromEditor(Platform& p, ProgramSource& range, const PrintLayout& layout) {
  const bool pause = AskPaperPause(p);
  if (layout.preparePrinter && !PreparePrinter(p)) return PrintEnd::Stopped;
  return PrintProgram(p, range, pause, layout);
}

}  // namespace ncw
