// Reading the activity logs: a table of lines (entries of every kind, a
// shared log's, and broken ones), two hosts' logs (a shared one and a host's
// own) merged by time and filtered, a long log read from its end, and what
// comes in afterwards.
#include "shop/activity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "support/rig.h"

namespace ncw::shop {
namespace {

using test::TempDir;

// ParseTypedTime needs now only for ages, so 0 serves here; value() throws on a literal that does
// not parse, which ends the test.
LocalSeconds At(const char* iso) { return ParseTypedTime(iso, 0).value(); }

LogFilter With(const std::function<void(LogFilter&)>& set) {
  LogFilter f;
  set(f);
  return f;
}

TEST(ShopLog, EachLineIsAnEntryOrToldAsBroken) {
  struct Case {
    // A std::string and not a const char*, because one row holds a zero byte: its length of 27 is
    // 25 characters of text and the two binary bytes.
    std::string line;
    const char* host;
    int port;
    const char* text;
    const char* program;
    const char* time;  // the entry's time ("" none), own or taken from the line before
    bool own;
    const char* broken;  // the start of why it is no entry
  };
  // Undated events take 13:00:00, the time handed in below. An undated request is broken all the
  // same, and so is one whose month is 13: for a request, no date is borrowed from the line
  // before.
  const Case cases[] = {
      {"Port 1:Request for file 0012         12-22-2026  13:49:07", "", 1, "Request for file 0012", "0012",
       "2026-12-22T13:49:07", true, ""},
      {"Port 1:Program 0012 transmitted", "", 1, "Program 0012 transmitted", "0012", "2026-12-22T13:00:00", false, ""},
      {"Controller line lost          01-03-2027  08:00:05", "", 0, "Controller line lost", "", "2027-01-03T08:00:05",
       true, ""},
      {"DNC system error # 62 on line 400", "", 0, "DNC system error # 62 on line 400", "", "2026-12-22T13:00:00",
       false, ""},
      {"[MILL-A] Port 3:External device won't accept data (program 0012, 1536 of 4096 bytes sent)", "MILL-A", 3,
       "External device won't accept data (program 0012, 1536 of 4096 bytes sent)", "0012", "2026-12-22T13:00:00",
       false, ""},
      {"[LATHE-2] Port 8:Request to store 0030         12-31-2026  23:59:59", "LATHE-2", 8, "Request to store 0030",
       "0030", "2026-12-31T23:59:59", true, ""},
      {"Port 2:Disk refused program 0030 - old one kept", "", 2, "Disk refused program 0030 - old one kept", "0030",
       "2026-12-22T13:00:00", false, ""},
      {"Port 1:Request for fi", "", 0, "", "", "", false, "cut off"},
      {"[MILL-A", "", 0, "", "", "", false, "cut off"},
      {"Port 1:Request for file 0012", "", 0, "", "", "", false, "no date"},
      {"Port 1:Request for file 0012         13-45-2026  13:49:07", "", 0, "", "", "", false, "no date"},
      {std::string("Port 1:Program 0012 trans\x00\xff", 27), "", 0, "", "", "", false, "binary bytes"},
      {"lunch break", "", 0, "", "", "", false, "no date, and no event"},
  };
  for (const Case& c : cases) {
    // Set anew for each row, since ParseLogLine writes an entry's own time into it; a shared one
    // would let the dated rows shift the times expected of the undated ones.
    std::optional<LocalSeconds> last = At("2026-12-22T13:00:00");
    const ParsedLine p = ParseLogLine(c.line, last);
    if (*c.broken) {
      EXPECT_FALSE(p.entry) << c.line;
      EXPECT_TRUE(p.broken.starts_with(c.broken)) << c.line << ": " << p.broken;
      continue;
    }
    ASSERT_TRUE(p.entry) << c.line << ": " << p.broken;
    EXPECT_EQ(p.entry->host, c.host) << c.line;
    EXPECT_EQ(p.entry->port, c.port) << c.line;
    EXPECT_EQ(p.entry->text, c.text) << c.line;
    EXPECT_EQ(p.entry->program, c.program) << c.line;
    ASSERT_TRUE(p.entry->time) << c.line;
    EXPECT_EQ(IsoLocalTime(*p.entry->time), c.time) << c.line;
    EXPECT_EQ(p.entry->timeOwn, c.own) << c.line;
    EXPECT_EQ(*last, *p.entry->time) << "an entry's own time becomes the next one's: " << c.line;
  }
}

TEST(ShopLog, TypedTimesAndAges) {
  const LocalSeconds now = At("2027-01-03T09:00:00");
  struct Case {
    const char* typed;
    const char* time;  // "" none
  };
  // Ages are taken off now, across the year's end too: 3d before 3 January 09:00 is 31 December
  // 09:00. Missing seconds count as 00 and a bare date as midnight, but an hour without minutes is
  // refused.
  const Case cases[] = {
      {"2026-12-22T13:49:07", "2026-12-22T13:49:07"},
      {"2026-12-22 13:49", "2026-12-22T13:49:00"},
      {"2026-12-22", "2026-12-22T00:00:00"},
      {"90s", "2027-01-03T08:58:30"},
      {"15m", "2027-01-03T08:45:00"},
      {"2h", "2027-01-03T07:00:00"},
      {"3d", "2026-12-31T09:00:00"},
      {"2024-02-29T12:00:00", "2024-02-29T12:00:00"},
      {"yesterday", ""},
      {"2026-13-01", ""},
      {"2026-12-22T13", ""},
      {"5w", ""},
  };
  for (const Case& c : cases) {
    const std::optional<LocalSeconds> t = ParseTypedTime(c.typed, now);
    EXPECT_EQ(t ? IsoLocalTime(*t) : std::string(), c.time) << c.typed;
  }
}

// The directory is declared before dos, which opens it. Members are destroyed in reverse order, so
// dos goes while the directory still exists.
struct Disk {
  TempDir dir;
  std::unique_ptr<Dos> dos = OpenDataDirectory(dir.path().string()).value;
  void Write(const std::string& name, const std::string& lines) { test::WriteHostFile(dir / name, lines); }
  // Binary mode keeps the line ends as given, and the temporary stream closes at the end of the
  // statement, so the bytes are in the file before the next read.
  void Append(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::app | std::ios::binary) << bytes;
  }
  // A source with nothing read yet. It only borrows dos, so the Disk must outlive it. Reading
  // moves a source on, which is why the tests take a new one for each independent reading.
  LogSource Source(const std::string& name) { return {dos.get(), name, name, 0, std::nullopt, 0, true, ""}; }
};

std::vector<std::string> Texts(const LogRead& r) {
  std::vector<std::string> out;
  for (const LogEntry& e : r.entries) out.push_back((e.host.empty() ? "" : e.host + " ") + e.text);
  return out;
}

TEST(ShopLog, TwoHostsLogsMergeByTimeAndFilter) {
  Disk d;
  d.Write("MILLA.LOG",
          "[MILL-A] Port 1:Request for file 0012         01-03-2027  08:00:00\r\n"
          "[MILL-A] Port 1:Program 0012 transmitted\r\n"
          "[MILL-A] Port 2:Request to store 0030         01-03-2027  08:02:00\r\n"
          "[MILL-A] Port 2:Program 0030 received\r\n");
  d.Write("MILLB.LOG",
          "Port 1:Request for directory         01-03-2027  08:01:00\r\n"
          "Port 1:Directory transmitted\r\n"
          "Port 3:Request for file 0012         01-03-2027  08:03:00\r\n");
  struct Case {
    const char* what;
    LogFilter filter;
    std::vector<std::string> texts;
  };
  // An undated line merges at the time of the line before it: Directory transmitted counts as
  // 08:01:00 and falls between MILL-A's pairs of 08:00:00 and 08:02:00. Host names match whatever
  // their case. The bound last counts over the merged list, so last 2 gives two entries and not
  // two from each log.
  const Case cases[] = {
      {"all",
       {},
       {"MILL-A Request for file 0012", "MILL-A Program 0012 transmitted", "MILL-B Request for directory",
        "MILL-B Directory transmitted", "MILL-A Request to store 0030", "MILL-A Program 0030 received",
        "MILL-B Request for file 0012"}},
      {"port 1",
       With([](LogFilter& f) { f.ports = {1}; }),
       {"MILL-A Request for file 0012", "MILL-A Program 0012 transmitted", "MILL-B Request for directory",
        "MILL-B Directory transmitted"}},
      {"program 0012",
       With([](LogFilter& f) { f.programs = {"0012"}; }),
       {"MILL-A Request for file 0012", "MILL-A Program 0012 transmitted", "MILL-B Request for file 0012"}},
      {"host mill-b",
       With([](LogFilter& f) { f.hosts = {"mill-b"}; }),
       {"MILL-B Request for directory", "MILL-B Directory transmitted", "MILL-B Request for file 0012"}},
      {"range",
       With([](LogFilter& f) {
         // The range takes in since but not until: the entry at 08:01:00 is in, the one at
         // 08:03:00 is out.
         f.since = At("2027-01-03T08:01:00");
         f.until = At("2027-01-03T08:03:00");
       }),
       {"MILL-B Request for directory", "MILL-B Directory transmitted", "MILL-A Request to store 0030",
        "MILL-A Program 0030 received"}},
      {"last 2",
       With([](LogFilter& f) { f.last = 2; }),
       {"MILL-A Program 0030 received", "MILL-B Request for file 0012"}},
  };
  for (const Case& c : cases) {
    std::vector<LogSource> sources{d.Source("MILLA.LOG"), d.Source("MILLB.LOG")};
    sources[1].host = "MILL-B";  // its own log: its lines name no host
    const LogRead r = ReadLogs(sources, c.filter);
    EXPECT_EQ(Texts(r), c.texts) << c.what;
    EXPECT_TRUE(r.broken.empty()) << c.what;
  }
}

// Many lines of one minute after another, a broken one at the start.
std::string LongLog(int lines) {
  std::string log = "Port 1:Request for fi\r\n";
  char buf[96];
  for (int i = 0; i < lines; ++i) {
    // One line a minute: i = 19999 gives day 1 + 13 = 14, hour 333 % 24 = 21 and minute 19, the
    // time expected of the last entry below. Beyond 44640 lines the day would pass 31.
    std::snprintf(buf, sizeof buf, "Port 1:Request for file %04d         01-%02d-2027  %02d:%02d:00\r\n", i % 10000,
                  1 + i / 1440, i / 60 % 24, i % 60);
    log += buf;
  }
  return log;
}

TEST(ShopLog, TheLastEntriesOfALongLogAreReadFromItsEnd) {
  Disk d;
  d.Write("ACTIVITY", LongLog(20000));  // about 1.3 MB, 13 days 20 hours
  std::vector<LogSource> sources{d.Source("ACTIVITY")};
  const LogRead last = ReadLogs(sources, With([](LogFilter& f) { f.last = 3; }));
  EXPECT_EQ(Texts(last),
            (std::vector<std::string>{"Request for file 9997", "Request for file 9998", "Request for file 9999"}));
  EXPECT_TRUE(last.broken.empty()) << "the broken first line lies before what was read";
  ASSERT_EQ(last.entries.size(), 3u);
  EXPECT_EQ(last.entries[0].line, 0u) << "read from the end: no line numbers";
  EXPECT_EQ(IsoLocalTime(*last.entries[2].time), "2027-01-14T21:19:00");

  std::vector<LogSource> again{d.Source("ACTIVITY")};
  const LogRead recent = ReadLogs(again, With([](LogFilter& f) { f.since = At("2027-01-14T21:17:00"); }));
  EXPECT_EQ(Texts(recent).size(), 3u);
  EXPECT_TRUE(recent.broken.empty());

  std::vector<LogSource> whole{d.Source("ACTIVITY")};
  const LogRead all = ReadLogs(whole, {});
  EXPECT_EQ(all.entries.size(), 20000u);
  ASSERT_EQ(all.broken.size(), 1u);
  EXPECT_EQ(all.broken[0].line, 1u);
  EXPECT_EQ(all.entries.back().line, 20001u);
}

// A log of many megabytes is read from its end in pieces: whatever the
// filter, the entries are those a reading from the start finds, an undated
// entry at the start of a piece with the time of the entry before it in the
// piece before.
TEST(ShopLog, ALogOfManyPiecesReadFromItsEndGivesWhatAReadingFromItsStartGives) {
  std::string log;
  char buf[128];
  for (int i = 0; i < 160000; ++i) {  // about 15 MB
    // Each step is one second and writes a dated line and an undated one, so a piece may begin
    // with a line whose time lies in the piece before. The pair takes 110 bytes, which fits buf.
    std::snprintf(buf, sizeof buf,
                  "[MILL-%d] Port %d:Request for file %04d         01-%02d-2027  %02d:%02d:%02d\r\n"
                  "[MILL-%d] Port %d:Program %04d transmitted\r\n",
                  i % 3, 1 + i % 8, i % 10000, 1 + i / 86400, i / 3600 % 24, i / 60 % 60, i % 60, i % 3, 1 + i % 8,
                  i % 10000);
    log += buf;
  }
  log += "[MILL-9] Port 4:Program 0001 transmitted\r\n";  // the last one's time is the entry's before
  Disk d;
  d.Write("ACTIVITY", log);
  // The filters end the backward reading at different depths. Program 0042 comes at i = 42, 10042
  // and so on, each on port 3, so last = 3 takes both lines of i = 150042 and the second of
  // 140042. The text found nowhere cannot fill its 10, so the search has to go back to the log's
  // start.
  const std::vector<LogFilter> filters = {
      With([](LogFilter& f) { f.last = 50000; }),
      With([](LogFilter& f) {
        f.text = "TRANSMITTED";
        f.last = 30000;
      }),
      With([](LogFilter& f) {
        f.hosts = {"MILL-2"};
        f.since = At("2027-01-02T10:00:00");
      }),
      With([](LogFilter& f) {
        f.programs = {"0042"};
        f.ports = {3};
        f.last = 3;
      }),
      With([](LogFilter& f) {
        f.text = "found nowhere";
        f.last = 10;
      }),
  };
  for (size_t i = 0; i < filters.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<LogSource> forward{d.Source("ACTIVITY")}, fromEnd{d.Source("ACTIVITY")};
    LogFilter all = filters[i];
    // Without last and since, nothing lets the reading begin near the end. Passes then applies
    // since again, and the erase below applies last.
    all.last = 0;
    all.since.reset();
    LogRead expected = ReadLogs(forward, all);  // from the start: since and last applied here
    std::erase_if(expected.entries, [&](const LogEntry& e) { return !Passes(e, filters[i]); });
    // A last of 0 means no bound. The size is checked first, because with fewer matches than last
    // the end of the erased range would lie before begin().
    if (filters[i].last && expected.entries.size() > filters[i].last)
      expected.entries.erase(expected.entries.begin(), expected.entries.end() - static_cast<long>(filters[i].last));
    const LogRead got = ReadLogs(fromEnd, filters[i]);
    ASSERT_EQ(got.entries.size(), expected.entries.size());
    for (size_t k = 0; k < got.entries.size(); ++k) {
      const LogEntry &g = got.entries[k], &e = expected.entries[k];
      // The offset tells apart entries that read alike: program numbers repeat after 10000 steps,
      // so equal texts alone would not show that the same line was found.
      ASSERT_EQ(g.offset, e.offset) << k;
      ASSERT_EQ(g.text, e.text) << k;
      ASSERT_EQ(g.time, e.time) << k << " " << g.text;
      ASSERT_EQ(g.host, e.host) << k;
    }
    EXPECT_TRUE(got.broken.empty());
    EXPECT_EQ(fromEnd[0].readTo, log.size()) << "what --follow reads on from";
  }
}

TEST(ShopLog, NewEntriesComeAfterTheFirstReadAndARotatedLogFromItsStart) {
  Disk d;
  d.Write("ACTIVITY", "Port 1:Request for file 0012         01-03-2027  08:00:00\r\n");
  // This one vector goes through the calls below, as it carries the position, the line count and
  // the last time from one reading to the next.
  std::vector<LogSource> sources{d.Source("ACTIVITY")};
  EXPECT_EQ(ReadLogs(sources, {}, true).entries.size(), 1u);
  EXPECT_TRUE(ReadNewEntries(sources, {}).entries.empty());

  d.Append("ACTIVITY", "Port 1:Program 0012 trans");  // being written
  EXPECT_TRUE(ReadNewEntries(sources, {}).entries.empty());
  // A second look at the same half line: the first must not have used it up, or its rest would
  // later come without its beginning.
  EXPECT_TRUE(ReadNewEntries(sources, {}).broken.empty()) << "an unfinished line is no broken one yet";
  d.Append("ACTIVITY", "mitted\r\n");
  const LogRead more = ReadNewEntries(sources, {});
  EXPECT_EQ(Texts(more), std::vector<std::string>{"Program 0012 transmitted"});
  ASSERT_EQ(more.entries.size(), 1u);
  EXPECT_EQ(more.entries[0].line, 2u);
  EXPECT_EQ(IsoLocalTime(*more.entries[0].time), "2027-01-03T08:00:00") << "the time of the line before";

  // The position kept in sources now lies past the end of the file, so the reading has to start
  // over to find this line.
  d.Write("ACTIVITY", "Controller line lost          01-03-2027  09:00:00\r\n");  // rotated: a new, shorter log
  EXPECT_EQ(Texts(ReadNewEntries(sources, {})), std::vector<std::string>{"Controller line lost"});
}

TEST(ShopLog, TheDataDirectorysLogIsTheOneDncdataNames) {
  Disk d;
  EXPECT_EQ(DataDirectoryLog(*d.dos), "ACTIVITY") << "without DNCDATA";
  // The third line names the log. A device such as LPT1, or an empty name, gives no log at all and
  // does not fall back to ACTIVITY.
  d.Write("DNCDATA", "COM1:9600\r\nP\r\nSHOP.LOG\r\n9600\r\n");
  EXPECT_EQ(DataDirectoryLog(*d.dos), "SHOP.LOG");
  d.Write("DNCDATA", "COM1:9600\r\nP\r\nLPT1\r\n");
  EXPECT_FALSE(DataDirectoryLog(*d.dos));
  d.Write("DNCDATA", "COM1:9600\r\nP\r\n\r\n");
  EXPECT_FALSE(DataDirectoryLog(*d.dos));
}

}  // namespace
}  // namespace ncw::shop
