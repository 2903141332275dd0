#include "tapeio/load.h"

#include <algorithm>

#include "common/text.h"
#include "platform/errors.h"
#include "store/store_screens.h"
#include "store/transaction.h"
#include "tapeio/transfer_screens.h"

namespace ncw {
namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kDc1 = 17;
constexpr uint8_t kEiaEndOfBlock = 128;
constexpr int kZerosEndingBinary = 10;

// The pause after the request command, between the name and the second DC1,
// giving the machine time to take the command: about a second.
constexpr int64_t kRequestPauseMs = 1000;
// The wait before the first byte of a binary load when none has come yet
// (32000 loop iterations): about a second.
constexpr int64_t kBinaryStartMs = EmptyLoopMs(32000);

const std::string kDc1Text(1, static_cast<char>(kDc1));

// The longest sleep while waiting for the start; a key or a byte ends it sooner.
constexpr int64_t kStartWaitMs = 1000;

// The free space of the receive buffer. The port reports only the bytes
// waiting, so the free space is the assumed buffer size less those.
int InputFree(int waiting) { return kReceiveBufferSize - waiting; }

// Sleeps until a byte is waiting or ms have passed; keys typed meanwhile
// stay pending. True when a byte is waiting.
bool WaitForByte(Receiver& r, int64_t ms) {
  const int64_t end = r.p->clock->Millis() + ms;
  for (;;) {
    if (r.port->Waiting() > 0) return true;
    const int64_t left = end - r.p->clock->Millis();
    if (left <= 0) return false;
    r.p->WaitForInput(r.port, left, /*keysToo=*/false);
  }
}

void SetLines(Receiver& r, bool on) { r.port->SetModemControl(on ? (kMcrDtr | kMcrRts) : 0); }

// ESC or Enter from the keyboard, if one of them was typed; other keys are dropped.
std::optional<uint8_t> ControlKey(Platform& p) {
  while (std::optional<Key> k = p.Inkey()) {
    if (k->Is(keys::kEsc) || k->Is(keys::kEnter)) return k->ch;
  }
  return std::nullopt;
}

void ClearScreen(Platform& p, const Palette& palette) {
  p.screen.SetAttr(palette.Normal());
  p.screen.Cls();
}

// The I/O error screen. Opening the first serial port at the serial layer's
// default settings and closing it again leaves the line in a known state.
void ShowIoError(Platform& p, const Palette& palette, int err) {
  ClearScreen(p, palette);
  if (p.com1 && !p.com1->IsOpen()) {
    if (p.com1->Open(SerialSettings{}) == kOk) p.com1->Close();
  }
  ShowIoError(p, err, false);
}

// The store's transaction: afterwards the file and the record are both new,
// or, after an error, both as they were. `file` is the whole program file,
// `count` its character count.
Status SaveProgram(Platform& p, const Palette& palette, const ProgramStore& store, const std::string& number,
                   const std::string& name, long count, std::string_view file) {
  return StoreProgramBytes(store.For(ChangeKind::Loaded), number, name, count, file, [&](StoreStep step) {
    if (step != StoreStep::UpdatingDirectory) return;
    ClearScreen(p, palette);
    ShowUpdatingContents(p.screen);
    p.Present();
  });
}

// Reads the byte known to be waiting; 0 or the port's error number.
Status ReadWaiting(SerialPort& port, uint8_t& byte) {
  std::string got;
  if (int err = port.Read(got, 1)) return err;
  byte = got.empty() ? 0 : static_cast<uint8_t>(got[0]);
  return kOk;
}

// Codes 1-4 and 6: waits for the first byte, discards it, then discards
// everything up to the code's first end of block (or Enter). ESC throws
// TransferAborted. Returns 0 or the port's error number.
Status WaitForStart(Platform& p, TransferLine& line) {
  SerialPort& port = *line.port;
  const int code = line.settings.tapeCode;
  p.screen.PutText(20, 32, "WAITING FOR DATA");
  while (port.Waiting() == 0) {
    if (ControlKey(p) == keys::kEsc) throw TransferAborted{};
    p.WaitForInput(&port, kStartWaitMs);
  }
  uint8_t byte = 0;
  if (int err = ReadWaiting(port, byte)) return err;
  for (;;) {
    if (std::optional<uint8_t> key = ControlKey(p)) {
      if (*key == keys::kEsc) throw TransferAborted{};
      return kOk;  // Enter
    }
    if (port.Waiting() == 0) {
      p.WaitForInput(&port, kStartWaitMs);
      continue;
    }
    if (int err = ReadWaiting(port, byte)) return err;
    if (EndsStartWait(code, byte)) return kOk;
    if (AsksForDc1(byte)) SendBytes(line, kDc1Text);
  }
}

}  // namespace

std::string LoadName(std::string_view reply, std::string_view oldName, std::string_view date) {
  if (!reply.empty()) return std::string(reply.substr(0, kNameLength));
  if (!oldName.empty()) return std::string(oldName);
  return "INPUT VIA RS-232 ON " + std::string(date);
}

bool IsRequestName(std::string_view name) { return !name.empty() && (name[0] == 'P' || name[0] == 'T'); }

bool EndsStartWait(int code, uint8_t byte) {
  switch (code) {
    case kTapeEia:
    case kTapeFixedBlock: return byte == kEiaEndOfBlock;
    case kTapeIsoEven: return byte == 10 || byte == 141;
    case kTapeAsciiOdd: return byte == 138 || byte == 13;
    case kTapeAsciiNone: return (byte & 127) == 10 || (byte & 127) == 13;
    default: return false;
  }
}

bool AsksForDc1(uint8_t byte) { return (byte & 127) == 18; }

LineReceiver MakeLineReceiver(int code) {
  LineReceiver r;
  r.code = code;
  r.receive = BuildReceiveTable(code);
  r.lineEnds = EndOfBlock(code);
  r.endOfRecord = EndOfRecord(code);
  return r;
}

LineStep TakeLineByte(LineReceiver& r, uint8_t byte) {
  LineStep step;
  if (r.code == kTapeAsciiNone) byte &= 127;
  const uint8_t c = r.receive[byte];
  if (c == 0) return step;
  if (r.endOfRecord && byte == *r.endOfRecord) {
    // Before the first stored character the line is empty, so there is nothing to finish.
    step.complete = r.storedAny;
    return step;
  }
  const bool lineEnd = std::find(r.lineEnds.begin(), r.lineEnds.end(), byte) != r.lineEnds.end();
  if (!lineEnd) {
    if (r.lineBuffer.size() > kReceivedLineLength) {
      // A full line of 65 characters, and the same line goes on: it is stored
      // with the continuation mark, and this character begins the next piece.
      r.lineBuffer += static_cast<char>(kContinuationMark);
      r.lines.push_back(std::move(r.lineBuffer));
      r.lineBuffer.clear();
      step.newLine = true;
    }
    r.lineBuffer += static_cast<char>(StoredChar(c));
    r.storedAny = true;
    step.echo = c;
    return step;
  }
  if (!r.lineBuffer.empty()) {
    r.lines.push_back(std::move(r.lineBuffer));
    r.lineBuffer.clear();
    step.newLine = true;
  }
  return step;
}

bool TakeBinaryByte(BinaryReceiver& r, uint8_t byte) {
  if (byte != 0) {
    // The zeros held back were data.
    r.bytes.append(static_cast<size_t>(r.zerosInARow), '\0');
    r.zerosInARow = 0;
    r.bytes += static_cast<char>(byte);
    return false;
  }
  // Feed before the data does not count.
  if (r.bytes.empty()) return false;
  return ++r.zerosInARow >= kZerosEndingBinary;
}

Status GetByte(Receiver& r, uint8_t& byte) {
  SerialPort& port = *r.port;
  // The silence limit as one sleep that the first byte ends.
  if (port.Waiting() == 0 && !WaitForByte(r, (kSilencePolls + 2) * kPollMs)) return kEndOfData;
  const int waiting = port.Waiting();
  if (InputFree(waiting) < kDropBelowFree && !r.rtsDropped) {
    SetLines(r, false);
    r.rtsDropped = true;
  }
  if (waiting < kRaiseBelowWaiting && r.rtsDropped) {
    SetLines(r, true);
    r.rtsDropped = false;
  }
  return ReadWaiting(port, byte);
}

Reception ReceiveOnLine(Platform& p, TransferLine& line, std::string_view requestName) {
  Screen& s = p.screen;
  const int code = line.settings.tapeCode;
  Receiver rx{&p, line.port};
  Reception got;
  // DTR and RTS off, then on: the reader sees the line come ready.
  SetLines(rx, false);
  SetLines(rx, true);
  SendBytes(line, kDc1Text);
  if (code != kTapeBinary && IsRequestName(requestName)) {
    SendBytes(line, std::string(requestName) + static_cast<char>(kCr));
    p.Wait(kRequestPauseMs);
    SendBytes(line, kDc1Text);
  }

  if (code == kTapeBinary) {
    if (line.port->Waiting() == 0) p.Wait(kBinaryStartMs);
    Beep(p);
    BinaryReceiver binary;
    uint8_t byte = 0;
    int r = GetByte(rx, byte);  // the first byte is discarded
    while (r == kOk) {
      r = GetByte(rx, byte);
      if (r == kOk && TakeBinaryByte(binary, byte)) break;
    }
    if (r > 0) got.error = r;
    got.bytes = std::move(binary.bytes);
    return got;
  }

  if ((got.error = WaitForStart(p, line))) return got;
  Beep(p);
  s.PutText(20, 32, " RECEIVING DATA ");
  s.Locate(23, 1);
  p.Present();
  LineReceiver lines = MakeLineReceiver(code);
  for (;;) {
    uint8_t byte = 0;
    int r = GetByte(rx, byte);
    if (r == kEndOfData) break;
    if (r > 0) {
      got.error = r;
      break;
    }
    const LineStep step = TakeLineByte(lines, byte);
    if (step.newLine) {
      s.PrintLine();
      p.Present();
    }
    if (step.echo >= 0) s.Print(std::string(1, static_cast<char>(step.echo)));
    if (step.complete) break;
  }
  got.lines = std::move(lines.lines);
  return got;
}

LoadEnd ReceiveProgram(Platform& p, const ProgramStore& store, const TransferSettings& settings,
                       const std::string& number, const Palette& palette) {
  Screen& s = p.screen;
  ClearScreen(p, palette);
  if (!ValidProgramNumber(number)) {
    ShowIoError(p, palette, kBadFileName);
    return LoadEnd::Failed;
  }

  // The replace dialog.
  std::string oldName;
  if (ProgramExists(store, number)) {
    ShowReplaceQuestion(s, number);
    if (AskYesNo(p) == 'N') return LoadEnd::ChooseAnother;
    if (std::optional<DirRecord> old = FindRecord(store, number)) oldName = old->name;
    ClearScreen(p, palette);
    s.PutText(10, 19, "OLD PROGRAM NAME IS:" + oldName);
  }

  // The name.
  s.SetAttr(palette.Bright());
  p.FlushKeys();
  const std::string reply = LineInputAt(p, 12, 19, "ENTER PROGRAM NAME  ", kNameLength);
  const std::string name = LoadName(reply, oldName, p.clock->Date());

  // The reading screen.
  ClearScreen(p, palette);
  ShowTransferUnderWay(s, TransferDirection::Load, number);
  p.Present();

  TransferLine line;
  line.settings = settings;
  line.settings.direction = TransferDirection::Load;
  Reception got;
  const TransferOutcome outcome = RunTransfer(p, line, [&](TransferLine& l) { got = ReceiveOnLine(p, l, name); });
  if (outcome.end == TransferEnd::Aborted) return LoadEnd::Escaped;
  int err = outcome.end == TransferEnd::PortError ? outcome.error : got.error;
  if (err) {
    ShowIoError(p, palette, err);
    return LoadEnd::Failed;
  }
  Beep(p);

  // Saving. Nothing received stores nothing, so an old program is not
  // replaced by an empty one. The binary code stores the file as it came.
  long count = 0;
  std::string file;
  if (settings.tapeCode == kTapeBinary) {
    if (got.bytes.empty()) return LoadEnd::NothingStored;
    count = CharacterCount(ParseProgram(got.bytes).blocks);
    file = std::move(got.bytes);
  } else {
    if (got.lines.empty()) return LoadEnd::NothingStored;
    count = CharacterCount(got.lines);
    file = FormatProgram(HeaderBlock(number, name), got.lines);
  }
  if ((err = SaveProgram(p, palette, store, number, name, count, file))) {
    ShowIoError(p, palette, err);
    return LoadEnd::Failed;
  }
  return LoadEnd::Stored;
}

void LoadFromMenu(Platform& p, const ProgramStore& store, const BrowserOptions& browser,
                  const std::string& serialDevice) {
  TransferSettings settings;
  settings.direction = TransferDirection::Load;
  settings.fromEditor = false;
  settings.SerialDevice = serialDevice;
  if (!ChooseTapeCode(p, settings)) return;
  if (!ChooseBaudRate(p, settings)) return;
  BrowserOptions options = browser;
  options.mode = BrowserMode::Load;
  for (;;) {
    const BrowseResult chosen = BrowseDirectory(p, store, options);
    if (!chosen.chosen) return;
    if (ReceiveProgram(p, store, settings, chosen.number, options.palette) != LoadEnd::ChooseAnother) return;
  }
}

}  // namespace ncw
