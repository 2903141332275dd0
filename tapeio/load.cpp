#include "tapeio/load.h"

#include <algorithm>

#include "common/text.h"
#include "platform/errors.h"
#include "store/transaction.h"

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
// (32000 loop iterations at the rate of the 10 ms poll of 300): about a second.
constexpr int64_t kBinaryStartMs = 32000 * kPollMs / 300;

const std::string kDc1Text(1, static_cast<char>(kDc1));

// The free space of the receive buffer. The port reports only the bytes
// waiting, so the free space is the assumed buffer size less those.
int InputFree(int waiting) { return kReceiveBufferSize - waiting; }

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

// Closes the transfer port on every way out.
struct PortGuard {
  SerialPort* port;
  ~PortGuard() { Close(); }
  void Close() {
    if (port && port->IsOpen()) port->Close();
  }
};

// The store's transaction: afterwards the file and the record are both new,
// or, after an error, both as they were.
int SaveProgram(Platform& p, const Palette& palette, const ProgramStore& store, const std::string& number,
                const std::string& name, const std::vector<std::string>& blocks) {
  return StoreProgramFile(store, number, name, CharacterCount(blocks), HeaderBlock(number, name), blocks,
                          [&](StoreStep step) {
                            if (step != StoreStep::UpdatingDirectory) return;
                            ClearScreen(p, palette);
                            p.screen.PutText(10, 28, "UPDATING `CONTENTS' FILE");
                            p.Present();
                          });
}

// Reads the byte known to be waiting; 0 or the port's error number.
int ReadWaiting(SerialPort& port, uint8_t& byte) {
  std::string got;
  if (int err = port.Read(got, 1)) return err;
  byte = got.empty() ? 0 : static_cast<uint8_t>(got[0]);
  return kOk;
}

enum class StartWait { Started, Escaped };

// Codes 1-4 and 6: waits for the first byte, discards it, then discards
// everything up to the code's first end of block (or Enter).
StartWait WaitForStart(Platform& p, TransferLine& line, int& err) {
  Screen& s = p.screen;
  SerialPort& port = *line.port;
  const int code = line.settings.tapeCode;
  while (port.Waiting() == 0) {
    s.PutText(20, 32, "WAITING FOR DATA");
    if (ControlKey(p) == keys::kEsc) return StartWait::Escaped;
    p.Wait(kPollMs);
  }
  uint8_t byte = 0;
  if ((err = ReadWaiting(port, byte))) return StartWait::Started;
  for (;;) {
    if (std::optional<uint8_t> key = ControlKey(p)) {
      if (*key == keys::kEsc) return StartWait::Escaped;
      return StartWait::Started;  // Enter
    }
    if (port.Waiting() == 0) {
      p.Wait(kPollMs);
      continue;
    }
    if ((err = ReadWaiting(port, byte))) return StartWait::Started;
    if (EndsStartWait(code, byte)) return StartWait::Started;
    if (AsksForDc1(byte)) SendBytes(line, kDc1Text);
  }
}

}  // namespace

uint8_t StoredChar(uint8_t c) {
  if (c == '"') return kQuoteSubstitute;
  if (c >= 1 && c <= 31) return static_cast<uint8_t>(c + 200);
  return c;
}

std::string LoadName(std::string_view reply, std::string_view oldName, std::string_view date) {
  if (!reply.empty()) return std::string(reply.substr(0, kNameLength));
  if (!oldName.empty()) return std::string(oldName);
  return "INPUT VIA RS-232 ON " + std::string(date);
}

bool IsRequestName(std::string_view name) { return !name.empty() && (name[0] == 'P' || name[0] == 'T'); }

bool EndsStartWait(int code, uint8_t byte) {
  switch (code) {
    case kTapeEia:
    case kTapeFixedBlock:
      return byte == kEiaEndOfBlock;
    case kTapeIsoEven:
      return byte == 10 || byte == 141;
    case kTapeAsciiOdd:
      return byte == 138 || byte == 13;
    case kTapeAsciiNone:
      return (byte & 127) == 10 || (byte & 127) == 13;
    default:
      return false;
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
    r.lineBuffer += static_cast<char>(StoredChar(c));
    r.storedAny = true;
    step.echo = c;
    if (r.lineBuffer.size() <= kReceivedLineLength) return step;
    // The 65th character: the line is stored with the continuation mark.
    r.lineBuffer += static_cast<char>(kContinuationMark);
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
    r.zerosInARow = 0;
    r.bytes += static_cast<char>(byte);
    return false;
  }
  // Feed before the data does not count.
  if (r.bytes.empty()) return false;
  return ++r.zerosInARow >= kZerosEndingBinary;
}

std::vector<std::string> BinaryBlocks(std::string_view bytes) {
  std::vector<std::string> blocks = ParseProgram(bytes).blocks;
  for (std::string& b : blocks)
    for (char& ch : b) ch = static_cast<char>(StoredChar(static_cast<uint8_t>(ch)));
  return blocks;
}

int GetByte(Receiver& r, uint8_t& byte) {
  SerialPort& port = *r.port;
  int silence = 0;
  while (port.Waiting() == 0) {
    r.p->Wait(kPollMs);
    if (port.Waiting() > 0) break;
    if (silence > kSilencePolls) return kEndOfData;
    ++silence;
  }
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
    s.PutText(10, 19, "PROGRAM NUMBER << " + number + " >> IS ALREADY USED");
    s.PutText(12, 13, "DO YOU WANT TO REPLACE # " + number + " ON DISK WITH NEW DATA ?");
    s.PutText(14, 37, "(Y/N)");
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
  s.PutText(10, 28, "READING PROGRAM  # " + number);
  s.PutText(12, 28, "PRESS `ESC' KEY TO ABORT");
  p.Present();

  const int code = settings.tapeCode;
  TransferLine line;
  line.p = &p;
  line.settings = settings;
  line.settings.direction = TransferDirection::Load;
  line.send = BuildSendTable(code, /*forLoading=*/true);
  line.port = PortOf(p, settings.SerialDevice);
  if (!line.port) {
    ShowIoError(p, palette, kDeviceUnavailable);
    return LoadEnd::Failed;
  }
  PortGuard guard{line.port};
  Receiver rx{&p, line.port};
  LineReceiver lines = MakeLineReceiver(code);
  BinaryReceiver binary;
  int err = kOk;

  try {
    if ((err = OpenTransferPort(p, line))) {
      guard.Close();
      ShowIoError(p, palette, err);
      return LoadEnd::Failed;
    }
    // DTR and RTS off, then on: the reader sees the line come ready.
    SetLines(rx, false);
    SetLines(rx, true);
    SendBytes(line, kDc1Text);
    if (code != kTapeBinary && IsRequestName(name)) {
      SendBytes(line, name + static_cast<char>(kCr));
      p.Wait(kRequestPauseMs);
      SendBytes(line, kDc1Text);
    }

    if (code == kTapeBinary) {
      if (line.port->Waiting() == 0) p.Wait(kBinaryStartMs);
      Beep(p);
      uint8_t byte = 0;
      int got = GetByte(rx, byte);  // the first byte is discarded
      while (got == kOk) {
        got = GetByte(rx, byte);
        if (got == kOk && TakeBinaryByte(binary, byte)) break;
      }
      if (got > 0) err = got;
    } else {
      if (WaitForStart(p, line, err) == StartWait::Escaped) return LoadEnd::Escaped;
      if (!err) {
        Beep(p);
        s.PutText(20, 32, " RECEIVING DATA ");
        s.Locate(23, 1);
        p.Present();
        for (;;) {
          uint8_t byte = 0;
          int got = GetByte(rx, byte);
          if (got == kEndOfData) break;
          if (got > 0) {
            err = got;
            break;
          }
          const LineStep step = TakeLineByte(lines, byte);
          if (step.echo >= 0) s.Print(std::string(1, static_cast<char>(step.echo)));
          if (step.newLine) {
            s.PrintLine();
            p.Present();
          }
          if (step.complete) break;
        }
      }
    }
  } catch (const TransferAborted&) {
    return LoadEnd::Escaped;
  }

  guard.Close();
  if (err) {
    ShowIoError(p, palette, err);
    return LoadEnd::Failed;
  }
  Beep(p);

  // Saving. Nothing received stores nothing, so an old program is not
  // replaced by an empty one.
  std::vector<std::string> blocks;
  if (code == kTapeBinary) {
    if (binary.bytes.empty()) return LoadEnd::NothingStored;
    blocks = BinaryBlocks(binary.bytes);
  } else {
    if (lines.lines.empty()) return LoadEnd::NothingStored;
    blocks = std::move(lines.lines);
  }
  if ((err = SaveProgram(p, palette, store, number, name, blocks))) {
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
