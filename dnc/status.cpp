/*
 * Keeps a live picture of the host and its ports in DncHost::status and writes it to disk as
 * key=value lines, in the log file's directory when there is one. The Note functions and
 * LogHostEvent change that shared state first and then call WriteStatusRecord, which writes events
 * at once but spaces out progress and plain scanning passes. LogHostEvent also writes the log
 * entry itself, so it does its work even when no status is kept.
 */
#include "dnc/status.h"

#include <algorithm>
#include <cctype>
#include <tuple>

#include "common/text.h"
#include "dnc/host.h"
#include "dnc/scan.h"
#include "platform/shared_disk.h"

namespace ncw {
namespace {

// A value on one line: line ends and other control characters become blanks.
std::string OneLine(std::string_view text) {
  std::string out(text);
  // The cast matters where char is signed: characters from 0x80 up would be negative, pass the
  // test for control characters and be blanked.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

// Values go through OneLine because a line end inside one, in a program name for instance, would
// start a false entry in the record. Keys are written as given.
void Put(std::string& out, std::string_view key, std::string_view value) {
  out.append(key).append("=").append(OneLine(value)).append("\n");
}

void Put(std::string& out, std::string_view key, uint64_t value) { Put(out, key, std::to_string(value)); }

// An entry's text without the date and time the log adds to some.
std::string EntryText(LogCode code, const LogFacts& facts, std::string_view time) {
  std::string text = LogEntry(code, facts, "", time);
  // The min keeps resize from lengthening a short entry, which would pad it with NUL characters
  // that the blank trimming below does not remove.
  if (HasDateTime(code)) text.resize(std::min(text.size(), kEntryTextWidth));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool IsRequest(LogCode code) {
  return code == LogCode::kRequestForFile || code == LogCode::kRequestToStore ||
         code == LogCode::kRequestForDirectory || code == LogCode::kRequestForDripFeed;
}

// The entries that end a transfer: the port is idle after them.
bool EndsTransfer(LogCode code) {
  switch (code) {
    case LogCode::kDeviceWontAcceptData:
    case LogCode::kProgramTransmitted:
    case LogCode::kProgramReceived:
    case LogCode::kDirectoryTransmitted:
    case LogCode::kTimeOut:
    case LogCode::kFileNotFound:
    case LogCode::kNoEorCode:
    case LogCode::kProgramTooLarge:
    case LogCode::kNoBlocksReceived:
    case LogCode::kProgramPending:
    case LogCode::kDripFeedEnded:
    case LogCode::kBlockNotFound: return true;
    default: return false;
  }
}

// A process id of 0 turns status keeping off altogether. Log entries are still written, since
// LogHostEvent asks this only after logging.
bool KeepsStatus(const DncHost& h) { return h.p->identity.processId != 0; }

// Ports count from 1 and index HostStatus::ports directly, so a number must pass here before it is
// used as an index.
bool ValidPort(int port) { return port >= 1 && port <= kMaxDncPorts; }

}  // namespace

std::string_view ActivityName(PortActivity a) {
  switch (a) {
    case PortActivity::Idle: return "idle";
    case PortActivity::Sending: return "sending";
    case PortActivity::Receiving: return "receiving";
    case PortActivity::LineLost: return "line lost";
  }
  return "idle";
}

std::string_view HostModeName(HostMode m) {
  switch (m) {
    case HostMode::StartMenu: return "start menu";
    case HostMode::Scanning: return "scanning";
    case HostMode::Terminal: return "terminal";
    case HostMode::Editor: return "editor";
    case HostMode::Stopped: return "stopped";
  }
  return "scanning";
}

std::string StatusFileName(std::string_view hostName) {
  std::string name;
  // Anything but a letter or digit becomes a dash, so the host name cannot bring a path separator
  // or a dot into the file name: "CELL 2.A" gives ".torval-CELL-2-A.status".
  for (const char c : hostName) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
  return ".torval-" + (name.empty() ? std::string("HOST") : name) + ".status";
}

std::string StatusDirectory(const LogDestination& log) {
  if (log.kind != LogDestination::Kind::File) return {};
  const size_t end = log.fileName.find_last_of("\\:");
  // The separator stays on the result so that a file name can be appended directly:
  // "C:\LOGS\DAY.TXT" gives "C:\LOGS\", "C:DAY.TXT" gives "C:", and a bare name gives an empty
  // string, as does a log that is not a file.
  return end == std::string::npos ? std::string() : log.fileName.substr(0, end + 1);
}

std::string StatusRecordText(const HostStatus& s, const StatusHeader& header) {
  std::string out;
  Put(out, "format", "torval-status 1");
  Put(out, "host", header.host);
  Put(out, "pid", static_cast<uint64_t>(header.pid));
  Put(out, "started", static_cast<uint64_t>(s.started));
  Put(out, "started.text", s.startedText);
  Put(out, "time", static_cast<uint64_t>(header.now));
  Put(out, "time.text", header.nowText);
  Put(out, "sequence", s.sequence);
  Put(out, "stale.after", static_cast<uint64_t>(kStatusStaleSeconds));
  Put(out, "mode", HostModeName(s.mode));
  Put(out, "ports", static_cast<uint64_t>(header.ports));
  // ValidPort also bounds the loop, should the header give more ports than the status array is
  // meant for.
  for (int port = 1; port <= header.ports && ValidPort(port); ++port) {
    const PortStatus& p = s.ports[static_cast<size_t>(port)];
    const std::string key = "port." + std::to_string(port) + ".";
    Put(out, key + "state", ActivityName(p.state));
    Put(out, key + "program", p.program);
    Put(out, key + "unit", p.unit);
    Put(out, key + "done", p.done);
    Put(out, key + "total", p.total);
    // The two block lines appear only while a block is named. The held time is cut to whole
    // seconds: 2500 ms is written as 2.
    if (!p.block.empty()) {
      Put(out, key + "block", p.block);
      Put(out, key + "held", static_cast<uint64_t>(p.heldMs / 1000));
    }
    // Each stamp gives two lines, its text and its epoch time, such as port.3.error and
    // port.3.error.time.
    for (const auto& [name, stamp] : {std::pair{"request", &p.request}, {"event", &p.event}, {"error", &p.error}}) {
      Put(out, key + name, stamp->text);
      Put(out, key + name + ".time", static_cast<uint64_t>(stamp->at));
    }
  }
  return out;
}

// Builds the progress text from what the port was last doing. Program 1234 with 512 of 2048 bytes
// sent gives "program 1234, 512 of 2048 bytes sent"; a total of 0 means it is not known, and "of
// 2048" drops out. An idle port gives nothing, so this must be called before a failure sets the
// port to Idle.
std::string FailureDetail(const PortStatus& s) {
  if (s.program.empty() || s.state == PortActivity::Idle) return {};
  const bool directory = s.unit == "blocks";
  std::string out = directory ? "directory" : "program " + s.program;
  out += ", " + std::to_string(s.done);
  if (s.total != 0) out += " of " + std::to_string(s.total);
  out += " " + s.unit + (s.receiving ? " received" : " sent");
  return out;
}

// Decides both which log entries get a progress detail on a shared log and which ones replace the
// port's error stamp. It is separate from EndsTransfer: kLineTooLong is a failure that leaves the
// port's state alone.
bool IsFailure(LogCode code) {
  switch (code) {
    case LogCode::kDeviceWontAcceptData:
    case LogCode::kTimeOut:
    case LogCode::kFileNotFound:
    case LogCode::kNoEorCode:
    case LogCode::kSystemError:
    case LogCode::kSecondFatalError:
    case LogCode::kLineTooLong:
    case LogCode::kProgramTooLarge:
    case LogCode::kNoBlocksReceived:
    case LogCode::kProgramPending:
    case LogCode::kBlockNotFound: return true;
    default: return false;
  }
}

void WriteStatusRecord(DncHost& h, StatusWrite why) {
  if (!KeepsStatus(h)) return;
  Platform& p = *h.p;
  HostStatus& s = h.status;
  const int64_t nowMs = p.clock->Millis();
  // The first record is written whatever the reason. After that an Event always goes out, while
  // Progress and Pass wait for their own interval, counted from the last write of any kind.
  if (s.written) {
    const int64_t since = nowMs - s.writtenAtMs;
    if (why == StatusWrite::Progress && since < kStatusProgressMs) return;
    if (why == StatusWrite::Pass && since < kStatusHeartbeatMs) return;
  }
  const std::string nowText = p.clock->Date() + " " + p.clock->Time();
  // Covers a record written before NoteHostStarted has set the start time.
  if (s.started == 0) {
    s.started = p.clock->EpochSeconds();
    s.startedText = nowText;
  }
  ++s.sequence;
  // Marked before the disk is tried, so a failing disk is not tried again on every pass; the next
  // Progress or Pass still waits out its interval. The sequence number therefore counts attempts.
  s.written = true;
  s.writtenAtMs = nowMs;
  const StatusHeader header{p.identity.hostName, p.identity.processId, p.clock->EpochSeconds(), nowText, h.Ports()};
  SharedDisk disk(*p.dos);
  // A record that cannot be written waits for the next one: the status is
  // for the shop's eyes and must never stop the host.
  std::ignore = disk.WriteHiddenAtomic(StatusDirectory(h.config.log), StatusFileName(p.identity.hostName),
                                       StatusRecordText(s, header));
}

Status LogHostEvent(DncHost& h, LogCode code, const LogFacts& facts) {
  Platform& p = *h.p;
  LogFacts logged = facts;
  const bool port = ValidPort(facts.port) && HasPortPrefix(code);
  PortStatus* ps = ValidPort(facts.port) ? &h.status.ports[static_cast<size_t>(facts.port)] : nullptr;
  // Taken before the port's state changes below, because EndsTransfer may set it to Idle and
  // FailureDetail would then return nothing.
  if (ps && p.identity.sharedLog && IsFailure(code)) logged.detail = FailureDetail(*ps);
  // The time of the entry, not of the end of its wait.
  const Stamped now{EntryText(code, facts, p.clock->Time()), p.clock->EpochSeconds()};
  const Status result = LogEvent(p, h.config.log, code, logged);
  if (!KeepsStatus(h)) return result;
  // A system error is let through even if its entry carries no port prefix, as long as the facts
  // name a valid port.
  if (ps && (port || code == LogCode::kSystemError)) {
    if (IsRequest(code)) {
      // A request starts a new piece of work, so the counts and the block of the one before are
      // cleared; the last event and error stay on show.
      ps->request = now;
      ps->program = facts.programNumber;
      ps->done = ps->total = 0;
      ps->unit = code == LogCode::kRequestForDirectory || code == LogCode::kRequestForDripFeed ? "blocks" : "bytes";
      ps->block.clear();
      ps->heldMs = 0;
      if (code == LogCode::kRequestForDirectory) ps->program = "CONTENTS";
      ps->receiving = code == LogCode::kRequestToStore;
      ps->state = ps->receiving ? PortActivity::Receiving : PortActivity::Sending;
    } else {
      // Any other entry becomes the port's latest event, and a failure its latest error as well. A
      // system error leaves the state as it is here; NoteHostFault chooses that.
      ps->event = now;
      if (IsFailure(code)) ps->error = now;
      if (EndsTransfer(code)) ps->state = PortActivity::Idle;
    }
  }
  WriteStatusRecord(h, StatusWrite::Event);
  return result;
}

void NoteProgress(DncHost& h, int port, PortActivity state, std::string_view program, std::string_view unit,
                  uint64_t done, uint64_t total, std::string_view block, int64_t heldMs) {
  if (!KeepsStatus(h) || !ValidPort(port)) return;
  PortStatus& ps = h.status.ports[static_cast<size_t>(port)];
  // Compared before the fields are overwritten. A new state or program is written at once; further
  // progress on the same one updates memory and reaches the disk when the interval allows.
  const bool starts = ps.state != state || ps.program != program;
  ps.state = state;
  ps.receiving = state == PortActivity::Receiving;
  ps.program = std::string(program);
  ps.unit = std::string(unit);
  ps.done = done;
  ps.total = total;
  ps.block = std::string(block);
  ps.heldMs = heldMs;
  WriteStatusRecord(h, starts ? StatusWrite::Event : StatusWrite::Progress);
}

void NoteScanPass(DncHost& h, HostMode mode, bool lineThere) {
  if (!KeepsStatus(h)) return;
  bool changed = h.status.mode != mode;
  h.status.mode = mode;
  // While the line is away the port keeps its LineLost state. Once it answers, LineLost is cleared
  // to Idle here like any other state.
  if (lineThere && ValidPort(h.port)) {
    PortStatus& ps = h.status.ports[static_cast<size_t>(h.port)];
    if (ps.state != PortActivity::Idle) {
      // The port answered its selection: whatever it was doing is over.
      ps.state = PortActivity::Idle;
      changed = true;
    }
  }
  WriteStatusRecord(h, changed ? StatusWrite::Event : StatusWrite::Pass);
}

void NoteControllerLine(DncHost& h, bool there) {
  if (!KeepsStatus(h)) return;
  const LogCode code = there ? LogCode::kLineBack : LogCode::kLineLost;
  const Stamped now{EntryText(code, {}, h.p->clock->Time()), h.p->clock->EpochSeconds()};
  // One line serves all the ports, so they change together. When it comes back the state and event
  // change, but the error stamp stays as a trace of the loss.
  for (int port = 1; port <= h.Ports() && ValidPort(port); ++port) {
    PortStatus& ps = h.status.ports[static_cast<size_t>(port)];
    ps.state = there ? PortActivity::Idle : PortActivity::LineLost;
    ps.event = now;
    if (!there) ps.error = now;
  }
  WriteStatusRecord(h, StatusWrite::Event);
}

void NoteHostFault(DncHost& h, const HostFault& fault) {
  if (!KeepsStatus(h) || !ValidPort(h.port)) return;
  PortStatus& ps = h.status.ports[static_cast<size_t>(h.port)];
  // Reads the old state, so it must come before the assignment below. A fault in selecting a port
  // or reading a request always counts as the line; elsewhere it takes an error that is not a disk
  // error on a busy port. A disk error during a store thus leaves the port Idle.
  const bool lineFailed = fault.place == place::kSelectPort || fault.place == place::kReadRequest ||
                          (!IsDiskError(fault.error) && ps.state != PortActivity::Idle);
  ps.state = lineFailed ? PortActivity::LineLost : PortActivity::Idle;
  ps.error = {"DNC system error #" + NumText(fault.error) + " on line" + NumText(fault.place),
              h.p->clock->EpochSeconds()};
  WriteStatusRecord(h, StatusWrite::Event);
}

void NoteHostStarted(DncHost& h) {
  if (!KeepsStatus(h)) return;
  Platform& p = *h.p;
  h.status.started = p.clock->EpochSeconds();
  h.status.startedText = p.clock->Date() + " " + p.clock->Time();
  WriteStatusRecord(h, StatusWrite::Event);
}

void NoteHostMode(DncHost& h, HostMode mode) {
  // An unchanged mode writes nothing, so callers may repeat the call freely.
  if (!KeepsStatus(h) || h.status.mode == mode) return;
  h.status.mode = mode;
  WriteStatusRecord(h, StatusWrite::Event);
}

}  // namespace ncw
