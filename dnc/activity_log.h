// The DNC host's activity log: one line an event, written to a file or the
// printer, and the rules of its fatal-error handling that are not screens: the
// disk errors that only warn, and the repeat rule that stops the host when
// the same error comes back at the same place within a clock minute.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "dnc/config.h"
#include "platform/platform.h"
#include "platform/result.h"

namespace ncw {

// The events, by their log code (there is no code 2).
enum class LogCode : int {
  kRequestForFile = 0,
  kRequestToStore = 1,
  kRequestForDirectory = 3,
  kBeginningOfCycle = 4,
  kFinishOfCycle = 5,
  kProbedDimension = 6,
  kDeviceWontAcceptData = 7,
  kProgramTransmitted = 8,
  kProgramReceived = 9,
  kDirectoryTransmitted = 10,
  kTimeOut = 11,
  kFileNotFound = 12,
  kNoEorCode = 13,
  kSystemError = 14,
  kAutomaticRestart = 15,
  kSecondFatalError = 16,
  // What the host met on a line that it could not serve, logged with the port.
  kLineTooLong = 17,
  kProgramTooLarge = 18,
  kNoBlocksReceived = 19,
  // The line to the port controller went away, and came back, with the date
  // and time, for no port.
  kLineLost = 20,
  kLineBack = 21,
  kProgramRefused = 22,  // the disk refused the store: the old program stays
  kProgramPending = 23,  // the data directory's lock is held elsewhere: stored at the port's next turns
  // A drip feed: its request (with the date and time), the operator ending
  // it at the host (the last block sent in the facts' argument), and a start
  // block the program does not hold (the block in the argument).
  kRequestForDripFeed = 24,
  kDripFeedEnded = 25,
  kBlockNotFound = 26,
};

// What an entry is built from: the request being served, or the fatal error.
struct LogFacts {
  int port = 1;
  std::string programNumber;  // 4 characters
  std::string argument;       // the (up to) 8 characters after the command letter
  int errorNumber = 0;
  int placeNumber = 0;
  // A shared log's failure entries only: the program and how far it got,
  // after the entry's text (SharedLogLine).
  std::string detail;
};

// The text of an entry with the date and time is padded to this width.
constexpr size_t kEntryTextWidth = 30;

bool HasDateTime(LogCode code);    // the requests and reports, codes 0-6, 20-21 and 24
bool HasPortPrefix(LogCode code);  // codes 0-13, 17-19 and 22-26
bool ShowsUpdating(LogCode code);  // codes 4-6 and 8-16 show "Updating ACTIVITIES file"

// The entry: the event's text; for codes 0-6 and 20-21 padded to 30 characters, then
// the date (MM-DD-YYYY), two blanks and the time (HH:MM:SS). `time` is also
// the current time of the automatic re-start entry.
std::string LogEntry(LogCode code, const LogFacts& facts, std::string_view date, std::string_view time);
// The line written to the log: "Port" + the port as printed + ":" + the entry
// for codes 0-13, 17-19 and 22-26 ("Port 3:Request for file 0001 ..."), the entry
// alone for 14-16 and 20-21.
std::string LogLine(LogCode code, int port, std::string_view entry);

// The line of a log that several hosts share: the writing host's name in
// brackets before the line, and a failure's detail in brackets after it:
// "[MILL-A] Port 3:External device won't accept data (program 0012, 1536 of
// 4096 bytes sent)". A host's own log has the line alone.
std::string SharedLogLine(std::string_view hostName, std::string_view line, std::string_view detail);

// Writes one line (with CR LF) to the destination: 0, or for a file the
// platform's error number. The printer's errors are ignored: its entry is
// lost silently.
Status WriteLogLine(Platform& p, const LogDestination& destination, std::string_view line);

inline constexpr std::string_view kUpdatingText = "Updating ACTIVITIES file";
constexpr int64_t kLogWaitUnits = 2000;

// Logs an event on the scanning screen: an empty line and the entry, for the
// codes that show it an empty line and "Updating ACTIVITIES file", the line
// written to the destination, then a wait of 2000 units. Returns 0, or a disk
// error (IsDiskError) of the log file, for the caller's fatal-error handling,
// which warns and goes on scanning; the wait is then left out. Any other
// error of the log file (a name that cannot be a file, for one) never goes
// there, where logging the fatal error would fail again: the entry is lost,
// "ACTIVITIES file cannot be written - error #" and the number are shown under
// it, and the next entry tries the file again. The file is opened by its
// name for every entry, so a log rotated away meanwhile loses nothing: the
// next entry starts the file anew. A platform whose log is shared
// (Platform::identity.sharedLog) writes the SharedLogLine.
Status LogEvent(Platform& p, const LogDestination& destination, LogCode code, const LogFacts& facts);
std::string LogWriteFailureText(int error);

// The disk errors, which warn instead of restarting: disk full (61), too many
// files (67), write-protected (70), not ready (71), media error (72).
bool IsDiskError(int error);
// "WARNING!  DRIVE " + drive + " NOT READY or DISK FULL", shown at row 10,
// column 19 in blinking bright white.
std::string DiskWarningText(std::string_view drive);
constexpr int kDiskWarningRow = 10;
constexpr int kDiskWarningCol = 19;
constexpr uint8_t kDiskWarningAttr = MakeAttr(31, 0);  // blinking bright white on black

// The previous fatal error: its error number, place number and the hour and
// minute (HH:MM) it came at; none at start.
struct LastFatalError {
  bool any = false;
  int errorNumber = 0;
  int placeNumber = 0;
  std::string hourMinute;
};
enum class FatalOutcome { Restart, Stop };
// A fatal error at `time` (HH:MM:SS): Stop when error, place and hour and
// minute equal the previous fatal error's, else Restart. Remembers this one.
FatalOutcome NoteFatalError(LastFatalError& last, int errorNumber, int placeNumber, std::string_view time);

}  // namespace ncw
