// portsim's command line.
#include <gtest/gtest.h>

#include "apps/portsim/options.h"

namespace ncw::portsim {
namespace {

// The number before the colon is the index into machines, so "3:m3.txt" is read back from
// machines[3]. Options for several machines are mixed to show that none spills over to another.
TEST(Options, EveryOptionLandsOnItsMachine) {
  std::string error;
  const auto o =
      ParseOptions({"--link", "/tmp/com", "--machine", "3:m3.txt", "--code", "3:3", "--xoff", "5:after=200,for=1500",
                    "--out", "outs", "--interactive", "--drip", "4:buffer=256,high=192,low=64,rate=4,stop=40:20000"},
                   error);
  // Stops here on a refusal, since all the lines below dereference the result.
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->link, "/tmp/com");
  EXPECT_EQ(o->machines[3].script, "m3.txt");
  EXPECT_EQ(o->machines[3].code, kHostEia);
  EXPECT_EQ(o->machines[5].xoff.afterBytes, 200);
  EXPECT_EQ(o->machines[5].xoff.forMs, 1500);
  // Machine 1 is named by no option and shows the default code; its drip buffer of 0 below is a
  // default too.
  EXPECT_EQ(o->machines[1].code, kHostEvenParity);
  const DripRule drip = o->machines[4].drip;
  // One comparison covers the six fields and prints them together on a failure. stop=40:20000
  // splits into stopEvery 40 and stopMs 20000.
  EXPECT_EQ((std::vector<int64_t>{drip.bufferBytes, drip.highBytes, drip.lowBytes, drip.blocksPerSecond, drip.stopEvery,
                                  drip.stopMs}),
            (std::vector<int64_t>{256, 192, 64, 4, 40, 20000}));
  EXPECT_EQ(o->machines[1].drip.bufferBytes, 0);
  EXPECT_EQ(o->outDir, "outs");
  EXPECT_TRUE(o->interactive);
}

TEST(Options, BadValuesAreRefused) {
  // Values just outside a range, such as code 4 or -1, stand beside broken relations: a drip rule
  // needs high within buffer, low within high, and a rate, and its stop needs both numbers. An
  // XOFF rule needs after above 0, then for, in that order. --link and --device exclude each
  // other.
  const std::vector<std::vector<std::string>> bad = {{"--machine", "9:x"},
                                                     {"--machine", "3"},
                                                     {"--code", "2:4"},
                                                     {"--code", "2:-1"},
                                                     {"--xoff", "2:after=0,for=5"},
                                                     {"--xoff", "2:for=5,after=3"},
                                                     {"--xoff", "2:after=3"},
                                                     {"--drip", "2:buffer=100,high=200,low=10,rate=4"},
                                                     {"--drip", "2:buffer=100,high=50,low=60,rate=4"},
                                                     {"--drip", "2:buffer=100,high=50,low=10"},
                                                     {"--drip", "2:buffer=100,high=50,low=10,rate=4,stop=9"},
                                                     {"--baud", "fast"},
                                                     {"--link"},
                                                     {"--link", "a", "--device", "b"},
                                                     {"--bogus"}};
  for (const auto& args : bad) {
    std::string error;
    // Some rows are a lone option, so args[1] is read only where it exists.
    EXPECT_FALSE(ParseOptions(args, error)) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace ncw::portsim
