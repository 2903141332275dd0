/*
 * Runs the host as one loop that switches between scanning and a direct terminal on the line. In
 * terminal mode a key is turned into its line text and echo, sent, and the bytes that come back
 * are shown. A trapped F9 or F10 arrives in RunDncHost as a KeyTrapped exception, and the handler
 * there sets up the next mode before the loop goes round again. The ScanState lives outside the
 * try block, so the scanning mode outlasts these switches.
 */
#include "dnc/terminal.h"

#include <tuple>
#include <utility>

#include "common/text.h"
#include "dnc/controller.h"
#include "dnc/status.h"
#include "dnc/tables.h"
#include "platform/errors.h"
#include "platform/result.h"

namespace ncw {
namespace {

constexpr int kTypingRow = 20;
constexpr uint8_t kReceivedAttr = 15;
// Bounds one read only: TerminalLoop reads again while bytes are waiting.
constexpr int kReadChunk = 4096;
// Terminal mode sleeps until a key or a byte comes; this bounds one sleep.
constexpr int64_t kIdleSleepMs = 1000;

// Shows the port at row 1, column 78 and puts the cursor back where it was.
void ShowTerminalPort(DncHost& h) {
  Screen& s = h.p->screen;
  const int row = s.CursorRow(), col = s.CursorCol();
  const uint8_t attr = s.Attr();
  ShowPortNumber(h);
  s.SetAttr(attr);
  s.Locate(row, col);
}

void ShowError(Platform& p, int error) {
  Screen& s = p.screen;
  s.SetAttr(kNormalAttr);
  s.PrintLine();
  s.PrintLine("Error #" + NumText(error));
  s.PrintLine();
}

// One key by the key table: its text on the line, its port, its echo.
Status HandleKey(DncHost& h, Key k) {
  const TerminalKey t = PrepareTerminalKey(h, k);
  if (t.port) {
    h.port = t.port;
    ShowTerminalPort(h);
  }
  if (t.echo) ShowTerminalText(*h.p, std::string(1, static_cast<char>(k.ch)), kNormalAttr);
  // A key without text, such as Shift+F10, never reaches the line and counts as success.
  return t.text.empty() ? kOk : h.line->Write(t.text);
}

}  // namespace

TerminalKey PrepareTerminalKey(const DncHost& h, Key k) {
  TerminalKey t;
  const auto& codes = ControllerCodes();
  if (!k.IsExt()) {
    const uint8_t c = k.ch & 0x7F;
    t.text = std::string(1, static_cast<char>(h.tables.send[c][kHostEvenParity] & 0xFF));
    t.echo = true;
    return t;
  }
  // F3, for example, gives port 3 and codes[3], DC4 "3"; Shift+F1 gives codes[11], DC4 "A", and
  // leaves the port at 0, so the current port stays.
  if (k.scan >= keys::kF1 && k.scan <= keys::kF8) {
    t.port = k.scan - keys::kF1 + 1;
    t.text = codes[static_cast<size_t>(kSelectPortCode + t.port)];
  } else if (k.scan == keys::kF10) {
    t.text = codes[0];
  } else if (k.scan >= keys::kShiftF1 && k.scan <= keys::kShiftF1 + 9) {
    t.text = codes[static_cast<size_t>(kPairCode + 1 + (k.scan - keys::kShiftF1))];
  }
  return t;
}

void ShowTerminalText(Platform& p, std::string_view bytes, uint8_t attr) {
  Screen& s = p.screen;
  const uint8_t before = s.Attr();
  s.SetAttr(attr);
  for (char b : bytes) {
    const char c = static_cast<char>(b & 0x7F);
    if (c == '\n') continue;
    if (c == '\r') {
      s.PrintLine();
      continue;
    }
    // The break waits until another character needs the room, so a full row followed by a carriage
    // return moves down one line, not two.
    if (s.CursorCol() > kCols) s.PrintLine();
    s.Print(std::string_view(&c, 1));
  }
  s.SetAttr(before);
}

void EnterTerminalMode(DncHost& h) {
  Platform& p = *h.p;
  Screen& s = p.screen;
  s.SetAttr(kNormalAttr);
  s.Cls();
  PutCentred(p, 10, "Scanning halted - You are now in direct terminal mode");
  PutCentred(p, 12, "Use F1 thru F8 keys to select output ports");
  PutCentred(p, 14, "Anything you type is transmitted through the active port");
  PutCentred(p, 16, "Press F9 key to resume DNC scanning mode");
  // With its trap off, F10 comes through Inkey like other keys and sends codes[0].
  p.SetTrap(keys::kF10, false);
  p.SetTrap(keys::kF9, true);
  p.EnableTraps(true);
}

void TerminalLoop(DncHost& h) {
  Platform& p = *h.p;
  Screen& s = p.screen;
  for (;;) {
    s.SetAttr(kNormalAttr);
    s.ShowCursor(true);
    s.Locate(kTypingRow, 1);
    ShowTerminalPort(h);
    // Keys typed ahead are dropped, also after an error, so they don't go out on the restarted
    // line.
    p.FlushKeys();
    int error = kOk;
    while (error == kOk) {
      bool busy = false;
      if (std::optional<Key> k = p.Inkey()) {
        busy = true;
        error = HandleKey(h, *k);
      }
      while (error == kOk && h.line->Waiting() > 0) {
        busy = true;
        std::string bytes;
        error = h.line->Read(bytes, kReadChunk);
        if (error == kOk) ShowTerminalText(p, bytes, kReceivedAttr);
      }
      // Sleeps only after a pass that found neither key nor byte; an error skips the sleep and is
      // shown at once.
      if (error == kOk && !busy) p.WaitForInput(h.line, kIdleSleepMs);
    }
    ShowError(p, error);
  }
}

void LeaveTerminalMode(DncHost& h) {
  Screen& s = h.p->screen;
  s.SetAttr(kNormalAttr);
  s.Cls();
}

void LeaveToScanning(DncHost& h, ScanState& st) {
  Platform& p = *h.p;
  Screen& s = p.screen;
  s.ShowCursor(false);
  s.SetAttr(kNormalAttr);
  s.Cls();
  ShowScanLegend(h);
  h.port = 1;
  ClearBuffers(h);
  // A switch that was interrupted is not resumed; any other mode is kept for EnterScanLoop.
  if (st.mode == ScanMode::Switching) st.mode = ScanMode::Scanning;
  EnterScanLoop(h, st);
}

int RunDncHost(DncHost& h, std::optional<HostFault> startFault) {
  Platform& p = *h.p;
  ScanState st;
  bool terminal = false;
  bool enter = true;  // build the scanning screen before the next pass
  for (;;) {
    try {
      if (terminal) TerminalLoop(h);
      if (enter) {
        // Cleared first, so a key trapped during the entry doesn't repeat it; later entries are
        // made by LeaveToScanning.
        enter = false;
        EnterScanLoop(h, st);
        // The exchange empties startFault before the handler runs, so the fault is handed over
        // once.
        if (startFault && FatalError(h, st, *std::exchange(startFault, std::nullopt)) == FatalOutcome::Stop)
          return kFatalStopStatus;
      }
      return ScanLoop(h, st);
    } catch (const KeyTrapped& trap) {
      if (trap.scan == keys::kF9 && !terminal) {
        EnterTerminalMode(h);
        NoteHostMode(h, HostMode::Terminal);
        terminal = true;
      } else if (trap.scan == keys::kF9) {
        LeaveTerminalMode(h);
        terminal = false;
        // LeaveToScanning runs inside this catch handler, where a new KeyTrapped would escape the
        // try block, so the traps go off first.
        p.EnableTraps(false);
        LeaveToScanning(h, st);
      } else if (trap.scan == keys::kF10 && !terminal && h.editorSide) {
        // The log's printer job ends here; a printer that fails loses its
        // entries, as the log's writes to it do.
        if (p.printer) std::ignore = p.printer->Close();
        NoteHostMode(h, HostMode::Editor);
        h.editorSide(h);
        p.EnableTraps(false);
        LeaveToScanning(h, st);
      } else if (trap.scan == keys::kF10 && !terminal) {
        // Blanks the whole row, since the centred text may not cover what stood there.
        p.screen.PutText(kTypingRow, 1, std::string(kCols, ' '), kNormalAttr);
        PutCentred(p, kTypingRow, kNoEditorText);
      }
    }
  }
}

}  // namespace ncw
