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

struct Shop {
  Shop() {
    Dos dos({{'C', dir.path()}}, 'C');
    const ProgramStore store{&dos, "", {"torval", 2, ChangeKind::Received, nullptr}};
    auto put = [&](const std::string& name, const std::vector<std::string>& blocks) {
      ASSERT_EQ(StoreProgramFile(store, "0003", name, CharacterCount(blocks), HeaderBlock("0003", name), blocks), kOk);
    };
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

TEST(NcwCommands, ShowGivesTheVersionByteForByte) {
  Shop shop;
  const std::string first = FormatProgram(": 0003 (FACE MILL)", {"N10 G01 F100", "N20 M30"});
  EXPECT_EQ(shop.Run({"show", "3@1"}).out, first);
  EXPECT_EQ(shop.Run({"show", "0003"}).out, test::ReadHostFile(shop.dir / "PROG0003"));
  const json j = json::parse(shop.Run({"show", "--json", "3@1"}).out);
  EXPECT_EQ(j["text"], first);
  EXPECT_EQ(j["version"], 1);
}

TEST(NcwCommands, DiffInTheUnifiedFormAndAsJson) {
  Shop shop;
  const Outcome d = shop.Run({"diff", "3"});
  ASSERT_EQ(d.exitStatus, kExitOk) << d.err;
  const std::string hunk = "@@ -1,3 +1,3 @@\n : 0003 (FACE MILL)\n-N10 G01 F100\n+N10 G01 F200\n N20 M30\n";
  EXPECT_TRUE(d.out.starts_with("--- 0003@1\t")) << d.out;
  EXPECT_TRUE(d.out.ends_with("\n+++ 0003\t(as it stands)\n" + hunk)) << d.out;
  const json j = json::parse(shop.Run({"diff", "--json", "3", "1"}).out);
  EXPECT_EQ(j["from"], 1);
  EXPECT_EQ(j["to"], nullptr);
  ASSERT_EQ(j["hunks"].size(), 1U);
  EXPECT_EQ(j["hunks"][0]["lines"][1]["mark"], "-");
  EXPECT_EQ(j["hunks"][0]["lines"][2]["text"], "N10 G01 F200");
  // The same two texts compared with themselves: nothing to show.
  EXPECT_EQ(shop.Run({"diff", "3", "1", "1"}).out, "");
}

}  // namespace
}  // namespace ncw::cli
