// Punching over RS-232: the punch screen, leader or remote start, preamble,
// blocks, trailer.
#include "tapeio/punch.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "common/ui.h"
#include "platform/errors.h"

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

// A stored line of the program file as a block: a line in double quotes loses
// its first and last character.
std::string Unquote(const std::string& line) {
  if (line.empty() || line[0] != '"') return line;
  return line.size() < 2 ? std::string() : line.substr(1, line.size() - 2);
}

// One block of the block loop: shown on screen at 110-1200 baud; a block
// ending in the continuation mark loses it and gets no end of block (the next
// block continues it); otherwise CR (codes 1-3) and LF are appended.
void SendBlock(Platform& p, TransferLine& line, std::string block) {
  const TransferSettings& s = line.settings;
  if (s.baudChoice >= 1 && s.baudChoice <= 4) p.screen.PrintLine(block);
  if (!block.empty() && static_cast<uint8_t>(block.back()) == kContinuationMark) {
    block.pop_back();
  } else {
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
  if (program.raw) {
    for (size_t at = 0; at < program.raw->size(); at += kBinaryChunk)
      SendBytes(line, program.raw->substr(at, kBinaryChunk));
  } else {
    while (std::optional<std::string> block = program.nextBlock()) SendBlock(p, line, std::move(*block));
  }
  SendRaw(line, MakeTrailer(code, line.settings.remoteStart));
  FinishSending(line);
}

PunchResult PunchProgram(Platform& p, const TransferSettings& settings, const PunchSource& source) {
  Screen& scr = p.screen;
  scr.Cls();
  scr.PutText(10, 28, "PUNCHING PROGRAM  # " + source.number);
  scr.PutText(12, 28, "PRESS `ESC' KEY TO ABORT");

  TransferLine line;
  line.settings = settings;
  const int code = settings.tapeCode;

  std::string file;
  if (!source.session) {
    int err = kFileNotFound;
    if (source.store && source.store->dos && ValidProgramNumber(source.number))
      err = source.store->dos->ReadFile(source.store->Name(ProgramFileName(source.number)), file);
    if (err != kOk) {
      scr.Cls();
      scr.PutText(10, 26, "THAT PROGRAM IS NOT ON DISK");
      ErrorPause(p);
      return PunchResult::NotOnDisk;
    }
  }

  TapeProgram program;
  program.title = TitleText(source.number, source.name);
  std::vector<std::string> lines;
  size_t next = 0, last = 0;
  const std::vector<std::string>* blocks = &lines;
  if (source.session) {
    const EditSession& es = *source.session;
    blocks = &es.EditBuffer;
    next = static_cast<size_t>(std::max(1, es.OutputFirst));
    last = static_cast<size_t>(std::max(0, std::min(es.OutputLast, static_cast<int>(es.EditBuffer.size()) - 1)));
  } else if (code == kTapeBinary) {
    // The file byte for byte, header line and line ends included.
    program.raw = file;
  } else {
    lines = SplitLines(file);
    // The first line is the header block: never sent.
    for (std::string& l : lines) l = Unquote(l);
    next = 1;
    last = lines.empty() ? 0 : lines.size() - 1;
  }
  program.nextBlock = [&]() -> std::optional<std::string> {
    if (next == 0 || next > last || next >= blocks->size()) return std::nullopt;
    return (*blocks)[next++];
  };

  const TransferOutcome outcome = RunTransfer(p, line, [&](TransferLine& l) { PunchOnLine(p, l, program); });
  switch (outcome.end) {
    case TransferEnd::PortError:
      ShowPortError(p, settings, outcome.error);
      return PunchResult::PortError;
    case TransferEnd::Aborted:
      return PunchResult::Aborted;
    case TransferEnd::Done:
      break;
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

void PunchFromEditor(Platform& p, EditSession& session, const std::string& serialDevice) {
  TransferSettings settings;
  settings.direction = TransferDirection::Punch;
  settings.fromEditor = true;
  settings.SerialDevice = serialDevice;
  if (!ChooseTapeCode(p, settings)) return;
  if (!ChooseBaudRate(p, settings)) return;
  PunchSource source{session.ProgramNumber, session.ProgramName, nullptr, &session};
  PunchProgram(p, settings, source);
}

}  // namespace ncw
