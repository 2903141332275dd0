// Any bytes at all in CONTENTS or a program file are read without a fault: a
// record cut short is read as far as it goes, and counts no program can have
// are held within range.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/text.h"
#include "store/browser.h"
#include "store/program_store.h"
#include "support/rig.h"

namespace ncw {
namespace {

using test::Rig;

TEST(HostileContents, ARecordCutShortIsReadAsFarAsItGoes) {
  struct Case {
    const char* what;
    std::string bytes;
    DirRecord record;
  } cases[] = {
      {"a lone quote", "\"", {"", "", 0}},
      {"number without its closing quote", "\"0012", {"0012", "", 0}},
      {"name without its closing quote", "\"0012\",\"FLANGE", {"0012", "FLANGE", 0}},
      {"quote then CR LF", "\"\r\n", {"", "", 0}},
      {"a quote after the count", "\"0012\",\"A\",5\"", {"0012", "A", 5}},
  };
  for (const auto& c : cases) {
    std::vector<DirRecord> records;
    ASSERT_NO_THROW(records = ParseDirectory(c.bytes)) << c.what;
    ASSERT_EQ(records.size(), 1u) << c.what;
    EXPECT_EQ(records[0], c.record) << c.what;
  }
}

TEST(HostileContents, CountsBeyondAnyProgramAreHeldInRange) {
  struct Case {
    const char* text;
    long count;
  } cases[] = {
      {"1187", 1187},
      {"1e39", kMaxCount},
      {"1E400", kMaxCount},
      {"-5", 0},
      {"-1e39", 0},
      {"99999999999999999999", kMaxCount},
      {"NaN", 0},
      {"", 0},
      {"999999999", kMaxCount},
      {"3.4028235E+38", kMaxCount},
  };
  for (const auto& c : cases) {
    const std::vector<DirRecord> records = ParseDirectory(std::string("\"0001\",\"A\",") + c.text + "\r\n");
    ASSERT_EQ(records.size(), 1u) << c.text;
    EXPECT_EQ(records[0].count, c.count) << c.text;
  }
}

// Random bytes, weighted towards the characters the readers look at.
TEST(HostileContents, RandomBytesReadWithoutFault) {
  std::mt19937 rng(7);
  const std::string alphabet = "\"\",,\r\n 0123456789eE.-+\x1a\xea";
  for (int round = 0; round < 3000; ++round) {
    std::string bytes(rng() % 40, '\0');
    for (char& c : bytes) c = rng() % 3 ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng());
    std::vector<DirRecord> records;
    ASSERT_NO_THROW(records = ParseDirectory(bytes)) << testing::PrintToString(bytes);
    for (const auto& r : records) {
      EXPECT_GE(r.count, 0);
      EXPECT_LE(r.count, kMaxCount);
      ASSERT_NO_THROW(DirectoryLine(r));
    }
    ASSERT_NO_THROW(ParseProgram(bytes)) << testing::PrintToString(bytes);
  }
}

// The browser shows a one-byte CONTENTS of a lone quote as one empty record,
// and its totals of huge counts stay the sum of the held counts.
TEST(HostileContents, TheBrowserListsWhatItCanRead) {
  struct Case {
    const char* what;
    std::string contents;
    long programs;
    double spaceUsed;
  } cases[] = {
      {"a lone quote", "\"", 1, 0},
      {"huge counts", "\"0001\",\"A\",1e39\r\n\"0002\",\"B\",1e39\r\n\"0003\",\"C\",-7\r\n", 3,
       2.0 * static_cast<double>(kMaxCount)},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.File("CONTENTS", c.contents);
    ProgramStore store{rig.dos.get(), ""};
    rig.keys.Check([&] {
      EXPECT_EQ(rig.Row(19).substr(11), NumItem(static_cast<double>(c.programs)) +
                                            " PROGRAMS -- DISK SPACE USED : " + NumItem(c.spaceUsed) + " CHARACTERS")
          << c.what;
    });
    rig.keys.Press(Key::Char(keys::kEsc));
    BrowserOptions options;
    options.mode = BrowserMode::Check;
    EXPECT_EQ(rig.Run([&](Platform& p) { BrowseDirectory(p, store, options); }), Rig::End::Returned) << c.what;
  }
}

}  // namespace
}  // namespace ncw
