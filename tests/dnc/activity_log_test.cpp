/*
 * Checks the activity log from the wording of an entry to the device that takes it. LogEntry words
 * an event from its facts, LogLine turns that entry into the stored line, WriteLogLine sends a
 * line to a file, a printer or nowhere, and LogEvent ties these to the screen, the clock and the
 * error returned to the caller. The last tests cover the choice between a restart and a stop,
 * which rests on a LastFatalError record carried from one call to the next. Tests that touch
 * screen, disk or time run on a rig whose clock they read and set.
 */
#include "dnc/activity_log.h"

#include <gtest/gtest.h>

#include "support/rig.h"

namespace ncw {
namespace {

constexpr const char* kDate = "03-14-1986";
constexpr const char* kTime = "10:15:05";

// Sets a program number even for codes whose text has no place for one, so the table below also
// shows that such codes ignore it. The error and place numbers keep their defaults.
LogFacts Facts(int port, std::string number = "0001") {
  LogFacts f;
  f.port = port;
  f.programNumber = std::move(number);
  return f;
}

// The entry is worded first and then wrapped by LogLine, which gets the port separately because
// the "Port n:" prefix belongs to the stored line and not to the entry shown on the screen.
std::string Line(LogCode code, const LogFacts& f) { return LogLine(code, f.port, LogEntry(code, f, kDate, kTime)); }

TEST(ActivityLog, LinesByteForByte) {
  LogFacts probe = Facts(8);
  probe.argument = "12.3456";
  // No port is set here: the system error line carries only the error and place numbers.
  LogFacts fatal;
  fatal.errorNumber = 62;
  fatal.placeNumber = 400;
  struct Case {
    LogCode code;
    LogFacts facts;
    std::string line;
  };
  // The first six lines end in date and time, the others do not. The system error, the automatic
  // restart and the second fatal error have no port prefix, even where the facts name port 3. The
  // restart line puts the time inside its own text.
  const Case cases[] = {
      {LogCode::kRequestForFile, Facts(3), "Port 3:Request for file 0001         03-14-1986  10:15:05"},
      {LogCode::kRequestToStore, Facts(1, "0042"), "Port 1:Request to store 0042         03-14-1986  10:15:05"},
      {LogCode::kRequestForDirectory, Facts(4), "Port 4:Request for directory         03-14-1986  10:15:05"},
      {LogCode::kBeginningOfCycle, Facts(2), "Port 2:Beginning of cycle :          03-14-1986  10:15:05"},
      {LogCode::kFinishOfCycle, Facts(2), "Port 2:Finish of cycle :             03-14-1986  10:15:05"},
      {LogCode::kProbedDimension, probe, "Port 8:Probed dimension 12.3456      03-14-1986  10:15:05"},
      {LogCode::kDeviceWontAcceptData, Facts(5), "Port 5:External device won't accept data"},
      {LogCode::kProgramTransmitted, Facts(3), "Port 3:Program 0001 transmitted"},
      {LogCode::kProgramReceived, Facts(6, "0ART"), "Port 6:Program 0ART received"},
      {LogCode::kDirectoryTransmitted, Facts(7), "Port 7:Directory transmitted"},
      {LogCode::kTimeOut, Facts(1), "Port 1:Time out - no files transferred"},
      {LogCode::kFileNotFound, Facts(1), "Port 1:File not found"},
      {LogCode::kNoEorCode, Facts(1), "Port 1:No EOR code received"},
      {LogCode::kSystemError, fatal, "DNC system error # 62 on line 400"},
      {LogCode::kAutomaticRestart, Facts(3), "Automatic re-start at 10:15:05"},
      {LogCode::kSecondFatalError, Facts(3), "Second fatal error within 1 minute - no restart"},
      {LogCode::kLineTooLong, Facts(2), "Port 2:Line without end of block - discarded"},
      {LogCode::kProgramTooLarge, Facts(4, "0020"), "Port 4:Program 0020 too large - not stored"},
      {LogCode::kNoBlocksReceived, Facts(1, "0020"), "Port 1:No blocks received - program 0020 kept"},
      {LogCode::kProgramRefused, Facts(2, "0030"), "Port 2:Disk refused program 0030 - old one kept"},
      {LogCode::kProgramPending, Facts(2, "0030"), "Port 2:Disk busy - program 0030 kept to store later"},
  };
  // The code is printed as a number on a failure, since several rows share the same facts.
  for (const Case& c : cases) EXPECT_EQ(Line(c.code, c.facts), c.line) << static_cast<int>(c.code);
}

TEST(ActivityLog, EntriesWithDateAndTimePadTheTextTo30Characters) {
  const std::string entry = LogEntry(LogCode::kRequestForFile, Facts(3), kDate, kTime);
  // 30 characters of text, 10 of date, 2 spaces and 8 of time make 50. "Request for file 0001" has
  // 21 characters, so 9 spaces fill it up and the date starts at offset 30 whatever the text.
  EXPECT_EQ(entry.size(), 30u + 10u + 2u + 8u);
  EXPECT_EQ(entry.substr(0, 30), "Request for file 0001" + std::string(9, ' '));
  EXPECT_EQ(entry.substr(30), "03-14-1986  10:15:05");
}

TEST(ActivityLog, WhichEntriesShowTheUpdatingLine) {
  // Code 2 is not in the list. Of the listed codes 0, 1, 3 and 7 show no updating line, while date
  // and time stop after 6; code 7 therefore has neither, and the two properties have to be tested
  // apart.
  for (int code : {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}) {
    const bool shows = (code >= 4 && code <= 6) || code >= 8;
    EXPECT_EQ(ShowsUpdating(static_cast<LogCode>(code)), shows) << code;
    EXPECT_EQ(HasDateTime(static_cast<LogCode>(code)), code <= 6) << code;
  }
}

TEST(ActivityLog, FileDestinationAppendsEachLineWithCrLf) {
  test::Rig rig;
  const LogDestination file{LogDestination::Kind::File, "ACTIVITY"};
  // An existing line shows that writing appends and does not replace the file.
  rig.File("ACTIVITY", "earlier\r\n");
  EXPECT_EQ(WriteLogLine(rig.p, file, "Port 1:File not found"), 0);
  EXPECT_EQ(WriteLogLine(rig.p, file, "Automatic re-start at 10:15:05"), 0);
  EXPECT_EQ(rig.Read("ACTIVITY"), "earlier\r\nPort 1:File not found\r\nAutomatic re-start at 10:15:05\r\n");
  EXPECT_TRUE(rig.printer.output.empty());
}

TEST(ActivityLog, FileErrorsAreReturnedAsThePlatformsNumbers) {
  test::Rig rig;
  // WriteLogLine hands back each failure as it is, here an absent drive, a full disk and a missing
  // directory. Sorting them into those the caller must handle and those only shown is left to
  // LogEvent.
  EXPECT_EQ(WriteLogLine(rig.p, {LogDestination::Kind::File, "Q:ACTIVITY"}, "x"), kDiskNotReady);
  rig.dos->InjectWriteFault(kDiskFull);
  EXPECT_EQ(WriteLogLine(rig.p, {LogDestination::Kind::File, "ACTIVITY"}, "x"), kDiskFull);
  EXPECT_EQ(WriteLogLine(rig.p, {LogDestination::Kind::File, "NOSUCH\\ACTIVITY"}, "x"), kPathNotFound);
}

TEST(ActivityLog, PrinterDestinationIgnoresPrinterErrors) {
  test::Rig rig;
  const LogDestination printer{LogDestination::Kind::Printer, {}};
  EXPECT_EQ(WriteLogLine(rig.p, printer, "Port 2:Directory transmitted"), 0);
  EXPECT_EQ(rig.printer.output, "Port 2:Directory transmitted\r\n");
  // A failing printer still gives 0, so a caller cannot tell from the result that the line was
  // lost.
  rig.printer.failWith = kOutOfPaper;
  EXPECT_EQ(WriteLogLine(rig.p, printer, "lost"), 0);
  // A default destination means no log: the call succeeds and writes nothing.
  EXPECT_EQ(WriteLogLine(rig.p, LogDestination{}, "nowhere"), 0);
  // The printer kind must not end up as a disk file with the device's name.
  EXPECT_FALSE(rig.Has("LPT1"));
}

TEST(LogEvent, ShowsTheEntryWritesTheLineAndWaits2000Units) {
  test::Rig rig;
  rig.clock.Set(1986, 3, 14, 10, 15, 5);
  const LogDestination file{LogDestination::Kind::File, "ACTIVITY"};
  // The entry goes one row below the cursor, so row 5 stays blank; a blank row then parts the
  // entry from the updating line on row 8.
  rig.p.screen.Locate(5, 1);
  const int64_t start = rig.clock.Millis();
  EXPECT_EQ(LogEvent(rig.p, file, LogCode::kBeginningOfCycle, Facts(2)), 0);
  EXPECT_EQ(rig.clock.Millis() - start, 2000);
  EXPECT_EQ(rig.Row(5), "");
  EXPECT_EQ(rig.Row(6), "Beginning of cycle :          03-14-1986  10:15:05");
  EXPECT_EQ(rig.Row(7), "");
  EXPECT_EQ(rig.Row(8), "Updating ACTIVITIES file");
  // The file gets the port prefix that the screen entry on row 6 lacks.
  EXPECT_EQ(rig.Read("ACTIVITY"), "Port 2:Beginning of cycle :          03-14-1986  10:15:05\r\n");

  // A request shows no updating line; with no destination nothing is written
  // but the wait is the same.
  rig.p.screen.Locate(12, 1);
  EXPECT_EQ(LogEvent(rig.p, LogDestination{}, LogCode::kRequestForFile, Facts(3)), 0);
  EXPECT_EQ(rig.clock.Millis() - start, 4000);
  // The clock read 10:15:05 at the first event, and its 2000 unit wait moved it to 10:15:07.
  EXPECT_EQ(rig.Row(13), "Request for file 0001         03-14-1986  10:15:07");
  EXPECT_EQ(rig.Row(14), "");
  EXPECT_EQ(rig.p.screen.CursorRow(), 14);
}

TEST(LogEvent, ADiskErrorGoesBackForTheDiskWarningWithoutTheWait) {
  test::Rig rig;
  rig.dos->InjectWriteFault(kDiskFull);
  // The clock must not move: a disk error returns before the wait, so that the caller can put up
  // its warning at once.
  const int64_t start = rig.clock.Millis();
  EXPECT_EQ(LogEvent(rig.p, {LogDestination::Kind::File, "ACTIVITY"}, LogCode::kFileNotFound, Facts(1)), kDiskFull);
  EXPECT_EQ(rig.clock.Millis(), start);
  EXPECT_EQ(LogEvent(rig.p, {LogDestination::Kind::File, "Q:ACTIVITY"}, LogCode::kFileNotFound, Facts(1)),
            kDiskNotReady);
}

// A missing directory is no disk error in the sense of IsDiskError, so LogEvent deals with it
// alone: it shows the number, waits as usual and returns 0. Logging a fatal error thus cannot
// raise another one for the caller.
TEST(LogEvent, AnotherLogFileErrorIsShownAndNeverReturned) {
  test::Rig rig;
  rig.p.screen.Locate(1, 1);
  const LogDestination bad{LogDestination::Kind::File, "NOSUCH\\ACTIVITY"};
  LogFacts fatal;
  fatal.errorNumber = 57;
  fatal.placeNumber = 120;
  EXPECT_EQ(LogEvent(rig.p, bad, LogCode::kSystemError, fatal), 0);
  EXPECT_EQ(rig.Row(2), "DNC system error # 57 on line 120");
  EXPECT_EQ(rig.Row(4), "Updating ACTIVITIES file");
  EXPECT_EQ(rig.Row(5), "ACTIVITIES file cannot be written - error # 76");
  // The full 2000 is expected because the rig's clock starts at 0, which it shows as 08:00:00; the
  // restart line below is therefore stamped 08:00:02.
  EXPECT_EQ(rig.clock.Millis(), 2000);
  // The next entry tries the file again.
  std::filesystem::create_directory(rig.c / "NOSUCH");
  EXPECT_EQ(LogEvent(rig.p, bad, LogCode::kAutomaticRestart, Facts(1)), 0);
  EXPECT_EQ(test::ReadHostFile(rig.c / "NOSUCH" / "ACTIVITY"), "Automatic re-start at 08:00:02\r\n");
}

TEST(LogEvent, PrinterErrorsLoseTheEntrySilently) {
  test::Rig rig;
  rig.printer.failWith = kOutOfPaper;
  rig.p.screen.Locate(1, 1);
  EXPECT_EQ(LogEvent(rig.p, {LogDestination::Kind::Printer, {}}, LogCode::kProgramTransmitted, Facts(4)), 0);
  EXPECT_EQ(rig.Row(2), "Program 0001 transmitted");
  EXPECT_EQ(rig.Row(4), "Updating ACTIVITIES file");
  // Unlike a file error, a printer error leaves no message under the updating line.
  EXPECT_EQ(rig.Row(5), "");
}

TEST(FatalError, DiskErrorsWarn) {
  for (int e : {61, 67, 70, 71, 72}) EXPECT_TRUE(IsDiskError(e)) << e;
  // 76, the number shown above for the missing directory, is among those that give no disk
  // warning.
  for (int e : {0, 24, 25, 27, 52, 53, 57, 62, 64, 68, 75, 76}) EXPECT_FALSE(IsDiskError(e)) << e;
  EXPECT_EQ(DiskWarningText("B:"), "WARNING!  DRIVE B: NOT READY or DISK FULL");
  // An empty drive leaves two spaces in the text, since the name is put in unchecked.
  EXPECT_EQ(DiskWarningText(""), "WARNING!  DRIVE  NOT READY or DISK FULL");
}

TEST(FatalError, TheSameErrorAtTheSamePlaceInTheSameClockMinuteStops) {
  test::Rig rig;
  struct Step {
    int hour, minute, second;
    int error, place;
    FatalOutcome outcome;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  using enum FatalOutcome;
  // What counts is the hour and minute on the clock, not the time elapsed: 10:15:05 and 10:15:50
  // are 45 seconds apart and stop, 10:15:50 and 10:16:05 only 15 and restart. In the last case
  // error 57 replaces the record of 62, so the third step restarts and only the fourth, equal to
  // the third, stops.
  const Case cases[] = {
      {"same minute", {{10, 15, 5, 62, 400, Restart}, {10, 15, 50, 62, 400, Stop}}},
      {"next minute", {{10, 15, 50, 62, 400, Restart}, {10, 16, 5, 62, 400, Restart}}},
      {"other place", {{10, 15, 5, 62, 400, Restart}, {10, 15, 6, 62, 410, Restart}}},
      {"other error", {{10, 15, 5, 62, 400, Restart}, {10, 15, 6, 57, 400, Restart}}},
      {"same minute of another hour", {{10, 15, 5, 62, 400, Restart}, {11, 15, 5, 62, 400, Restart}}},
      {"compared with the last one only",
       {{10, 15, 5, 62, 400, Restart},
        {10, 15, 6, 57, 400, Restart},
        {10, 15, 7, 62, 400, Restart},
        {10, 15, 8, 62, 400, Stop}}},
  };
  for (const Case& c : cases) {
    // A fresh record for each case matches no error, so every first step restarts. The rig is
    // shared, but each step sets its clock anew.
    LastFatalError last;
    for (const Step& s : c.steps) {
      rig.clock.Set(1986, 3, 14, s.hour, s.minute, s.second);
      EXPECT_EQ(NoteFatalError(last, s.error, s.place, rig.clock.Time()), s.outcome)
          << c.name << " at " << rig.clock.Time();
      // The record is brought up to date on a stop as well as on a restart, with "10:15" taken
      // from "10:15:05".
      EXPECT_EQ(last.hourMinute, rig.clock.Time().substr(0, 5));
    }
  }
}

}  // namespace
}  // namespace ncw
