#include "dnc/transfers.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/text.h"
#include "common/ui.h"
#include "dnc/delay.h"
#include "platform/result.h"
#include "store/program_source.h"
#include "store/transaction.h"
#include "tapeio/line.h"
#include "tapeio/load.h"

namespace ncw {

namespace {

inline constexpr std::string_view kContentsName = "CONTENTS";
constexpr uint8_t kPunchOnCode = 18, kPunchOffCode = 20;  // DC2, DC4

HostTransferResult Failed(int error, const std::string& drive) {
  if (IsDiskError(error)) return {HostTransferEnd::DiskError, error, drive};
  return {HostTransferEnd::Error, error, {}};
}

// The end of a send that did not get through: a machine that held the line
// stopped is logged, as the unattended host's record of why the transfer
// stopped; a line that failed is an error for the fatal-error handling.
HostTransferResult SendFailed(TransferObserver& observer, const Result<SendResult>& r, int port) {
  if (r.value == SendResult::LineFailed) return {HostTransferEnd::Error, r.status, {}};
  observer.Logged(port, LogCode::kDeviceWontAcceptData, {});
  return {HostTransferEnd::DeviceStuck, 0, {}};
}

// The delay before a program or the directory goes out, told of first.
void Delay(DncHost& h, TransferObserver& observer, int port) {
  observer.Delaying(port);
  DncWait(*h.p, kTransferDelayUnits);
}

std::string Text(std::string_view s) { return std::string(s); }

}  // namespace

HostTransfer PortTransfer(const DncHost& h, int port) {
  HostTransfer t;
  t.port = port;
  t.tapeColumn = h.config.Port(port).tapeColumn;
  t.receiveColumn = ReceiveColumn(t.tapeColumn);
  t.endOfBlock = HostEndOfBlock(t.tapeColumn);
  return t;
}

namespace {

// SendLine, with or without the end of block, telling `observer` of the line.
Result<SendResult> SendText(DncHost& h, HostTransfer& t, std::string& line, bool endOfBlock,
                            TransferObserver& observer) {
  Platform& p = *h.p;
  observer.LineSent(t.port, line);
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
  return SendRaw(h, t, out);
}

// SendFileLine, telling `observer`.
Result<SendResult> SendFileText(DncHost& h, HostTransfer& t, std::string_view fileLine, TransferObserver& observer) {
  std::string text;
  if (!fileLine.empty() && fileLine.front() == '"') {
    UnquoteLine(fileLine, text);
  } else {
    text = fileLine;
  }
  if (!text.empty() && text.front() == '$') return {kOk, SendResult::Sent};
  // A block that goes on in the next line: the mark is left out, and so is
  // the end of block.
  const bool goesOn = CutContinuation(text);
  return SendText(h, t, text, !goesOn, observer);
}

// ReceiveLine, telling `observer` of the line.
Result<bool> ReceiveText(DncHost& h, const HostTransfer& t, std::string& out, TransferObserver& observer) {
  out.clear();
  bool goesOn = false;
  const size_t column = t.receiveColumn == kReceiveEia ? kReceiveEia : kReceiveAscii;
  const int64_t gapMs = kReceiveGapUnits * kDelayUnitMs;
  const auto decode = [&](uint8_t b) -> uint8_t { return b == 0 ? 0 : h.tables.receive[b][column]; };
  for (;;) {
    uint8_t b = 0;
    if (const Result<bool> got = ReadInputByte(h, gapMs, b); !got.value) return {got.status};
    const uint8_t e = decode(b);
    if (e == '\n' || e == '\r') {
      if (out.empty()) continue;
      // A CR ends the block with the LF after it: the LF is taken too, so
      // that it is not left waiting as new input. Anything else is the
      // next line's.
      // (A line that fails here is met again by the next read.)
      if (e == '\r' && ReadInputByte(h, gapMs, b).value && decode(b) != '\n')
        h.readAhead.insert(h.readAhead.begin(), static_cast<char>(b));
      break;
    }
    if (e == 0) continue;  // blank tape (byte 0, in any column) and bytes without a character
    out += static_cast<char>(e);
    if (out.size() >= kMaxReceivedLine) {
      goesOn = true;
      break;
    }
  }
  observer.LineReceived(t.port, out);
  return {kOk, goesOn};
}

}  // namespace

Result<SendResult> SendLine(DncHost& h, HostTransfer& t, std::string& line) {
  HostObserver observer(h);
  return SendText(h, t, line, true, observer);
}

Result<SendResult> SendFileLine(DncHost& h, HostTransfer& t, std::string_view fileLine) {
  HostObserver observer(h);
  return SendFileText(h, t, fileLine, observer);
}

Result<SendResult> SendLine(DncHost& h, HostTransfer& t, std::string& line, TransferObserver& observer) {
  return SendText(h, t, line, true, observer);
}

Result<SendResult> SendFileLine(DncHost& h, HostTransfer& t, std::string_view fileLine, TransferObserver& observer) {
  return SendFileText(h, t, fileLine, observer);
}

Result<bool> ReceiveLine(DncHost& h, const HostTransfer& t, std::string& out) {
  HostObserver observer(h);
  return ReceiveText(h, t, out, observer);
}

HostTransferResult TransmitProgram(DncHost& h, std::string_view number, int port, TransferObserver& observer) {
  const std::string drive = h.config.Port(port).sendDrive;
  HostTransfer t = PortTransfer(h, port);
  observer.Logged(port, LogCode::kRequestForFile, number);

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
  Delay(h, observer, port);

  Result<SendResult> r;
  auto send = [&](std::string text) {
    r = SendText(h, t, text, true, observer);
    return r.value == SendResult::Sent;
  };

  // The reply to a program that is not there, or that holds a line too long
  // for any program (it is no program: what went before it stays the
  // machine's, and the reply tells that the rest is not coming).
  const auto notFound = [&] {
    if (!send(t.endOfBlock + "(PROGRAM " + Text(number) + " NOT FOUND)" + t.endOfBlock + Text(kEndOfRecord)))
      return SendFailed(observer, r, port);
    observer.Logged(port, LogCode::kFileNotFound, number);
    return HostTransferResult{HostTransferEnd::NotFound, 0, {}};
  };
  if (!found) return notFound();

  // Every transmission begins with one end of block and never holds the
  // header line of the quoted format.
  const Result<uint64_t> size = file.Size();
  TransferProgress progress{false, number, "bytes", 0, size.Ok() ? size.value : 0, {}, 0};
  observer.Progress(port, progress);
  bool more = true;
  if (line.empty() || line.front() == '"') more = file.Next(line);
  if (!send({})) return SendFailed(observer, r, port);
  for (; more; more = file.Next(line)) {
    if ((r = SendFileText(h, t, line, observer)).value != SendResult::Sent) return SendFailed(observer, r, port);
    progress.done = file.Taken();
    observer.Progress(port, progress);
  }
  if (file.Error()) return Failed(file.Error(), drive);
  if (file.TooLong()) return notFound();
  progress.done = file.Taken();  // the last line's end too
  observer.Progress(port, progress);
  if (!send(Text(kEndOfRecord))) return SendFailed(observer, r, port);
  observer.Logged(port, LogCode::kProgramTransmitted, number);
  return {};
}

HostTransferResult TransmitProgram(DncHost& h, std::string_view number, int port) {
  HostObserver observer(h);
  return TransmitProgram(h, number, port, observer);
}

HostTransferResult SendDirectory(DncHost& h, std::string_view number, int port, TransferObserver& observer) {
  const std::string drive = h.config.Port(port).sendDrive;
  HostTransfer t = PortTransfer(h, port);
  observer.Logged(port, LogCode::kRequestForDirectory, number);
  const double directory = Val(number);

  const ProgramStore store{h.p->dos, drive};
  std::string bytes;
  if (h.p->dos->ReadFile(store.Name(kContentsName), bytes) != kOk) {
    observer.Logged(port, LogCode::kFileNotFound, number);
    return {HostTransferEnd::NotFound, 0, {}};
  }
  Delay(h, observer, port);

  Result<SendResult> r;
  auto send = [&](std::string text) {
    r = SendText(h, t, text, true, observer);
    return r.value == SendResult::Sent;
  };

  const std::vector<std::string> records = SplitLines(bytes);
  TransferProgress progress{false, kContentsName, "blocks", 0, records.size(), {}, 0};
  observer.Progress(port, progress);
  if (!send({})) return SendFailed(observer, r, port);
  if (directory < 2 && !send("(TORVAL DISK DIRECTORY " + NumText(directory) + ")"))
    return SendFailed(observer, r, port);
  for (std::string record : records) {
    // The record in comment form: "0001","BRACKET",1234 -> (0001   BRACKET  1234
    if (!record.empty()) record[0] = '(';
    for (char& c : record)
      if (c == '"' || c == ',') c = ' ';
    std::string out = directory > 1 ? "P " + record.substr(record.empty() ? 0 : 1, kNumberLength) : record + ")";
    ++progress.done;
    if (out == "P EXEC") continue;
    if (!send(std::move(out))) return SendFailed(observer, r, port);
    observer.Progress(port, progress);
  }
  if (!send(Text(kEndOfRecord))) return SendFailed(observer, r, port);
  observer.Logged(port, LogCode::kDirectoryTransmitted, number);
  return {};
}

HostTransferResult SendDirectory(DncHost& h, std::string_view number, int port) {
  HostObserver observer(h);
  return SendDirectory(h, number, port, observer);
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
// that `ends` (as read in the port's receive column); true when one came. A
// line that fails ends the skipping, and the next read of the line meets it.
template <class Ends>
bool SkipWaiting(DncHost& h, const HostTransfer& t, Ends ends) {
  const size_t column = t.receiveColumn == kReceiveEia ? kReceiveEia : kReceiveAscii;
  uint8_t b = 0;
  while (ReadInputByte(h, 0, b).value) {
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
  while (ReadInputByte(h, 0, b).value) {  // as in SkipWaiting
    if (!EndOfBlockChar(b == 0 ? uint8_t{0} : h.tables.receive[b][column])) {
      h.readAhead.insert(h.readAhead.begin(), static_cast<char>(b));
      break;
    }
  }
  return true;
}

namespace {

// Why a received program is not stored: its log entry and its end.
struct NotStored {
  LogCode log;
  HostTransferEnd end;
};

// A program as it comes from a machine, line by line. It is written to a
// staging file as it comes, in the form it will stand on the disk, and never
// grows past the host's limit. A disk error ends the writing, not the
// taking: the rest of the tape is still read, so that none of it is taken
// for a request.
class IncomingProgram {
 public:
  IncomingProgram(const ProgramStore& store, std::string_view number, bool quoted, size_t limit)
      : store_(store), number_(number), quoted_(quoted), limit_(limit) {
    writeError_ = OpenProgramStaging(store_, *file_);
    if (quoted_) {
      AppendQuotedLine(piece_, HeaderBlock(number_, {}));
      Write();
    }
    size_ = piece_.size();
  }

  // One received line of the tape; `goesOn`: it was cut at kMaxReceivedLine.
  void Take(std::string_view line, bool goesOn) {
    const size_t eor = line.find(kEndOfRecord);
    if (eor != std::string_view::npos) {
      line = line.substr(0, eor);
      // The first "%" before the first block is the start of the tape.
      if (line.empty() && blocks_ == 0 && !std::exchange(tapeStarted_, true)) return;
      endOfRecord_ = true;
      if (line.empty()) return;
    }
    if (tooLarge_) return;
    std::string block = StoredBlock(line, quoted_);
    if (goesOn && eor == std::string_view::npos) block += static_cast<char>(kContinuationMark);
    Append(block);
  }

  // The bytes of the program file so far.
  uint64_t Size() const { return size_; }

  // No more of the tape is taken: its end of record came, or it was given up.
  bool Ended() const { return endOfRecord_ || tooLarge_; }
  // The tape was given up before its end of record: the rest is still to come.
  bool GivenUpBeforeItsEnd() const { return tooLarge_ && !endOfRecord_; }

  // Why the program cannot be stored; none when it can.
  std::optional<NotStored> WhyNotStored() const {
    if (tooLarge_) return NotStored{LogCode::kProgramTooLarge, HostTransferEnd::TooLarge};
    if (endOfRecord_) {
      if (blocks_ == 0) return NotStored{LogCode::kNoBlocksReceived, HostTransferEnd::NoBlocks};
      return std::nullopt;
    }
    if (blocks_ == 0) return NotStored{LogCode::kTimeOut, HostTransferEnd::NoData};
    return NotStored{LogCode::kNoEorCode, HostTransferEnd::NoEor};
  }

  // Stores the staged file and its CONTENTS record: 0, or the error of the
  // writing or of the store. A store refused before it took the file keeps
  // it for Pending.
  Status Store() {
    if (writeError_) return writeError_;
    return StoreProgramStaged(store_, number_, {}, count_, *file_, {}, RefusedStaging::Keep);
  }

  // The program as a store to be made later, when its file is still whole.
  std::optional<PendingStore> Pending() {
    if (writeError_ || !file_->IsOpen()) return std::nullopt;
    return PendingStore{std::string(number_), count_, std::move(file_)};
  }

 private:
  void Append(const std::string& block) {
    piece_.clear();
    if (quoted_)
      AppendQuotedLine(piece_, block);
    else
      AppendPlainBlock(piece_, number_, block, blocks_ == 0);
    if (size_ + piece_.size() > limit_) {
      tooLarge_ = true;  // given up: the rest of the tape is thrown away
      file_->Drop();
      return;
    }
    Write();
    size_ += piece_.size();
    count_ += static_cast<long>(block.size()) + 1;
    ++blocks_;
  }

  void Write() {
    if (!writeError_) writeError_ = file_->Append(piece_);
  }

  const ProgramStore& store_;
  std::string_view number_;
  bool quoted_;
  size_t limit_;
  std::unique_ptr<DosStagingFile> file_ = std::make_unique<DosStagingFile>();
  Status writeError_ = kOk;
  std::string piece_;  // the form on the disk of the last line taken
  uint64_t size_ = 0;
  long count_ = 0;
  size_t blocks_ = 0;
  bool endOfRecord_ = false, tooLarge_ = false, tapeStarted_ = false;
};

// While another station holds the data directory's lock the host waits for
// it only a little (up to limitMs), and then gives the store up, so that the
// other ports are served meanwhile. GaveUp tells a lock not had apart from
// a refusal of the disk, which gives the same error.
class HostLockWait : public Dos::LockWaiter {
 public:
  HostLockWait(Platform& p, int64_t limitMs) : p_(p), limitMs_(limitMs), before_(p.dos->SetLockWaiter(this)) {}
  ~HostLockWait() override { p_.dos->SetLockWaiter(before_); }
  HostLockWait(const HostLockWait&) = delete;
  HostLockWait& operator=(const HostLockWait&) = delete;
  bool Wait(int64_t waitedMs) override {
    if (waitedMs >= limitMs_) {
      gaveUp_ = true;
      return false;
    }
    p_.Wait(Dos::kLockStepMs);
    return true;
  }
  bool GaveUp() const { return gaveUp_; }

 private:
  Platform& p_;
  int64_t limitMs_;
  Dos::LockWaiter* before_;
  bool gaveUp_ = false;
};

// The port's stores of `number` waiting for the lock.
void DropPendingStores(DncHost& h, int port, std::string_view number) {
  std::erase_if(h.State(port).pendingStores, [&](const PendingStore& s) { return s.number == number; });
}

// Reads the tape into `program` until it ends or a read brings nothing.
// 0 or the line's read error.
// `progress` is told after each line.
Status ReceiveTape(DncHost& h, const HostTransfer& t, IncomingProgram& program, TransferProgress& progress,
                   TransferObserver& observer) {
  std::string line;
  while (!program.Ended()) {
    const Result<bool> goesOn = ReceiveText(h, t, line, observer);
    if (!goesOn.Ok()) return goesOn.status;
    if (line.empty()) break;
    program.Take(line, goesOn.value);
    progress.done = program.Size();
    observer.Progress(t.port, progress);
  }
  return kOk;
}

}  // namespace

HostTransferResult AcceptProgram(DncHost& h, std::string_view number, int port, bool unsolicited,
                                 std::string_view firstLine, TransferObserver& observer) {
  const std::string drive = h.config.Port(port).receiveDrive;
  if (!unsolicited) observer.Logged(port, LogCode::kRequestToStore, number);
  if (!ValidProgramNumber(number)) return {HostTransferEnd::Error, kBadFileName, {}};
  const HostTransfer t = PortTransfer(h, port);
  observer.Accepting(port);

  const ProgramStore store{h.p->dos, drive, {"torval", port, ChangeKind::Received, h.p->clock}};
  IncomingProgram program(store, number, h.config.quotedFormat, h.maxReceivedProgram);
  if (!firstLine.empty()) program.Take(firstLine, false);
  TransferProgress progress{true, number, "bytes", program.Size(), 0, {}, 0};
  observer.Progress(port, progress);
  if (const int err = ReceiveTape(h, t, program, progress, observer)) return Failed(err, drive);
  // A tape past the limit may never end: what of it is waiting goes now, the
  // rest as it comes at the port's next turns, and the other ports are served
  // meanwhile.
  if (program.GivenUpBeforeItsEnd()) h.State(port).skippingTape = !SkipToEndOfRecord(h, t);
  if (const std::optional<NotStored> notStored = program.WhyNotStored()) {
    // Nothing half is stored: the program already on the disk stays as it
    // was, and the staging file goes.
    observer.Logged(port, notStored->log, number);
    return {notStored->end, 0, {}};
  }
  // A newer program of the number replaces one still waiting to be stored.
  DropPendingStores(h, port, number);
  const HostLockWait busy(*h.p, kHostLockWaitMs);
  if (const int err = program.Store(); err != kOk) {
    if (err != kPathAccessError) return Failed(err, drive);
    if (std::optional<PendingStore> pending = busy.GaveUp() ? program.Pending() : std::nullopt) {
      // Another station holds the lock: the program is kept and stored at
      // the port's next turns, without the machine sending it again.
      h.State(port).pendingStores.push_back(std::move(*pending));
      observer.Logged(port, LogCode::kProgramPending, number);
      return {HostTransferEnd::Refused, err, drive};
    }
    // A condition of this program on the disk, not of the host.
    observer.Logged(port, LogCode::kProgramRefused, number);
    return {HostTransferEnd::Refused, err, drive};
  }
  observer.Stored(port, number);
  DncWait(*h.p, kReceivedDelayUnits);
  observer.Logged(port, LogCode::kProgramReceived, number);
  return {};
}

HostTransferResult AcceptProgram(DncHost& h, std::string_view number, int port, bool unsolicited,
                                 std::string_view firstLine) {
  HostObserver observer(h);
  return AcceptProgram(h, number, port, unsolicited, firstLine, observer);
}

HostTransferResult StorePendingPrograms(DncHost& h, int port, TransferObserver& observer) {
  std::vector<PendingStore>& pending = h.State(port).pendingStores;
  if (pending.empty()) return {};
  const std::string drive = h.config.Port(port).receiveDrive;
  const ProgramStore store{h.p->dos, drive, {"torval", port, ChangeKind::Received, h.p->clock}};
  while (!pending.empty()) {
    PendingStore& next = pending.front();
    // One try: a lock still held elsewhere must not hold up the other ports.
    const HostLockWait busy(*h.p, 0);
    const Status err = StoreProgramStaged(store, next.number, {}, next.count, *next.file, {}, RefusedStaging::Keep);
    if (err == kPathAccessError && busy.GaveUp() && next.file->IsOpen()) return {};
    const std::string number = next.number;
    pending.erase(pending.begin());
    if (err == kPathAccessError) {
      observer.Logged(port, LogCode::kProgramRefused, number);
      return {HostTransferEnd::Refused, err, drive};
    }
    if (err != kOk) return Failed(err, drive);
    observer.Stored(port, number);
    observer.Logged(port, LogCode::kProgramReceived, number);
  }
  return {};
}

HostTransferResult StorePendingPrograms(DncHost& h, int port) {
  HostObserver observer(h);
  return StorePendingPrograms(h, port, observer);
}

}  // namespace ncw
