#include "dncedit/punch_load.h"

#include <functional>
#include <tuple>

#include "common/text.h"
#include "common/ui.h"
#include "dnc/controller.h"
#include "dnc/delay.h"
#include "dnc/scan.h"
#include "dnc/tables.h"
#include "dnc/transfers.h"
#include "platform/errors.h"
#include "platform/result.h"
#include "store/program_source.h"
#include "store/program_store.h"
#include "store/store_screens.h"
#include "store/transaction.h"
#include "tapeio/load.h"
#include "tapeio/transfer.h"
#include "tapeio/transfer_screens.h"

namespace ncw {
namespace {

constexpr char kDc1 = 17, kDc2 = 18;
constexpr uint8_t kXoffHigh = 147;  // DC3 with bit 7: the reader stops
constexpr int64_t kRefusalPauseUnits = 3000;
constexpr int64_t kDataWaitUnits = 100;
constexpr int kBinaryPiece = 64;
constexpr int kBinaryEndNuls = 10;
// What the port held before a load comes within this time of its select:
// it is no part of the load.
constexpr int64_t kHeldReleaseMs = 50;

bool EscTyped(Platform& p) {
  while (std::optional<Key> k = p.Inkey())
    if (k->Is(keys::kEsc)) return true;
  return false;
}

// A refusal on its own screen: `show` puts the text, then the error pause
// and the wait.
void Refuse(DncHost& h, const std::function<void(Screen&)>& show) {
  Platform& p = *h.p;
  ClearStationScreen(p);
  show(p.screen);
  ErrorPause(p);
  DncWait(p, kRefusalPauseUnits);
}

std::string Padded(std::string number) {
  while (number.size() < 4) number.insert(number.begin(), '0');
  return number;
}

void ShowWorking(Platform& p, TransferDirection direction, const std::string& number) {
  ClearStationScreen(p);
  ShowTransferUnderWay(p.screen, direction, number);
  p.Present();
}

// How a punch ended.
struct Sent {
  SendResult result = SendResult::Sent;
  Status error = kOk;
  bool aborted = false;
  bool Ok() const { return !aborted && result == SendResult::Sent; }
};

Sent Of(const Result<SendResult>& r) { return {r.value, r.status}; }

Sent Raw(DncHost& h, const HostTransfer& t, std::string_view bytes) { return Of(SendRaw(h, t, bytes)); }

// One block of text: the 0-255 code sends it and CR LF unchanged but for
// what stands from a DC4 to the next DC2 (both left out, as the line sender
// does), every other code through the line sender.
Sent Block(DncHost& h, HostTransfer& t, const StationCode& code, std::string text) {
  if (code.binary) {
    std::string out;
    for (const char c : text + "\r\n")
      if (!LeftOut(t.suppression, static_cast<uint8_t>(c), PunchControls::StoredAndReal)) out += c;
    return Raw(h, t, out);
  }
  return Of(SendLine(h, t, text));
}

// The transfer of the chosen code on the current port.
HostTransfer StationTransfer(const DncHost& h, const StationCode& code) {
  HostTransfer t;
  t.port = h.port;
  t.tapeColumn = code.column;
  t.receiveColumn = code.receiveColumn;
  t.endOfBlock = code.endOfBlock;
  return t;
}

// Waits for the machine's DC1. False on ESC.
bool AwaitRemoteStart(DncHost& h) {
  Platform& p = *h.p;
  p.screen.PutText(22, 28, "WAITING FOR REMOTE START");
  for (;;) {
    if (EscTyped(p)) return false;
    if (h.line->Waiting() > 0) {
      std::string bytes;
      std::ignore = h.line->Read(bytes, h.line->Waiting());  // a line error here is ignored: the wait goes on
      for (char c : bytes)
        if ((c & 0x7F) == kDc1) {
          p.screen.PutText(22, 28, std::string(25, ' '));
          return true;
        }
      continue;
    }
    p.WaitForInput(h.line, kDataWaitUnits * kDelayUnitMs);
  }
}

// The punch around the program: remote start or leader, the empty line,
// `body`, the trailer; then what went wrong, if anything, on the screen.
void Punch(DncHost& h, const StationCode& code, bool remote, const std::string& number,
           const std::function<Sent(HostTransfer&)>& body) {
  Platform& p = *h.p;
  HostTransfer t = StationTransfer(h, code);
  Sent s;
  if (remote) {
    if (!AwaitRemoteStart(h)) return;
  } else {
    s = Raw(h, t, StationLeader(h, code, number, p.clock->Date()));
  }
  if (s.Ok()) s = Block(h, t, code, "");
  if (s.Ok()) s = body(t);
  if (s.Ok()) s = Raw(h, t, StationTrailer(h, code, remote));
  if (s.result == SendResult::TimedOut) {
    Refuse(h, [](Screen& s) { s.PutText(10, CentreColumn(kDeviceStuckText.size()), kDeviceStuckText); });
  } else if (s.result == SendResult::LineFailed) {
    ClearStationScreen(p);
    ShowIoError(p, s.error, false);
  }
}

// Makes the current port the controller's selected one. 0 or the line's error.
Status SelectOnController(DncHost& h) {
  if (const int err = SelectControllerPort(*h.line, h.port)) return err;
  h.selected = h.port;
  return kOk;
}

void ShowStored(Platform& p, StoreStep step, const std::string& number) {
  ClearStationScreen(p);
  ShowStoreStep(p.screen, step, number);
  p.Present();
}

// The replace question of a load. True to go on with the number.
bool MayReplace(Platform& p, const std::string& number) {
  ClearStationScreen(p);
  ShowReplaceQuestion(p.screen, number);
  for (Key k = WaitKey(p);; k = p.ReadKey()) {
    if (k.Is('Y') || k.Is('y')) return true;
    if (k.Is('N') || k.Is('n')) return false;
  }
}

// Throws away what the port sent before the load: what was waiting, and what
// the controller releases on the select.
void DropHeldInput(DncHost& h) {
  const int64_t end = h.p->clock->Millis() + kHeldReleaseMs;
  for (int64_t now = h.p->clock->Millis(); now < end; now = h.p->clock->Millis()) {
    DiscardInput(h);
    h.p->WaitForInput(h.line, end - now, false);
  }
  DiscardInput(h);
}

// Skips blank tape up to the first line end (or ENTER). False on ESC.
bool SkipLeader(DncHost& h, HostTransfer& t, const StationCode& code) {
  Platform& p = *h.p;
  p.screen.PutText(20, 32, "WAITING FOR DATA");
  for (;;) {
    if (std::optional<Key> k = p.Inkey()) {
      if (k->Is(keys::kEsc)) return false;
      if (k->Is(keys::kEnter)) return true;
      continue;
    }
    if (h.line->Waiting() == 0) {
      p.WaitForInput(h.line, kDataWaitUnits * kDelayUnitMs);
      continue;
    }
    std::string b;
    if (h.line->Read(b, 1) != kOk || b.empty()) continue;  // serial errors are ignored
    const auto c = static_cast<uint8_t>(b[0]);
    if (c == 128 && code.choice != 2) {
      t.receiveColumn = kReceiveEia;
      return true;
    }
    if ((c & 0x7F) == 10 || (c & 0x7F) == 13) {
      t.receiveColumn = kReceiveAscii;
      return true;
    }
  }
}

// The 0-255 code: every byte up to and with ten NULs in a row. Empty on ESC.
std::optional<std::string> ReceiveBinary(DncHost& h) {
  Platform& p = *h.p;
  std::string data;
  int nuls = 0;
  while (nuls < kBinaryEndNuls) {
    if (h.line->Waiting() == 0) {
      p.WaitForInput(h.line, kDataWaitUnits * kDelayUnitMs);
      if (EscTyped(p)) return std::nullopt;
      continue;
    }
    std::string b;
    if (h.line->Read(b, 1) != kOk || b.empty()) continue;
    data += b[0];
    nuls = b[0] == 0 ? nuls + 1 : 0;
  }
  return data;
}

}  // namespace

StationCode StationCodeOf(int choice) {
  StationCode c;
  c.choice = choice;
  c.binary = choice == 5;
  c.column = c.binary ? 0 : choice - 1;
  c.endOfBlock = choice == 4 ? "\n" : "\r\n";
  c.receiveColumn = choice == 4 ? kReceiveEia : kReceiveAscii;
  return c;
}

std::optional<StationCode> ChooseStationCode(Platform& p, bool fromEditor) {
  ClearStationScreen(p);
  Screen& s = p.screen;
  s.PutText(4, 29, "TAPE CODES AVAILABLE :");
  static const char* const kCodes[] = {"ASCII/ISO     EVEN PARITY", "ASCII         ODD PARITY",
                                       "ASCII         NO PARITY", "EIA RS-244-A  ODD PARITY",
                                       "0-255 BINARY  NO PARITY"};
  for (int i = 0; i < 5; ++i) {
    s.PutText(6 + 2 * i, 25, std::string(1, static_cast<char>('1' + i)));
    s.PutText(6 + 2 * i, 32, kCodes[i]);
  }
  s.PutText(17, 24, "ESC");
  if (fromEditor)
    s.PutText(17, 32, "RETURN TO PROGRAM");
  else
    s.PutText(17, 31, "RETURN TO EDITOR MENU");
  for (Key k = WaitKey(p);; k = p.ReadKey()) {
    if (k.Is(keys::kEsc)) return std::nullopt;
    if (!k.IsExt() && k.ch >= '1' && k.ch <= '5') return StationCodeOf(k.ch - '0');
  }
}

PortStart ChooseStationPort(DncHost& h, bool punch, bool fromEditor) {
  Platform& p = *h.p;
  Screen& s = p.screen;
  ClearStationScreen(p);
  ShowPortNumber(h);
  s.PutText(8, 21, "Press F1 thru F8 to select output port");
  s.PutText(10, 24, "Press F9 to begin data transfer");
  if (punch) s.PutText(12, 20, "Hold [ALT] key with F9 for remote start");
  if (fromEditor)
    s.PutText(19, 24, "Press [ESC] to return to program");
  else
    s.PutText(19, 25, "Press [ESC] to return to menu");
  int err = kOk;
  for (Key k = WaitKey(p);; k = p.ReadKey()) {
    if (k.Is(keys::kEsc)) return PortStart::Back;
    if (!k.IsExt()) continue;
    if (k.scan >= keys::kF1 && k.scan <= keys::kF8) {
      h.port = k.scan - keys::kF1 + 1;
      ShowPortNumber(h);
      if ((err = SelectOnController(h)) != kOk) break;
    } else if (k.scan == keys::kF9 || k.scan == keys::kAltF1 + 8) {
      // The controller may still have the port scanning left it on.
      if (h.selected != h.port && (err = SelectOnController(h)) != kOk) break;
      return punch && k.scan != keys::kF9 ? PortStart::RemoteStart : PortStart::Start;
    }
  }
  ClearStationScreen(p);
  ShowIoError(p, err, fromEditor);
  return PortStart::Back;
}

TapeFraming StationFraming(const DncHost& h, const StationCode& code) {
  TapeFraming f;
  if (!code.binary) {
    f.feed = static_cast<uint8_t>(h.tables.send[0][code.column] & 0xFF);
    f.endOfRecord = static_cast<uint8_t>(h.tables.send['%'][code.column] & 0xFF);
  }
  f.eia = code.choice == kTapeEia;
  f.opening = std::string(1, kDc2);
  f.feedAfterLeaderRecord = 20;
  f.trailerFeed = 20;
  // The punch's "punch off": the controller passes a DC4 that no command
  // letter follows on to the port.
  f.closing = {kDc4};
  return f;
}

std::string StationLeader(const DncHost& h, const StationCode& code, std::string_view number, std::string_view date) {
  const auto& font = TapeFont();
  std::vector<uint8_t> title;
  const auto glyph = [&](int g) { title.insert(title.end(), font[g].begin(), font[g].end()); };
  const auto digits = [&](std::string_view text) {
    for (char c : text) glyph(c >= '0' && c <= '9' ? c - '0' : 0);
  };
  digits(Padded(std::string(number)));
  title.insert(title.end(), 24, 0);
  const std::string d(date);
  digits(d.substr(0, 2));
  glyph(kTapeFontSeparator);
  digits(d.substr(3, 2));
  glyph(kTapeFontSeparator);
  digits(d.substr(8, 2));
  const std::vector<uint8_t> leader = BuildLeader(StationFraming(h, code), title);
  return std::string(leader.begin(), leader.end());
}

std::string StationTrailer(const DncHost& h, const StationCode& code, bool remoteStart) {
  const std::vector<uint8_t> trailer = BuildTrailer(StationFraming(h, code), remoteStart);
  return std::string(trailer.begin(), trailer.end());
}

void PunchFromDisk(DncHost& h, StationSettings& settings) {
  Platform& p = *h.p;
  const std::optional<StationCode> code = ChooseStationCode(p, false);
  if (!code) return;
  const ProgramStore store = StationStore(p, settings);
  for (;;) {
    const BrowseResult chosen = BrowseDirectory(p, store, StationBrowser(settings, BrowserMode::Punch));
    if (!chosen.chosen) return;
    const PortStart start = ChooseStationPort(h, true, false);
    if (start == PortStart::Back) return;
    ShowWorking(p, TransferDirection::Punch, chosen.number);
    // The file is sent as it is read, a piece or a line at a time.
    LineStream file;
    if (chosen.fileName.empty() || file.Open(*p.dos, store.Name(chosen.fileName)) != kOk) {
      Refuse(h, ShowNotOnDisk);
      continue;
    }
    Punch(h, *code, start == PortStart::RemoteStart, chosen.number, [&](HostTransfer& t) -> Sent {
      if (code->binary) {
        std::string piece;
        for (;;) {
          if (EscTyped(p)) return Sent{.aborted = true};
          // A read that fails ends the tape there, as it ends the lines below.
          if (file.ReadRaw(piece, kBinaryPiece) != kOk || piece.empty()) return {};
          Sent s = Raw(h, t, piece);
          if (!s.Ok()) return s;
        }
      }
      std::string line;
      for (bool first = true; file.Next(line); first = false) {
        if (first && settings.quotedFormat) continue;
        if (EscTyped(p)) return Sent{.aborted = true};
        const Sent s = Of(SendFileLine(h, t, line));
        if (!s.Ok()) return s;
      }
      // At a line too long for any program nothing more goes, the trailer neither.
      if (file.TooLong()) return Sent{.aborted = true};
      return {};
    });
    if (file.TooLong()) {
      ClearStationScreen(p);
      ShowProgramTooLarge(p);
    }
    return;
  }
}

bool PunchFromEditor(DncHost& h, StationSettings&, EditSession& session) {
  Platform& p = *h.p;
  const std::optional<StationCode> code = ChooseStationCode(p, true);
  if (!code) return false;
  const PortStart start = ChooseStationPort(h, true, true);
  if (start == PortStart::Back) return false;
  const std::string number = Padded(IdentityOfHeader(session.buffer[0]).number);
  ShowWorking(p, TransferDirection::Punch, number);
  Punch(h, *code, start == PortStart::RemoteStart, number, [&](HostTransfer& t) -> Sent {
    for (int b = 1; b < session.buffer.End(); ++b) {
      if (EscTyped(p)) return Sent{.aborted = true};
      const std::string& block = session.buffer[b];
      if (!block.empty() && block[0] == '$') continue;
      Sent s = Block(h, t, *code, block);
      if (!s.Ok()) return s;
    }
    return {};
  });
  return true;
}

void LoadFromMachine(DncHost& h, StationSettings& settings) {
  Platform& p = *h.p;
  const std::optional<StationCode> code = ChooseStationCode(p, false);
  if (!code) return;
  const ProgramStore store = StationStore(p, settings);
  BrowseResult chosen;
  for (;;) {
    chosen = BrowseDirectory(p, store, StationBrowser(settings, BrowserMode::Load));
    if (!chosen.chosen || chosen.fileName.empty()) return;
    if (!ProgramExists(store, chosen.number) || MayReplace(p, chosen.number)) break;
  }
  if (ChooseStationPort(h, false, false) == PortStart::Back) return;
  ShowWorking(p, TransferDirection::Load, chosen.number);
  HostTransfer t = StationTransfer(h, *code);
  const std::string name = "INPUT VIA RS-232 ON " + p.clock->Date();
  DropHeldInput(h);
  if (const int err = h.line->Write(std::string(1, kDc1))) {
    ClearStationScreen(p);
    ShowIoError(p, err, false);
    return;
  }
  std::string file;
  long count = 0;
  if (code->binary) {
    std::optional<std::string> data = ReceiveBinary(h);
    if (!data) return;
    file = std::move(*data);
    count = static_cast<long>(file.size());
  } else {
    if (!SkipLeader(h, t, *code)) return;
    Beep(p);
    p.screen.PutText(20, 32, " RECEIVING DATA ");
    p.screen.Locate(23, 1);
    // A program is taken whole or not at all: one the editor could not hold
    // is refused once its tape has ended.
    const EditorLimits limits = StationEditorConfig(p, settings).limits;
    std::vector<std::string> blocks;
    bool tooLarge = false;
    for (;;) {
      if (EscTyped(p)) {
        // The tape is stopped and nothing is stored: the program on the disk stays.
        if (const int err = h.line->Write(std::string(1, static_cast<char>(kXoffHigh)))) {
          ClearStationScreen(p);
          ShowIoError(p, err, false);
        }
        return;
      }
      std::string line;
      std::ignore = ReceiveLine(h, t, line);  // a read error ends the program like a pause
      if (line.empty() || line.find('%') != std::string::npos) break;
      if (tooLarge) continue;
      std::string block = StoredBlock(line, settings.quotedFormat);
      count += static_cast<long>(block.size()) + 1;  // as the editor counts
      blocks.push_back(std::move(block));
      tooLarge = static_cast<int>(blocks.size()) > limits.commandBlocks || count > limits.commandCharacters;
    }
    if (tooLarge) {
      const int err = h.line->Write(std::string(1, static_cast<char>(kXoffHigh)));
      RefuseOverCapacity(p, limits);
      if (err) {
        ClearStationScreen(p);
        ShowIoError(p, err, false);
      }
      return;
    }
    file = FileForm(settings.quotedFormat ? StoreFormat::Quoted : StoreFormat::Plain, chosen.number, name, blocks);
    count = CharacterCount(blocks);
  }
  // What came in is stored even when the line fails after it; the error is
  // shown then.
  const int lineErr = h.line->Write(std::string(1, static_cast<char>(kXoffHigh)));
  Beep(p);
  const int err = StoreProgramBytes(store.For(ChangeKind::Loaded), chosen.number, name, count, file,
                                    [&](StoreStep step) { ShowStored(p, step, chosen.number); });
  if (err || lineErr) {
    ClearStationScreen(p);
    ShowIoError(p, err ? err : lineErr, false);
  }
}

}  // namespace ncw
