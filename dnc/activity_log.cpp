/*
 * Turns a log code and its facts into a line of text, shows it on the screen and sends it to a
 * printer, a file or nowhere. LogEvent runs the whole path: LogEntry words the event and may add
 * date and time, LogLine may add the port, SharedLogLine adds the host for a shared log, and
 * WriteLogLine delivers the result. Which parts an event gets is decided by predicates that
 * compare the numeric values of the codes, so the order of LogCode matters here. Apart from that
 * path, NoteFatalError compares a fatal error with the one before it to choose between restart and
 * stop.
 */
#include "dnc/activity_log.h"

#include <stdexcept>
#include <tuple>

#include "common/text.h"
#include "dnc/delay.h"
#include "platform/errors.h"

namespace ncw {
namespace {

constexpr size_t kHourMinuteLength = 5;  // "HH:MM" of "HH:MM:SS"

// Each case returns, so the throw at the end is reached only by a value that has no case. The time
// is used by the restart text alone; other entries get theirs from LogEntry.
std::string EventText(LogCode code, const LogFacts& f, std::string_view time) {
  switch (code) {
    case LogCode::kRequestForFile: return "Request for file " + f.programNumber;
    case LogCode::kRequestToStore: return "Request to store " + f.programNumber;
    case LogCode::kRequestForDirectory: return "Request for directory ";
    case LogCode::kBeginningOfCycle: return "Beginning of cycle :  ";
    case LogCode::kFinishOfCycle: return "Finish of cycle :     ";
    case LogCode::kProbedDimension: return "Probed dimension " + f.argument;
    case LogCode::kDeviceWontAcceptData: return "External device won't accept data";
    case LogCode::kProgramTransmitted: return "Program " + f.programNumber + " transmitted";
    case LogCode::kProgramReceived: return "Program " + f.programNumber + " received";
    case LogCode::kDirectoryTransmitted: return "Directory transmitted";
    case LogCode::kTimeOut: return "Time out - no files transferred";
    case LogCode::kFileNotFound: return "File not found";
    case LogCode::kNoEorCode: return "No EOR code received";
    case LogCode::kSystemError:
      return "DNC system error #" + NumText(f.errorNumber) + " on line" + NumText(f.placeNumber);
    case LogCode::kAutomaticRestart: return "Automatic re-start at " + std::string(time);
    case LogCode::kSecondFatalError: return "Second fatal error within 1 minute - no restart";
    case LogCode::kLineTooLong: return "Line without end of block - discarded";
    case LogCode::kProgramTooLarge: return "Program " + f.programNumber + " too large - not stored";
    case LogCode::kNoBlocksReceived: return "No blocks received - program " + f.programNumber + " kept";
    case LogCode::kLineLost: return "Controller line lost";
    case LogCode::kLineBack: return "Controller line back";
    case LogCode::kProgramRefused: return "Disk refused program " + f.programNumber + " - old one kept";
    case LogCode::kProgramPending: return "Disk busy - program " + f.programNumber + " kept to store later";
    case LogCode::kRequestForDripFeed: return "Request for drip feed " + f.programNumber;
    case LogCode::kDripFeedEnded:
      return "Drip feed " + f.programNumber + " ended at host - last block " +
             (f.argument.empty() ? "none" : f.argument);
    case LogCode::kBlockNotFound: return "Block " + f.argument + " not in program " + f.programNumber;
  }
  throw std::invalid_argument("no such log code: " + std::to_string(static_cast<int>(code)));
}

}  // namespace

// The first test takes in every code numbered up to kProbedDimension, so a code inserted before it
// gets a date and time without a change here; later codes must be named.
bool HasDateTime(LogCode code) {
  return static_cast<int>(code) <= static_cast<int>(LogCode::kProbedDimension) || code == LogCode::kLineLost ||
         code == LogCode::kLineBack || code == LogCode::kRequestForDripFeed;
}

// Two numeric ranges and five single codes. A code inserted inside a range gets the prefix by its
// position, while one added outside them must be named to get it.
bool HasPortPrefix(LogCode code) {
  return static_cast<int>(code) <= static_cast<int>(LogCode::kNoEorCode) ||
         (static_cast<int>(code) >= static_cast<int>(LogCode::kLineTooLong) &&
          static_cast<int>(code) <= static_cast<int>(LogCode::kNoBlocksReceived)) ||
         code == LogCode::kProgramRefused || code == LogCode::kProgramPending || code == LogCode::kRequestForDripFeed ||
         code == LogCode::kDripFeedEnded || code == LogCode::kBlockNotFound;
}

// Codes numbered from kBeginningOfCycle on qualify, so one added at the end does too;
// kDeviceWontAcceptData is excepted by name.
bool ShowsUpdating(LogCode code) {
  return code != LogCode::kDeviceWontAcceptData &&
         static_cast<int>(code) >= static_cast<int>(LogCode::kBeginningOfCycle);
}

std::string LogEntry(LogCode code, const LogFacts& facts, std::string_view date, std::string_view time) {
  std::string text = EventText(code, facts, time);
  if (!HasDateTime(code)) return text;
  // PadRight does not cut, so the dates line up for texts shorter than kEntryTextWidth, and a
  // longer text pushes its date to the right.
  return PadRight(text, kEntryTextWidth) + std::string(date) + "  " + std::string(time);
}

// Port 2 gives "Port 2:File not found"; the blank before the number comes from NumText, and none
// follows the colon.
std::string LogLine(LogCode code, int port, std::string_view entry) {
  if (!HasPortPrefix(code)) return std::string(entry);
  return "Port" + NumText(port) + ":" + std::string(entry);
}

std::string SharedLogLine(std::string_view hostName, std::string_view line, std::string_view detail) {
  std::string out = "[" + std::string(hostName) + "] " + std::string(line);
  if (!detail.empty()) out += " (" + std::string(detail) + ")";
  return out;
}

// Adds the line ending itself, so callers pass the bare line. Only the file destination can report
// an error; text and ending go to it in a single append.
Status WriteLogLine(Platform& p, const LogDestination& destination, std::string_view line) {
  const std::string bytes = std::string(line) + "\r\n";
  switch (destination.kind) {
    case LogDestination::Kind::None: return kOk;
    case LogDestination::Kind::Printer:
      std::ignore = p.printer->Write(bytes);  // a printer that fails loses the entry
      return kOk;
    case LogDestination::Kind::File: return p.dos->AppendFile(destination.fileName, bytes);
  }
  return kOk;
}

std::string LogWriteFailureText(int error) { return "ACTIVITIES file cannot be written - error #" + NumText(error); }

// The screen is written before the destination, so the operator sees the entry even when storing
// it fails. The screen shows the entry without port, host or detail, which are added only to the
// line sent on.
Status LogEvent(Platform& p, const LogDestination& destination, LogCode code, const LogFacts& facts) {
  const std::string entry = LogEntry(code, facts, p.clock->Date(), p.clock->Time());
  p.screen.PrintLine();
  p.screen.PrintLine(entry);
  if (ShowsUpdating(code)) {
    p.screen.PrintLine();
    p.screen.PrintLine(kUpdatingText);
  }
  std::string line = LogLine(code, facts.port, entry);
  if (p.identity.sharedLog) line = SharedLogLine(p.identity.hostName, line, facts.detail);
  if (int err = WriteLogLine(p, destination, line)) {
    // A disk error goes back to the caller at once, without a message or the wait below. Any other
    // error is shown here and the event still counts as logged.
    if (IsDiskError(err)) return err;
    p.screen.PrintLine(LogWriteFailureText(err));
  }
  DncWait(p, kLogWaitUnits);
  return kOk;
}

// Separates the errors LogEvent hands to its caller from those it merely prints; adding a code
// here moves it to the caller's side.
bool IsDiskError(int error) {
  return error == kDiskFull || error == kTooManyFiles || error == kPermissionDenied || error == kDiskNotReady ||
         error == kDiskMediaError;
}

std::string DiskWarningText(std::string_view drive) {
  return "WARNING!  DRIVE " + std::string(drive) + " NOT READY or DISK FULL";
}

// Stops only when error, place and clock minute all match the previous call. The minute is
// compared as text, not as elapsed time: 10:15:02 and 10:15:58 match, 10:15:59 and 10:16:01 do
// not.
FatalOutcome NoteFatalError(LastFatalError& last, int errorNumber, int placeNumber, std::string_view time) {
  const std::string hourMinute(time.substr(0, kHourMinuteLength));
  const bool repeat = last.any && last.errorNumber == errorNumber && last.placeNumber == placeNumber &&
                      last.hourMinute == hourMinute;
  // Recorded after the comparison, which needs the old values, and on each call, so an error is
  // measured against the one just before it: A, B, A within a minute gives three restarts.
  last = {true, errorNumber, placeNumber, hourMinute};
  return repeat ? FatalOutcome::Stop : FatalOutcome::Restart;
}

}  // namespace ncw
