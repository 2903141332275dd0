// ncw's subcommands in the process: the text and the JSON forms of the same
// answers, and the exact unified form of a comparison.
#include "apps/ncw/ncw.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "platform/host.h"
#include "store/transaction.h"
#include "support/rig.h"

namespace ncw::cli {
namespace {

using nlohmann::json;

// A data directory in which program 0003 has been stored twice: the F100 text is kept as version 1
// and the F200 text is the program as it stands. The tests below rely on these two texts and their
// order.
struct Shop {
  Shop() {
    Dos dos({{'C', dir.path()}}, 'C');
    // The name, port and kind of change given here are recorded with the version that a store
    // keeps; the history test reads them back.
    const ProgramStore store{&dos, "", {"torval", 2, ChangeKind::Received, nullptr}};
    // A lambda, because ASSERT_EQ leaves its function with a plain return, which GoogleTest does
    // not allow in a constructor. A failure ends that one put only.
    auto put = [&](const std::string& name, const std::vector<std::string>& blocks) {
      ASSERT_EQ(StoreProgramFile(store, "0003", name, CharacterCount(blocks), HeaderBlock("0003", name), blocks), kOk);
    };
    // Nothing is replaced by the first store, so it keeps no version; the second one keeps the
    // first text.
    put("FACE MILL", {"N10 G01 F100", "N20 M30"});
    put("FACE MILL", {"N10 G01 F200", "N20 M30"});
  }
  Outcome Run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-C", dir.path().string()});
    return RunNcw(args, OpenDataDirectory);
  }
  test::TempDir dir;
};

TEST(NcwCommands, HistoryShowsTheSameVersionsAsTextAndAsJson) {
  Shop shop;
  const Outcome text = shop.Run({"history", "3"});
  ASSERT_EQ(text.exitStatus, kExitOk) << text.err;
  // The characters are counted per block with one more for each: 13 + 8 = 21. The bytes are those
  // of the file, where every line has two quotes and CR LF around its text: 22 for the header, 16
  // and 11 for the blocks, 49 in all.
  EXPECT_NE(text.out.find("0003 as it stands: FACE MILL, 21 characters, 49 bytes\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("torval      2  received  FACE MILL"), std::string::npos) << text.out;
  const Outcome asJson = shop.Run({"history", "--json", "3"});
  ASSERT_EQ(asJson.exitStatus, kExitOk) << asJson.err;
  const json j = json::parse(asJson.out);
  EXPECT_EQ(j["number"], "0003");
  EXPECT_EQ(j["current"]["record"]["count"], 21);
  ASSERT_EQ(j["versions"].size(), 1U);
  const json& v = j["versions"][0];
  EXPECT_EQ(v["version"], 1);
  EXPECT_EQ(v["program"], "torval");
  EXPECT_EQ(v["port"], 2);
  EXPECT_EQ(v["change"], "received");
  EXPECT_EQ(v["record"]["name"], "FACE MILL");
  EXPECT_EQ(v["bytes"], 49);
}

// "3@1" names version 1 of program 0003, and a number alone names the program as it stands. Short
// and padded numbers mean the same program.
TEST(NcwCommands, ShowGivesTheVersionByteForByte) {
  Shop shop;
  const std::string first = FormatProgram(": 0003 (FACE MILL)", {"N10 G01 F100", "N20 M30"});
  EXPECT_EQ(shop.Run({"show", "3@1"}).out, first);
  EXPECT_EQ(shop.Run({"show", "0003"}).out, test::ReadHostFile(shop.dir / "PROG0003"));
  const json j = json::parse(shop.Run({"show", "--json", "3@1"}).out);
  EXPECT_EQ(j["text"], first);
  EXPECT_EQ(j["version"], 1);
}

// With no version given, the comparison runs from the latest kept version to the program as it
// stands. The rest of the first header line after its tab is not pinned down, so the text is
// checked from its two ends.
TEST(NcwCommands, DiffInTheUnifiedFormAndAsJson) {
  Shop shop;
  const Outcome d = shop.Run({"diff", "3"});
  ASSERT_EQ(d.exitStatus, kExitOk) << d.err;
  const std::string hunk = "@@ -1,3 +1,3 @@\n : 0003 (FACE MILL)\n-N10 G01 F100\n+N10 G01 F200\n N20 M30\n";
  EXPECT_TRUE(d.out.starts_with("--- 0003@1\t")) << d.out;
  EXPECT_TRUE(d.out.ends_with("\n+++ 0003\t(as it stands)\n" + hunk)) << d.out;
  const json j = json::parse(shop.Run({"diff", "--json", "3", "1"}).out);
  EXPECT_EQ(j["from"], 1);
  // Null stands for the program as it stands, which has no version number.
  EXPECT_EQ(j["to"], nullptr);
  ASSERT_EQ(j["hunks"].size(), 1U);
  EXPECT_EQ(j["hunks"][0]["lines"][1]["mark"], "-");
  EXPECT_EQ(j["hunks"][0]["lines"][2]["text"], "N10 G01 F200");
  // The same two texts compared with themselves: nothing to show.
  EXPECT_EQ(shop.Run({"diff", "3", "1", "1"}).out, "");
}

// --follow on the test's own clock: each look after a pause reads what came
// in meanwhile; the broken line it met makes the exit status 3, told on the
// error stream as it came.
TEST(NcwCommands, FollowPrintsWhatComesInBetweenItsPauses) {
  test::TempDir dir;
  test::WriteHostFile(dir / "ACTIVITY", "[MILL-A] Port 1:Request for file 0012         01-03-2027  08:00:00\r\n");
  std::string out, err;
  int pauses = 0;
  Services s;
  s.localNow = [] { return 0; };
  s.write = [&](std::string_view bytes) {
    out += bytes;
    return true;
  };
  s.writeErr = [&](std::string_view bytes) { err += bytes; };
  // Stands in for sleeping. The first call appends one good line and one with a binary byte; the
  // third returns false, which ends the following. The second look after a pause therefore finds
  // nothing new and must not print the old lines again.
  s.pause = [&](int64_t ms) {
    EXPECT_GT(ms, 0) << "it sleeps between looks";
    if (pauses == 0)
      test::WriteHostFile(dir / "ACTIVITY", test::ReadHostFile(dir / "ACTIVITY") +
                                                "[MILL-A] Port 1:Program 0012 transmitted\r\n\x02\r\n");
    return ++pauses < 3;
  };
  const Outcome o = RunNcw({"-C", dir.path().string(), "log", "--json", "-f"}, OpenDataDirectory, s);
  EXPECT_EQ(o.exitStatus, kExitBroken);
  EXPECT_EQ(pauses, 3);
  std::vector<json> lines;
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find('\n', at);
    lines.push_back(json::parse(out.substr(at, end - at)));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 2U) << out;
  EXPECT_EQ(lines[0]["text"], "Request for file 0012");
  EXPECT_EQ(lines[1]["text"], "Program 0012 transmitted");
  // The second line has no time of its own and takes that of the line before it, which time_own =
  // false tells. The log writes the month first: 01-03-2027 is the third of January.
  EXPECT_EQ(lines[1]["time"], "2027-01-03T08:00:00");
  EXPECT_EQ(lines[1]["time_own"], false);
  EXPECT_EQ(lines[1]["line"], 2);
  // The broken line is the third of the file, counted from 1. It goes to the error stream alone,
  // so the output remains pure JSON.
  EXPECT_EQ(err, "ncw: ACTIVITY:3: binary bytes in the line\n");
}

// The record is written once at time 1000 and read at two moments. At 1030 it is 30 s old, within
// its stale.after of 90; at 1200 it is 200 s old and both ports show as stale.
TEST(NcwCommands, StatusShowsEachPortAndAStaleHostAsStale) {
  test::TempDir dir;
  const std::string record =
      "format=torval-status 1\nhost=MILL-A\npid=1\nstarted=1000\ntime=1000\nsequence=3\nstale.after=90\n"
      "mode=scanning\nports=2\nport.1.state=sending\nport.1.program=0012\nport.1.unit=bytes\nport.1.done=1536\n"
      "port.1.total=4096\nport.1.event=Program 0011 transmitted\nport.1.event.time=940\n"
      "port.2.state=receiving\nport.2.program=0030\nport.2.unit=bytes\nport.2.done=200\nport.2.total=0\n";
  test::WriteHostFile(dir / ".torval-MILL-A.status", record);
  Services s;
  for (const int64_t now : {1030, 1200}) {
    s.epochNow = [now] { return now; };
    const Outcome o = RunNcw({"-C", dir.path().string(), "status"}, OpenDataDirectory, s);
    ASSERT_EQ(o.exitStatus, kExitOk) << o.err;
    const bool stale = now == 1200;
    // The last column is the age of the event at 940: 90 s when read at 1030, and 260 s, shown as
    // 4m, when read at 1200.
    EXPECT_NE(o.out.find(std::string("MILL-A           1  ") + (stale ? "stale    " : "sending  ") +
                         "  0012      1536/4096 bytes       Program 0011 transmitted            " +
                         (stale ? "4m" : "90s") + "\n"),
              std::string::npos)
        << o.out;
    // A total of 0 means that the length is not known, and shows as "?".
    EXPECT_NE(o.out.find(std::string("MILL-A           2  ") + (stale ? "stale    " : "receiving") +
                         "  0030      200/? bytes"),
              std::string::npos)
        << o.out;
    const json j = json::parse(RunNcw({"-C", dir.path().string(), "status", "--json"}, OpenDataDirectory, s).out);
    EXPECT_EQ(j["hosts"][0]["liveness"], stale ? "stale" : "live");
    EXPECT_EQ(j["hosts"][0]["ports"][0]["event_age"], now - 940);
  }
}

TEST(NcwCommands, ProgramsListsEveryNumberWithARecordAFileOrVersions) {
  Shop shop;
  const std::string file = "\": 0044\"\r\n\"N10 X1\"\r\n";
  test::WriteHostFile(shop.dir / "PROG0044", file);  // a file without a record
  const Outcome json = shop.Run({"programs", "--json"});
  ASSERT_EQ(json.exitStatus, kExitOk) << json.err;
  // The type is spelled out because the local variable json hides the alias of the same name.
  const nlohmann::json j = nlohmann::json::parse(json.out);
  ASSERT_EQ(j["programs"].size(), 2u) << json.out;
  EXPECT_EQ(j["programs"][0]["number"], "0003");
  EXPECT_EQ(j["programs"][0]["record"]["name"], "FACE MILL");
  EXPECT_EQ(j["programs"][0]["versions"], 1);
  EXPECT_EQ(j["programs"][0]["bytes"], test::ReadHostFile(shop.dir / "PROG0003").size());
  EXPECT_EQ(j["programs"][1]["number"], "0044");
  EXPECT_TRUE(j["programs"][1]["record"].is_null());
  EXPECT_EQ(j["programs"][1]["bytes"], file.size());
  const Outcome text = shop.Run({"programs"});
  EXPECT_NE(text.out.find("0044    (no record)"), std::string::npos) << text.out;
}

}  // namespace
}  // namespace ncw::cli
