// Punching over RS-232: the punch screen, leader or remote start, preamble,
// blocks, trailer.
#include "tapeio/punch.h"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/text.h"
#include "common/ui.h"
#include "platform/errors.h"
#include "tapeio/line.h"
#include "tapeio/transfer_screens.h"

namespace ncw {

namespace {

constexpr char kDc1 = 17;
constexpr char kDc2 = 18;
constexpr char kCr = 13;
constexpr char kLf = 10;
constexpr int kBinaryChunk = 64;
// The longest sleep of the remote-start wait; a key or a byte ends it sooner.
constexpr int kRemoteWaitMs = 1000;

void SendRaw(TransferLine& line, const std::vector<uint8_t>& bytes) {
  SendBytes(line, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Sends DC1 DC2 and waits for the machine: DC1 starts the punch, DC2 is
// answered with DC1; Enter starts at once, ESC leaves (TransferAborted).
// Serial errors while waiting are ignored.
void WaitForRemoteStart(Platform& p, TransferLine& line) {
  p.screen.PutText(22, 28, "WAITING FOR REMOTE START");
  const char hello[] = {kDc1, kDc2};
  SendBytes(line, std::string_view(hello, sizeof hello));
  for (;;) {
    bool busy = false;
    if (line.port->Waiting() > 0) {
      std::string in;
      if (line.port->Read(in, 1) == kOk && !in.empty()) {
        busy = true;
        char c = static_cast<char>(in[0] & 0x7F);
        if (c == kDc1) return;
        if (c == kDc2) SendBytes(line, std::string_view(&kDc1, 1));
      }
    }
    if (std::optional<Key> k = p.Inkey()) {
      busy = true;
      if (k->Is(keys::kEnter)) return;
      if (k->Is(keys::kEsc)) throw TransferAborted{};
    }
    if (!busy) p.WaitForInput(line.port, kRemoteWaitMs);
  }
}

// One block of the block loop: shown on screen at 110-1200 baud; a block
// ending in the continuation mark loses it and gets no end of block (the next
// block continues it); otherwise CR (codes 1-3) and LF are appended.
void SendBlock(Platform& p, TransferLine& line, std::string block) {
  const TransferSettings& s = line.settings;
  if (s.baudChoice >= 1 && s.baudChoice <= 4) p.screen.PrintLine(block);
  if (!CutContinuation(block)) {
    if (s.tapeCode <= kTapeAsciiNone) block += kCr;
    block += kLf;
  }
  SendConverted(line, block);
}

}  // namespace

void PunchOnLine(Platform& p, TransferLine& line, const TapeProgram& program) {
  const int code = line.settings.tapeCode;
  if (line.settings.remoteStart) {
    WaitForRemoteStart(p, line);
  } else {
    SendRaw(line, MakeLeader(code, program.title, false));
  }
  // Clears the waiting message; the line end puts the cursor at row 23,
  // where the blocks shown at the slow rates scroll up.
  p.screen.Locate(22, 28);
  p.screen.PrintLine(Spaces(25));
  SendConverted(line, PreambleText(code));
  if (program.nextChunk) {
    for (std::string chunk = program.nextChunk(); !chunk.empty(); chunk = program.nextChunk()) SendBytes(line, chunk);
  } else {
    while (std::optional<std::string> block = program.nextBlock()) SendBlock(p, line, std::move(*block));
  }
  SendRaw(line, MakeTrailer(code, line.settings.remoteStart));
  FinishSending(line);
}

PunchResult PunchProgram(Platform& p, const TransferSettings& settings, const PunchSource& source) {
  Screen& scr = p.screen;
  scr.Cls();
  ShowTransferUnderWay(scr, TransferDirection::Punch, source.number);

  TransferLine line;
  line.settings = settings;
  const int code = settings.tapeCode;
  ProgramSource file;
  ProgramSource* blocks = source.range;
  if (!blocks) {
    const int err = source.store ? file.OpenProgram(*source.store, source.number, HeaderUse::Dropped) : kFileNotFound;
    if (err != kOk) {
      scr.Cls();
      ShowNotOnDisk(scr);
      ErrorPause(p);
      return PunchResult::NotOnDisk;
    }
    blocks = &file;
  }

  TapeProgram program;
  program.title = TitleText(source.number, source.name);
  if (code == kTapeBinary && !blocks->fromEditor) {
    // The file byte for byte, header line and line ends included.
    program.nextChunk = [blocks] {
      std::string chunk;
      // A read that fails leaves the chunk empty, and the tape ends there,
      // as a block source ends at a read that fails.
      std::ignore = blocks->ReadRaw(chunk, kBinaryChunk);
      return chunk;
    };
  } else {
    program.nextBlock = [blocks]() -> std::optional<std::string> {
      SourceBlock block;
      if (blocks->Next(block)) return std::move(block.text);
      // At a line too long for any program the tape stops as at ESC: no
      // trailer tells the machine that it holds the whole program.
      if (blocks->TooLong()) throw TransferAborted{};
      return std::nullopt;
    };
  }

  const TransferOutcome outcome = RunTransfer(p, line, [&](TransferLine& l) { PunchOnLine(p, l, program); });
  switch (outcome.end) {
    case TransferEnd::PortError: ShowPortError(p, settings, outcome.error); return PunchResult::PortError;
    case TransferEnd::Aborted:
      if (!blocks->TooLong()) return PunchResult::Aborted;
      ShowProgramTooLarge(p);
      return PunchResult::TooLarge;
    case TransferEnd::Done: break;
  }
  return PunchResult::Punched;
}

void PunchFromMenu(Platform& p, const ProgramStore& store, const BrowserOptions& browser,
                   const std::string& serialDevice) {
  TransferSettings settings;
  settings.direction = TransferDirection::Punch;
  settings.SerialDevice = serialDevice;
  if (!ChooseTapeCode(p, settings)) return;
  if (!ChooseBaudRate(p, settings)) return;
  BrowserOptions options = browser;
  options.mode = BrowserMode::Punch;
  for (;;) {
    BrowseResult chosen = BrowseDirectory(p, store, options);
    if (!chosen.chosen) return;
    PunchSource source{chosen.number, chosen.name, &store, nullptr};
    if (PunchProgram(p, settings, source) != PunchResult::NotOnDisk) return;
  }
}

void PunchFromEditor(Platform& p, ProgramSource range, const std::string& serialDevice) {
  TransferSettings settings;
  settings.direction = TransferDirection::Punch;
  settings.fromEditor = true;
  settings.SerialDevice = serialDevice;
  if (!ChooseTapeCode(p, settings)) return;
  if (!ChooseBaudRate(p, settings)) return;
  PunchSource source{range.programNumber, range.programName, nullptr, &range};
  PunchProgram(p, settings, source);
}

}  // namespace ncw
