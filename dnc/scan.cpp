#include "dnc/scan.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "common/text.h"
#include "common/ui.h"
#include "dnc/activity_log.h"
#include "dnc/controller.h"
#include "dnc/delay.h"
#include "dnc/drip.h"
#include "dnc/status.h"
#include "dnc/transfers.h"
#include "platform/errors.h"
#include "store/program_store.h"

namespace ncw {
namespace {

constexpr int kPanelRows = 5;
// Ctrl+Break of the legend: a terminal sends it as Ctrl+C.
constexpr uint8_t kBreakKey = 3;
constexpr int kPanelFirstRow = 14;
constexpr int kPanelDone = 11;           // the panel counter once the panel stands
constexpr int64_t kPollWaitUnits = 100;  // the wait for a machine's answer to a poll
constexpr int64_t kServeWaitUnits = 1000;
constexpr int64_t kNoCommandWaitUnits = 2000;
constexpr int kMessageRow = 20;
constexpr int kMessageCol = 13;
constexpr size_t kMessageBlank = 55;
constexpr int kMessagesCol = 7;
inline constexpr std::string_view kMessagesName = "MESSAGES";

constexpr std::string_view kStartPanel[kPanelRows] = {
    "1    Display TORVAL demonstration messages", "2    Simulate actual DNC commands from CNCs",
    "3    Exit & return to DOS operating system", "                                         ",
    "       Press number keys 1 thru 3      ",
};
constexpr int kStartPanelCol = 20;
constexpr std::string_view kScanPanel[kPanelRows] = {
    "  TORVAL is now actively scanning for inputs",    "Press number keys 1-8 to simulate a CNC command",
    "Press F9 or F10 to use terminal or editor modes", "                                         ",
    "     Press ESC key to return to first menu",
};
constexpr int kScanPanelCol = 18;

constexpr std::string_view kCommandForms[] = {
    "Txxxx     Request to transmit program xxxx", "Rxxxx     Request to store program xxxx",
    "P         Transmit disk directory",          "S         Cycle start message from Fanuc",
    "F         Cycle finish message from Fanuc",  "Dxx.xxxx  Record probed dimension xx.xxxx",
    "[ENTER]   Return to DNC scanning mode",
};
constexpr int kCommandFormsCol = 20;

// A log entry of a report that could not be written: the disk warning names
// the port's receive drive.
void LogFault(const DncHost& h, int error, int where, int port) {
  if (error != kOk) throw HostFault{error, where, h.config.Port(port).receiveDrive};
}

// The end of a transfer: its error, or else a log entry it lost, for the
// fatal-error handling. `drive` is the drive the disk warning names.
void TransferFault(DncHost& h, const HostTransferResult& r, int where, const std::string& drive) {
  const int lost = std::exchange(h.lostLogError, kOk);
  if (r.end == HostTransferEnd::DiskError || r.end == HostTransferEnd::Error) throw HostFault{r.error, where, r.drive};
  if (lost != kOk) throw HostFault{lost, where, drive};
  if (r.end == HostTransferEnd::Refused) throw HostFault{r.error, where, r.drive, true};
}

void ResetPanel(ScanState& st) { st.panelCounter = 1; }

void PanelStep(DncHost& h, ScanState& st) {
  Screen& s = h.p->screen;
  if (st.mode == ScanMode::Switching) {
    st.mode = ScanMode::Scanning;
    ResetPanel(st);
  }
  if (st.panelCounter >= kPanelDone) return;
  if (st.panelCounter <= kPanelRows) {
    s.PutText(st.panelCounter + 13, 1, std::string(kCols, ' '), kNormalAttr);
  } else {
    const int line = st.panelCounter - kPanelRows;  // 1-5
    const bool start = st.mode == ScanMode::StartMenu;
    s.PutText(st.panelCounter + 8, start ? kStartPanelCol : kScanPanelCol, (start ? kStartPanel : kScanPanel)[line - 1],
              kNormalAttr);
  }
  ++st.panelCounter;
}

void BlankMessageRow(Platform& p) {
  p.screen.PutText(kMessageRow, kMessageCol, std::string(kMessageBlank, ' '), kNormalAttr);
}

// Start-menu entry 1: the MESSAGES file five lines at a time.
void ShowMessages(DncHost& h, ScanState& st) {
  if (!st.messagesOpen) return;
  Platform& p = *h.p;
  Screen& s = p.screen;
  while (st.nextMessage < st.messages.size()) {
    for (int row = kPanelFirstRow; row < kPanelFirstRow + kPanelRows; ++row) {
      s.PutText(row, 1, std::string(kCols, ' '), kNormalAttr);
      if (st.nextMessage < st.messages.size()) {
        const std::string& line = st.messages[st.nextMessage++];
        s.PutText(row, kMessagesCol, line.substr(0, kCols - kMessagesCol + 1), kNormalAttr);
      }
    }
    s.PutText(kMessageRow, kMessageCol, "Press any key to continue -- Press ESC to stop messages", kNormalAttr);
    if (WaitKey(p).Is(keys::kEsc)) {
      BlankMessageRow(p);
      ResetPanel(st);
      return;
    }
  }
  BlankMessageRow(p);
  st.mode = ScanMode::Switching;
}

// The request text of a simulated request: the forms, then the operator's line.
std::string AskForCommand(Platform& p) {
  Screen& s = p.screen;
  s.PrintLine();
  s.PrintLine("Enter one of the following commands:");
  s.PrintLine();
  for (std::string_view form : kCommandForms) {
    s.Locate(s.CursorRow(), kCommandFormsCol);
    s.PrintLine(form);
  }
  s.PrintLine();
  return LineInput(p, "Your command ? ");
}

}  // namespace

void AttentionTone(Platform& p) { p.Sound(kErrorToneHz, kErrorToneMs); }

void PutCentred(Platform& p, int row, std::string_view text) { p.screen.PutText(row, CentreColumn(text.size()), text); }

void ShowPortNumber(DncHost& h) { h.p->screen.PutText(1, 78, NumText(h.port) + " ", kNormalAttr); }

void ShowScanLegend(DncHost& h) {
  Platform& p = *h.p;
  p.screen.PutText(25, 5, kScanLegend, kNormalAttr);
  p.SetTrap(keys::kF9, true);
  p.SetTrap(keys::kF10, true);
}

void RebuildScanningScreen(DncHost& h, ScanState& st) {
  Screen& s = h.p->screen;
  s.SetAttr(kNormalAttr);
  s.Cls();
  ShowScanLegend(h);
  DrawControllerPicture(*h.p);
  s.SetAttr(kNormalAttr);
  ResetPanel(st);
  st.pressedDigit = 0;
}

void EnterScanLoop(DncHost& h, ScanState& st) {
  std::string bytes;
  st.messagesOpen = h.p->dos->ReadFile(kMessagesName, bytes) == kOk;
  st.messages = st.messagesOpen ? SplitLines(bytes) : std::vector<std::string>{};
  st.nextMessage = 0;
  RebuildScanningScreen(h, st);
}

bool LineWentAway(DncHost& h, const HostFault& fault) { return !IsDiskError(fault.error) && h.line->Gone(); }

void LoseLine(DncHost& h, ScanState& st) {
  Platform& p = *h.p;
  h.line->Close();
  h.lineLost = true;
  h.selected = 0;
  h.selectedOpen = false;
  // What the controller held is gone with it (a device server that starts
  // again holds nothing); the sweep when the line is back empties the rest.
  h.readAhead.clear();
  for (PortState& state : h.portState) {
    state.kept.clear();
    state.skippingLine = state.skippingTape = false;
  }
  h.lineRetryAt = p.clock->Millis() + p.Scaled(kLineRetryUnits * kDelayUnitMs);
  st.messagesOpen = false;
  st.pressedDigit = 0;
  p.screen.SetAttr(kNormalAttr);
  p.screen.Cls();
  AttentionTone(p);
  LogFacts facts;
  facts.port = h.port;
  // A log that fails here loses the entry, as the fatal-error handler's do.
  std::ignore = LogHostEvent(h, LogCode::kLineLost, facts);
  NoteControllerLine(h, false);
  RebuildScanningScreen(h, st);
}

namespace {

// Whether the line is there: true unless it was lost and cannot be opened
// again yet. The pass that opens it logs it, sweeps the controller's buffers
// and goes on from port 1.
bool LineThere(DncHost& h, ScanState& st) {
  if (!h.lineLost) return true;
  Platform& p = *h.p;
  if (p.clock->Millis() < h.lineRetryAt) return false;
  if (h.line->Open(h.link) != kOk) {
    h.lineRetryAt = p.clock->Millis() + p.Scaled(kLineRetryUnits * kDelayUnitMs);
    return false;
  }
  h.lineLost = false;
  p.screen.SetAttr(kNormalAttr);
  p.screen.Cls();
  LogFacts facts;
  facts.port = h.port;
  std::ignore = LogHostEvent(h, LogCode::kLineBack, facts);  // as the loss's entry
  NoteControllerLine(h, true);
  ClearBuffers(h);
  h.port = 1;
  RebuildScanningScreen(h, st);
  return true;
}

// The wait of a pass while the line is away: until a key comes or it is
// time to open the line again; a poll's wait while the panel is still drawn.
void WaitForLine(DncHost& h, const ScanState& st) {
  Platform& p = *h.p;
  int64_t ms = h.lineRetryAt - p.clock->Millis();
  if (st.panelCounter < kPanelDone || st.mode == ScanMode::Switching)
    ms = std::min(ms, p.Scaled(kPollWaitUnits * kDelayUnitMs));
  if (ms > 0) p.WaitForInput(nullptr, ms, true);
}

}  // namespace

PassEnd ScanPass(DncHost& h, ScanState& st) {
  Platform& p = *h.p;
  p.EnableTraps(true);
  if (h.port > h.Ports()) h.port = 1;
  const HostMode mode = st.mode == ScanMode::StartMenu ? HostMode::StartMenu : HostMode::Scanning;
  const bool lineThere = LineThere(h, st);
  if (lineThere) {
    if (int error = SelectPort(h, h.port)) throw HostFault{error, place::kSelectPort, {}};
    NoteScanPass(h, mode);
    ShowPortNumber(h);
  } else {
    NoteScanPass(h, mode, false);
    p.screen.PutText(kMessageRow, kMessageCol, kLineLostText, kNormalAttr);
  }

  if (std::optional<Key> k = p.Inkey()) {
    if (k->Is(kBreakKey)) {
      p.screen.SetAttr(kNormalAttr);
      p.screen.Cls();
      return PassEnd::Exit;
    }
    if (k->Is(keys::kEsc)) {
      BlankMessageRow(p);
      st.mode = ScanMode::StartMenu;
      ResetPanel(st);
      return PassEnd::Next;
    }
    st.pressedDigit = !k->IsExt() && k->ch >= '1' && k->ch <= '9' ? k->ch - '0' : 0;
  }

  PanelStep(h, st);
  const bool serving = lineThere && st.mode == ScanMode::Scanning && h.port <= h.Ports();
  if (!lineThere && st.mode == ScanMode::Scanning) st.pressedDigit = 0;  // no request is served without the line
  if (!lineThere)
    WaitForLine(h, st);
  else if (serving && h.readAhead.empty())
    p.WaitForInput(h.line, kPollWaitUnits * kDelayUnitMs);  // the controller answers a poll at once
  else
    DncWait(p, kPollWaitUnits);  // what comes now is no request: it must not hurry the loop

  if (st.mode == ScanMode::StartMenu) {
    const int digit = st.pressedDigit;
    if (digit == 1 || digit == 2) st.pressedDigit = 0;  // taken: it must not serve a port later
    if (digit == 2) st.mode = ScanMode::Switching;
    if (digit == 3) {
      p.screen.SetAttr(kNormalAttr);
      p.screen.Cls();
      return PassEnd::Exit;
    }
    if (digit == 1) ShowMessages(h, st);
  } else if (serving) {
    // A store that found the lock held elsewhere is tried again at each
    // turn of its port; the port is served as usual besides.
    const std::string& drive = h.config.Port(h.port).receiveDrive;
    TransferFault(h, StorePendingPrograms(h, h.port), place::kStore, drive);
    if (st.pressedDigit == h.port) {
      ServeRequest(h, st, true);
      return PassEnd::Next;
    }
    if (bool& tape = h.State(h.port).skippingTape; tape && InputWaiting(h)) {
      tape = !SkipToEndOfRecord(h, PortTransfer(h, h.port));
      ++h.port;
      return PassEnd::Next;
    }
    if (InputWaiting(h)) {
      // The next port's turn comes next, so that a machine that asks again
      // at once waits behind one request of every other port at most; what
      // it sent meanwhile is kept for its next turn.
      ServeRequest(h, st, false);
      ++h.port;
      return PassEnd::Next;
    }
  }
  ++h.port;
  return PassEnd::Next;
}

void ServeRequest(DncHost& h, ScanState& st, bool simulated) {
  Platform& p = *h.p;
  Screen& s = p.screen;
  const int port = h.port;
  st.messagesOpen = false;
  DncWait(p, kServeWaitUnits);
  for (;;) {
    s.SetAttr(kNormalAttr);
    s.Locate(24, 1);
    for (int i = 0; i < 25; ++i) s.PrintLine();
    ShowPortNumber(h);
    s.Locate(2, 1);
    s.PrintLine("TORVAL detected data coming in on port #" + NumText(port));
    std::string text;
    if (simulated) {
      text = AskForCommand(p);
      if (text.empty()) {
        h.port = 1;
        RebuildScanningScreen(h, st);
        return;
      }
      p.EnableTraps(false);
    } else {
      p.EnableTraps(false);
      const HostTransfer t = PortTransfer(h, port);
      const Result<bool> goesOn = ReceiveLine(h, t, text);
      if (!goesOn.Ok()) throw HostFault{goesOn.status, place::kReadRequest, {}};
      bool& skipping = h.State(port).skippingLine;
      if (goesOn.value) {
        // No request is this long: the line is thrown away to its end of
        // block or the end of the data waiting, and logged once however
        // many pieces of it come.
        const bool logged = skipping;
        skipping = !SkipToEndOfBlock(h, t);
        if (!logged) {
          LogFacts facts;
          facts.port = port;
          LogFault(h, LogHostEvent(h, LogCode::kLineTooLong, facts), place::kReadRequest, port);
        }
        text.clear();
      } else {
        skipping = false;
      }
      if (text.empty()) {
        RebuildScanningScreen(h, st);
        return;
      }
    }
    if (DispatchRequest(h, UpperCaseRequest(text), port)) break;
    s.PrintLine();
    AttentionTone(p);
    s.PrintLine(NoCommandText(UpperCaseRequest(text)));
    DncWait(p, kNoCommandWaitUnits);
  }
  RebuildScanningScreen(h, st);
}

bool DispatchRequest(DncHost& h, std::string_view text, int port) {
  const std::string& markers = h.config.Port(port).dataMarkers;
  const bool marked = !text.empty() && markers.find(text.front()) != std::string::npos;
  if (const std::optional<DripRequest> drip = marked ? std::nullopt : ParseDripRequest(text)) {
    TransferFault(h, DripFeed(h, *drip, port), place::kDripFeed, h.config.Port(port).sendDrive);
    return true;
  }
  const Request r = ParseRequest(text, markers);
  if (r.kind == RequestKind::None) return false;
  LogFacts facts;
  facts.port = port;
  facts.programNumber = r.programNumber;
  facts.argument = r.argument;
  const std::string& sendDrive = h.config.Port(port).sendDrive;
  const std::string& receiveDrive = h.config.Port(port).receiveDrive;
  switch (r.kind) {
    case RequestKind::Transmit:
      if (h.config.Port(port).dripFeed) {
        TransferFault(h, DripFeed(h, DripRequest{r.programNumber, {}, false, true}, port), place::kDripFeed, sendDrive);
        break;
      }
      TransferFault(h, TransmitProgram(h, r.programNumber, port), place::kTransmit, sendDrive);
      break;
    case RequestKind::Store:
      TransferFault(h, AcceptProgram(h, r.programNumber, port, false), place::kStore, receiveDrive);
      break;
    case RequestKind::Directory:
      TransferFault(h, SendDirectory(h, r.programNumber, port), place::kDirectory, sendDrive);
      break;
    case RequestKind::Unsolicited:
      // The line that carried the marker is the program's first line.
      TransferFault(h, AcceptProgram(h, r.programNumber, port, true, text), place::kUnsolicited, receiveDrive);
      break;
    case RequestKind::CycleStart:
      LogFault(h, LogHostEvent(h, LogCode::kBeginningOfCycle, facts), place::kCycleStart, port);
      break;
    case RequestKind::CycleFinish:
      LogFault(h, LogHostEvent(h, LogCode::kFinishOfCycle, facts), place::kCycleFinish, port);
      break;
    case RequestKind::ProbedDimension:
      LogFault(h, LogHostEvent(h, LogCode::kProbedDimension, facts), place::kProbedDimension, port);
      break;
    case RequestKind::None: break;
  }
  return true;
}

FatalOutcome FatalError(DncHost& h, ScanState& st, const HostFault& fault) {
  const int error = fault.error, where = fault.place;
  Platform& p = *h.p;
  Screen& s = p.screen;
  s.SetAttr(kNormalAttr);
  s.Cls();
  AttentionTone(p);
  st.messagesOpen = false;
  st.pressedDigit = 0;  // the request it stood for has been served: it must not be asked for again
  if (IsDiskError(error) || fault.warnOnly) {
    s.PutText(kDiskWarningRow, kDiskWarningCol, DiskWarningText(fault.drive), kDiskWarningAttr);
    s.SetAttr(kNormalAttr);
    ShowScanLegend(h);
    return FatalOutcome::Restart;
  }
  const FatalOutcome outcome = NoteFatalError(h.lastFatal, error, where, p.clock->Time());
  LogFacts facts;
  facts.port = h.port;
  facts.errorNumber = error;
  facts.placeNumber = where;
  // A log that fails here loses the entry: the handler never calls itself.
  std::ignore = LogHostEvent(h, LogCode::kSystemError, facts);
  if (outcome == FatalOutcome::Stop) {
    std::ignore = LogHostEvent(h, LogCode::kSecondFatalError, facts);  // as above
    return FatalOutcome::Stop;
  }
  std::ignore = LogHostEvent(h, LogCode::kAutomaticRestart, facts);  // as above
  ShowScanLegend(h);
  return FatalOutcome::Restart;
}

int ScanLoop(DncHost& h, ScanState& st) {
  for (;;) {
    try {
      if (ScanPass(h, st) == PassEnd::Exit) {
        NoteHostMode(h, HostMode::Stopped);
        return 0;
      }
    } catch (const HostFault& f) {
      if (LineWentAway(h, f)) {
        LoseLine(h, st);
      } else {
        NoteHostFault(h, f);
        if (FatalError(h, st, f) == FatalOutcome::Stop) {
          NoteHostMode(h, HostMode::Stopped);
          return kFatalStopStatus;
        }
      }
    }
  }
}

}  // namespace ncw
