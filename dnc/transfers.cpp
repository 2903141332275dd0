#include "dnc/transfers.h"

#include <vector>

#include "common/text.h"
#include "common/ui.h"
#include "dnc/delay.h"
#include "store/transaction.h"
#include "tapeio/load.h"

namespace ncw {

namespace {

inline constexpr std::string_view kContentsName = "CONTENTS";

HostTransferResult Failed(int error, const std::string& drive) {
  if (IsDiskError(error)) return {HostTransferEnd::DiskError, error, drive};
  return {HostTransferEnd::Error, error, {}};
}

int Log(DncHost& h, LogCode code, int port, std::string_view number) {
  LogFacts facts;
  facts.port = port;
  facts.programNumber = std::string(number);
  return LogEvent(*h.p, h.config.log, code, facts);
}

// The end of a send that did not get through: a machine that held the line
// stopped is logged, as the unattended host's record of why the transfer
// stopped; a line that failed is an error for the fatal-error handling.
HostTransferResult SendFailed(DncHost& h, SendResult r, int lineError, int port, const std::string& drive) {
  if (r == SendResult::LineFailed) return {HostTransferEnd::Error, lineError, {}};
  if (int err = Log(h, LogCode::kDeviceWontAcceptData, port, {})) return Failed(err, drive);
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

SendResult SendLine(DncHost& h, HostTransfer& t, std::string& line, int* lineError) {
  Platform& p = *h.p;
  p.screen.PrintLine(line);
  std::string work = std::move(line);
  line.clear();
  work += t.endOfBlock;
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

SendResult SendFileLine(DncHost& h, HostTransfer& t, std::string_view fileLine, int* lineError) {
  std::string text;
  if (!fileLine.empty() && fileLine.front() == '"') {
    UnquoteLine(fileLine, text);
  } else {
    text = fileLine;
  }
  if (!text.empty() && text.front() == '$') return SendResult::Sent;
  return SendLine(h, t, text, lineError);
}

int ReceiveLine(DncHost& h, const HostTransfer& t, std::string& out) {
  out.clear();
  SerialPort& line = *h.line;
  const size_t column = t.receiveColumn == kReceiveEia ? kReceiveEia : kReceiveAscii;
  std::string got;
  for (;;) {
    if (line.Waiting() == 0 && !h.p->WaitForInput(&line, kReceiveGapUnits * kDelayUnitMs, false)) return kOk;
    if (const int err = line.Read(got, 1)) return err;
    if (got.empty()) return kOk;
    const auto b = static_cast<uint8_t>(got[0]);
    if (b == 0) continue;  // blank tape, in any column
    const uint8_t e = h.tables.receive[b][column];
    if (e == '\n' || e == '\r') {
      if (out.empty()) continue;
      break;
    }
    if (e == 0) continue;
    out += static_cast<char>(e);
    if (out.size() >= kMaxReceivedLine) break;
  }
  h.p->screen.PrintLine(out);
  return kOk;
}

HostTransferResult TransmitProgram(DncHost& h, std::string_view number, int port) {
  const std::string drive = h.config.Port(port).sendDrive;
  HostTransfer t = PortTransfer(h, port);
  if (int err = Log(h, LogCode::kRequestForFile, port, number)) return Failed(err, drive);

  std::vector<std::string> lines;
  if (ValidProgramNumber(number)) {
    const ProgramStore store{h.p->dos, drive};
    std::string bytes;
    const int err = h.p->dos->ReadFile(store.Name(ProgramFileName(number)), bytes);
    if (err == kOk) {
      lines = SplitLines(bytes);
    } else if (err != kFileNotFound) {
      return Failed(err, drive);
    }
  }
  ShowDelay(h);

  int lineError = 0;
  SendResult r = SendResult::Sent;
  auto send = [&](std::string text) { return (r = SendLine(h, t, text, &lineError)) == SendResult::Sent; };

  if (lines.empty()) {
    if (!send(t.endOfBlock + "(PROGRAM " + Text(number) + " NOT FOUND)" + t.endOfBlock + Text(kEndOfRecord)))
      return SendFailed(h, r, lineError, port, drive);
    if (int err = Log(h, LogCode::kFileNotFound, port, number)) return Failed(err, drive);
    return {HostTransferEnd::NotFound, 0, {}};
  }

  // Every transmission begins with one end of block and never holds the
  // header line of the quoted format.
  size_t next = 0;
  if (lines[0].empty() || lines[0].front() == '"') next = 1;
  if (!send({})) return SendFailed(h, r, lineError, port, drive);
  for (; next < lines.size(); ++next) {
    if ((r = SendFileLine(h, t, lines[next], &lineError)) != SendResult::Sent)
      return SendFailed(h, r, lineError, port, drive);
  }
  if (!send(Text(kEndOfRecord))) return SendFailed(h, r, lineError, port, drive);
  if (int err = Log(h, LogCode::kProgramTransmitted, port, number)) return Failed(err, drive);
  return {};
}

HostTransferResult SendDirectory(DncHost& h, std::string_view number, int port) {
  const std::string drive = h.config.Port(port).sendDrive;
  HostTransfer t = PortTransfer(h, port);
  if (int err = Log(h, LogCode::kRequestForDirectory, port, number)) return Failed(err, drive);
  const double directory = Val(number);

  const ProgramStore store{h.p->dos, drive};
  std::string bytes;
  if (h.p->dos->ReadFile(store.Name(kContentsName), bytes) != kOk) {
    if (int err = Log(h, LogCode::kFileNotFound, port, number)) return Failed(err, drive);
    return {HostTransferEnd::NotFound, 0, {}};
  }
  ShowDelay(h);

  int lineError = 0;
  SendResult r = SendResult::Sent;
  auto send = [&](std::string text) { return (r = SendLine(h, t, text, &lineError)) == SendResult::Sent; };

  if (!send({})) return SendFailed(h, r, lineError, port, drive);
  if (directory < 2 && !send("(TORVAL DISK DIRECTORY " + NumText(directory) + ")"))
    return SendFailed(h, r, lineError, port, drive);
  for (std::string record : SplitLines(bytes)) {
    // The record in comment form: "0001","BRACKET",1234 -> (0001   BRACKET  1234
    if (!record.empty()) record[0] = '(';
    for (char& c : record)
      if (c == '"' || c == ',') c = ' ';
    std::string out = directory > 1 ? "P " + record.substr(record.empty() ? 0 : 1, kNumberLength) : record + ")";
    if (out == "P EXEC") continue;
    if (!send(std::move(out))) return SendFailed(h, r, lineError, port, drive);
  }
  if (!send(Text(kEndOfRecord))) return SendFailed(h, r, lineError, port, drive);
  if (int err = Log(h, LogCode::kDirectoryTransmitted, port, number)) return Failed(err, drive);
  return {};
}

HostTransferResult AcceptProgram(DncHost& h, std::string_view number, int port, bool unsolicited,
                             std::string_view firstLine) {
  const std::string drive = h.config.Port(port).receiveDrive;
  if (!unsolicited) {
    if (int err = Log(h, LogCode::kRequestToStore, port, number)) return Failed(err, drive);
  }
  if (!ValidProgramNumber(number)) return {HostTransferEnd::Error, kBadFileName, {}};
  const HostTransfer t = PortTransfer(h, port);
  h.p->screen.PrintLine();
  h.p->screen.PrintLine(Text(kAcceptText) + NumText(port));

  const bool quoted = h.config.quotedFormat;
  std::vector<std::string> blocks;
  bool endOfRecord = false;
  auto take = [&](std::string_view line) {
    if (line.find(kEndOfRecord) != std::string_view::npos) {
      endOfRecord = true;
      return;
    }
    std::string block(line);
    if (quoted)
      for (char& c : block) c = static_cast<char>(StoredChar(static_cast<uint8_t>(c)));
    blocks.push_back(std::move(block));
  };
  if (!firstLine.empty()) take(firstLine);
  std::string line;
  while (!endOfRecord) {
    if (int err = ReceiveLine(h, t, line)) return Failed(err, drive);
    if (line.empty()) break;
    take(line);
  }
  if (!endOfRecord) {
    // Nothing half is stored: the program already on the disk stays as it was.
    const bool none = blocks.empty();
    if (int err = Log(h, none ? LogCode::kTimeOut : LogCode::kNoEorCode, port, number)) return Failed(err, drive);
    return {none ? HostTransferEnd::NoData : HostTransferEnd::NoEor, 0, {}};
  }

  const ProgramStore store{h.p->dos, drive};
  const long count = CharacterCount(blocks);
  const int err = quoted ? StoreProgramFile(store, number, {}, count, HeaderBlock(number, {}), blocks)
                         : StoreProgramBytes(store, number, {}, count, FormatPlainProgram(blocks));
  if (err != kOk) return Failed(err, drive);
  DncWait(*h.p, kReceivedDelayUnits);
  if (int e = Log(h, LogCode::kProgramReceived, port, number)) return Failed(e, drive);
  return {};
}

}  // namespace ncw
