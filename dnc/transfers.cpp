#include "dnc/transfers.h"

#include <utility>
#include <vector>

#include "common/text.h"
#include "common/ui.h"
#include "dnc/delay.h"
#include "store/program_source.h"
#include "store/transaction.h"
#include "tapeio/load.h"

namespace ncw {

namespace {

inline constexpr std::string_view kContentsName = "CONTENTS";
constexpr uint8_t kPunchOnCode = 18, kPunchOffCode = 20;  // DC2, DC4

HostTransferResult Failed(int error, const std::string& drive) {
  if (IsDiskError(error)) return {HostTransferEnd::DiskError, error, drive};
  return {HostTransferEnd::Error, error, {}};
}

// An entry of the transfer. A log that cannot be written loses the entry and
// the transfer goes on: the error waits in the host for the disk warning
// after the request.
void Log(DncHost& h, LogCode code, int port, std::string_view number) {
  LogFacts facts;
  facts.port = port;
  facts.programNumber = std::string(number);
  if (const int err = LogEvent(*h.p, h.config.log, code, facts); err != kOk && h.lostLogError == kOk)
    h.lostLogError = err;
}

// The end of a send that did not get through: a machine that held the line
// stopped is logged, as the unattended host's record of why the transfer
// stopped; a line that failed is an error for the fatal-error handling.
HostTransferResult SendFailed(DncHost& h, SendResult r, int lineError, int port) {
  if (r == SendResult::LineFailed) return {HostTransferEnd::Error, lineError, {}};
  Log(h, LogCode::kDeviceWontAcceptData, port, {});
  return {HostTransferEnd::DeviceStuck, 0, {}};
}

void ShowDelay(DncHost& h) {
  h.p->screen.PrintLine();
  h.p->screen.PrintLine(kDelayText);
  h.p->screen.PrintLine();
  DncWait(*h.p, kTransferDelayUnits);
}

std::string Text(std::string_view s) { return std::string(s); }

}  // namespace

HostTransfer PortTransfer(const DncHost& h, int port) {
  const int code = PortTapeCode(h.config.Port(port));
  HostTransfer t;
  t.port = port;
  t.tapeColumn = code < 0 ? kHostEvenParity : code;
  t.receiveColumn = ReceiveColumn(t.tapeColumn);
  t.endOfBlock = HostEndOfBlock(t.tapeColumn);
  return t;
}

namespace {

// SendLine, with or without the end of block.
SendResult SendText(DncHost& h, HostTransfer& t, std::string& line, bool endOfBlock, int* lineError) {
  Platform& p = *h.p;
  p.screen.PrintLine(line);
  std::string work = std::move(line);
  line.clear();
  if (endOfBlock) work += t.endOfBlock;
  const bool column = t.tapeColumn >= 0 && t.tapeColumn < kHostTapeCodes;
  std::string out;
  out.reserve(work.size());
  for (const char ch : work) {
    const auto c = static_cast<uint8_t>(ch);
    const bool leftOut = LeftOut(t.suppression, c, PunchControls::StoredAndReal);
    const uint16_t code = column ? h.tables.send[c][static_cast<size_t>(t.tapeColumn)] : 0;
    if (code == 0) {
      Beep(p);
    } else if (!leftOut) {
      out += static_cast<char>(code);
    }
  }
  return SendRaw(h, t, out, lineError);
}

}  // namespace

SendResult SendLine(DncHost& h, HostTransfer& t, std::string& line, int* lineError) {
  return SendText(h, t, line, true, lineError);
}

SendResult SendFileLine(DncHost& h, HostTransfer& t, std::string_view fileLine, int* lineError) {
  std::string text;
  if (!fileLine.empty() && fileLine.front() == '"') {
    UnquoteLine(fileLine, text);
  } else {
    text = fileLine;
  }
  if (!text.empty() && text.front() == '$') return SendResult::Sent;
  // A block that goes on in the next line: the mark is left out, and so is
  // the end of block.
  const bool goesOn = !text.empty() && static_cast<uint8_t>(text.back()) == kContinuationMark;
  if (goesOn) text.pop_back();
  return SendText(h, t, text, !goesOn, lineError);
}

int ReceiveLine(DncHost& h, const HostTransfer& t, std::string& out, bool* goesOn) {
  out.clear();
  if (goesOn) *goesOn = false;
  const size_t column = t.receiveColumn == kReceiveEia ? kReceiveEia : kReceiveAscii;
  const int64_t gapMs = kReceiveGapUnits * kDelayUnitMs;
  const auto decode = [&](uint8_t b) -> uint8_t { return b == 0 ? 0 : h.tables.receive[b][column]; };
  for (;;) {
    uint8_t b = 0;
    int err = kOk;
    if (!ReadInputByte(h, gapMs, b, &err)) return err;
    const uint8_t e = decode(b);
    if (e == '\n' || e == '\r') {
      if (out.empty()) continue;
      // A CR ends the block with the LF after it: the LF is taken too, so
      // that it is not left waiting as new input. Anything else is the
      // next line's.
      if (e == '\r' && ReadInputByte(h, gapMs, b, &err) && decode(b) != '\n')
        h.readAhead.insert(h.readAhead.begin(), static_cast<char>(b));
      break;
    }
    if (e == 0) continue;  // blank tape (byte 0, in any column) and bytes without a character
    out += static_cast<char>(e);
    if (out.size() >= kMaxReceivedLine) {
      if (goesOn) *goesOn = true;
      break;
    }
  }
  h.p->screen.PrintLine(out);
  return kOk;
}

HostTransferResult TransmitProgram(DncHost& h, std::string_view number, int port) {
  const std::string drive = h.config.Port(port).sendDrive;
  HostTransfer t = PortTransfer(h, port);
  Log(h, LogCode::kRequestForFile, port, number);

  // The file is sent as it is read, a line at a time.
  LineStream file;
  std::string line;
  bool found = false;
  if (ValidProgramNumber(number)) {
    const ProgramStore store{h.p->dos, drive};
    const int err = file.Open(*h.p->dos, store.Name(ProgramFileName(number)));
    if (err == kOk) {
      found = file.Next(line);
      if (file.Error()) return Failed(file.Error(), drive);
    } else if (!NoProgramToRead(err)) {
      return Failed(err, drive);
    }
  }
  ShowDelay(h);

  int lineError = 0;
  SendResult r = SendResult::Sent;
  auto send = [&](std::string text) { return (r = SendLine(h, t, text, &lineError)) == SendResult::Sent; };

  if (!found) {
    if (!send(t.endOfBlock + "(PROGRAM " + Text(number) + " NOT FOUND)" + t.endOfBlock + Text(kEndOfRecord)))
      return SendFailed(h, r, lineError, port);
    Log(h, LogCode::kFileNotFound, port, number);
    return {HostTransferEnd::NotFound, 0, {}};
  }

  // Every transmission begins with one end of block and never holds the
  // header line of the quoted format.
  bool more = true;
  if (line.empty() || line.front() == '"') more = file.Next(line);
  if (!send({})) return SendFailed(h, r, lineError, port);
  for (; more; more = file.Next(line)) {
    if ((r = SendFileLine(h, t, line, &lineError)) != SendResult::Sent) return SendFailed(h, r, lineError, port);
  }
  if (file.Error()) return Failed(file.Error(), drive);
  if (!send(Text(kEndOfRecord))) return SendFailed(h, r, lineError, port);
  Log(h, LogCode::kProgramTransmitted, port, number);
  return {};
}

HostTransferResult SendDirectory(DncHost& h, std::string_view number, int port) {
  const std::string drive = h.config.Port(port).sendDrive;
  HostTransfer t = PortTransfer(h, port);
  Log(h, LogCode::kRequestForDirectory, port, number);
  const double directory = Val(number);

  const ProgramStore store{h.p->dos, drive};
  std::string bytes;
  if (h.p->dos->ReadFile(store.Name(kContentsName), bytes) != kOk) {
    Log(h, LogCode::kFileNotFound, port, number);
    return {HostTransferEnd::NotFound, 0, {}};
  }
  ShowDelay(h);

  int lineError = 0;
  SendResult r = SendResult::Sent;
  auto send = [&](std::string text) { return (r = SendLine(h, t, text, &lineError)) == SendResult::Sent; };

  if (!send({})) return SendFailed(h, r, lineError, port);
  if (directory < 2 && !send("(TORVAL DISK DIRECTORY " + NumText(directory) + ")"))
    return SendFailed(h, r, lineError, port);
  for (std::string record : SplitLines(bytes)) {
    // The record in comment form: "0001","BRACKET",1234 -> (0001   BRACKET  1234
    if (!record.empty()) record[0] = '(';
    for (char& c : record)
      if (c == '"' || c == ',') c = ' ';
    std::string out = directory > 1 ? "P " + record.substr(record.empty() ? 0 : 1, kNumberLength) : record + ")";
    if (out == "P EXEC") continue;
    if (!send(std::move(out))) return SendFailed(h, r, lineError, port);
  }
  if (!send(Text(kEndOfRecord))) return SendFailed(h, r, lineError, port);
  Log(h, LogCode::kDirectoryTransmitted, port, number);
  return {};
}

std::string StoredBlock(std::string_view line, bool quoted) {
  std::string block;
  block.reserve(line.size());
  for (const char ch : line) {
    const auto c = static_cast<uint8_t>(ch);
    if (c == kPunchOnCode || c == kPunchOffCode || c == kStoredPunchOn || c == kStoredPunchOff) continue;
    block += quoted ? static_cast<char>(StoredChar(c)) : ch;
  }
  return block;
}

namespace {

// Throws away what the port has sent, as far as it is waiting, up to a byte
// that `ends` (as read in the port's receive column); true when one came.
template <class Ends>
bool SkipWaiting(DncHost& h, const HostTransfer& t, Ends ends) {
  const size_t column = t.receiveColumn == kReceiveEia ? kReceiveEia : kReceiveAscii;
  uint8_t b = 0;
  while (ReadInputByte(h, 0, b)) {
    if (ends(b == 0 ? uint8_t{0} : h.tables.receive[b][column])) return true;
  }
  return false;
}

bool EndOfBlockChar(uint8_t e) { return e == '\n' || e == '\r'; }

}  // namespace

bool SkipToEndOfBlock(DncHost& h, const HostTransfer& t) { return SkipWaiting(h, t, EndOfBlockChar); }

bool SkipToEndOfRecord(DncHost& h, const HostTransfer& t) {
  if (!SkipWaiting(h, t, [](uint8_t e) { return e == static_cast<uint8_t>(kEndOfRecord[0]); })) return false;
  // The end of block after it goes too; anything else is the machine's next
  // request and stays.
  const size_t column = t.receiveColumn == kReceiveEia ? kReceiveEia : kReceiveAscii;
  uint8_t b = 0;
  while (ReadInputByte(h, 0, b)) {
    if (!EndOfBlockChar(b == 0 ? uint8_t{0} : h.tables.receive[b][column])) {
      h.readAhead.insert(h.readAhead.begin(), static_cast<char>(b));
      break;
    }
  }
  return true;
}

HostTransferResult AcceptProgram(DncHost& h, std::string_view number, int port, bool unsolicited,
                             std::string_view firstLine) {
  const std::string drive = h.config.Port(port).receiveDrive;
  if (!unsolicited) Log(h, LogCode::kRequestToStore, port, number);
  if (!ValidProgramNumber(number)) return {HostTransferEnd::Error, kBadFileName, {}};
  const HostTransfer t = PortTransfer(h, port);
  h.p->screen.PrintLine();
  h.p->screen.PrintLine(Text(kAcceptText) + NumText(port));

  // The program file is written to a staging file as it comes, in the form
  // it will stand on the disk, and never grows past h.maxReceivedProgram. A
  // disk error ends the writing, not the reading: the rest of the tape is
  // still read, so that none of it is taken for a request.
  const ProgramStore store{h.p->dos, drive};
  DosStagingFile file;
  int writeError = OpenProgramStaging(store, file);
  std::string piece;
  auto write = [&] {
    if (!writeError) writeError = file.Append(piece);
  };
  const bool quoted = h.config.quotedFormat;
  if (quoted) {
    AppendQuotedLine(piece, HeaderBlock(number, {}));
    write();
  }
  uint64_t size = piece.size();
  long count = 0;
  size_t blocks = 0;
  bool endOfRecord = false, tooLarge = false, tapeStarted = false;
  auto take = [&](std::string_view line, bool goesOn) {
    const size_t eor = line.find(kEndOfRecord);
    if (eor != std::string_view::npos) {
      line = line.substr(0, eor);
      // The first "%" before the first block is the start of the tape.
      if (line.empty() && blocks == 0 && !std::exchange(tapeStarted, true)) return;
      endOfRecord = true;
      if (line.empty()) return;
    }
    if (tooLarge) return;
    std::string block = StoredBlock(line, quoted);
    if (goesOn && eor == std::string_view::npos) block += static_cast<char>(kContinuationMark);
    piece.clear();
    if (quoted) AppendQuotedLine(piece, block); else AppendPlainBlock(piece, number, block, blocks == 0);
    if (size + piece.size() > h.maxReceivedProgram) {
      tooLarge = true;  // given up: the rest of the tape is thrown away
      file.Drop();
      return;
    }
    write();
    size += piece.size();
    count += static_cast<long>(block.size()) + 1;
    ++blocks;
  };
  if (!firstLine.empty()) take(firstLine, false);
  std::string line;
  bool goesOn = false;
  while (!endOfRecord && !tooLarge) {
    if (int err = ReceiveLine(h, t, line, &goesOn)) return Failed(err, drive);
    if (line.empty()) break;
    take(line, goesOn);
  }
  // A tape past the limit may never end: what of it is waiting goes now, the
  // rest as it comes at the port's next turns, and the other ports are served
  // meanwhile.
  if (tooLarge && !endOfRecord) h.skippingTape[static_cast<size_t>(port)] = !SkipToEndOfRecord(h, t);
  if (tooLarge || !endOfRecord || blocks == 0) {
    // Nothing half is stored: the program already on the disk stays as it
    // was, and the staging file goes.
    const LogCode why = tooLarge ? LogCode::kProgramTooLarge
                        : endOfRecord ? LogCode::kNoBlocksReceived
                        : blocks == 0 ? LogCode::kTimeOut
                                      : LogCode::kNoEorCode;
    Log(h, why, port, number);
    const HostTransferEnd end = tooLarge ? HostTransferEnd::TooLarge
                                : endOfRecord ? HostTransferEnd::NoBlocks
                                : blocks == 0 ? HostTransferEnd::NoData
                                              : HostTransferEnd::NoEor;
    return {end, 0, {}};
  }
  if (writeError) return Failed(writeError, drive);
  if (const int err = StoreProgramStaged(store, number, {}, count, file); err != kOk) return Failed(err, drive);
  DncWait(*h.p, kReceivedDelayUnits);
  Log(h, LogCode::kProgramReceived, port, number);
  return {};
}

}  // namespace ncw
