// A version file's form: written and read back, and what is not a whole
// version file (cut short, a field missing or wrong, bytes past its file).
#include "store/versions.h"

#include <gtest/gtest.h>

#include <string>

namespace ncw {
namespace {

// Holds a file of exactly 33 bytes, CR and LF counted, the size the case "file 33" below looks
// for. Whoever changes this text has to change that number too.
Version Sample() {
  Version v;
  v.time = "2027-01-03 08:12:26";
  v.host = "SHOP-PC";
  v.program = "torval";
  v.port = 1;
  v.kind = ChangeKind::Received;
  v.record = DirRecord{"0003", "FACE MILL", 8};
  v.file = "\": 0003 (FACE MILL)\"\r\n\"N10 G00\"\r\n";
  return v;
}

TEST(VersionFile, ReadsBackWhatWasWritten) {
  for (const bool withFile : {true, false}) {
    Version v = Sample();
    if (!withFile) {
      v.file.reset();
      v.kind = ChangeKind::Erased;
    }
    const std::optional<Version> back = ParseVersion(FormatVersion(v));
    // ASSERT ends the test here, as the lines below dereference `back`.
    ASSERT_TRUE(back) << withFile;
    EXPECT_EQ(back->time, v.time);
    EXPECT_EQ(back->host, v.host);
    EXPECT_EQ(back->program, v.program);
    EXPECT_EQ(back->port, v.port);
    EXPECT_EQ(back->kind, v.kind);
    EXPECT_EQ(back->record, v.record);
    EXPECT_EQ(back->file, v.file);
  }
  // Reading back would still pass if writer and reader changed together, so the first lines are
  // pinned as literal text.
  EXPECT_TRUE(FormatVersion(Sample()).starts_with("NCW-VERSION 1\r\ntime 2027-01-03 08:12:26\r\nhost SHOP-PC\r\n"));
}

TEST(VersionFile, WhatIsNotAWholeVersionIsRefused) {
  const std::string good = FormatVersion(Sample());
  // Text that `good` lacks makes find return npos, and erase or replace then throws
  // std::out_of_range, so a case gone stale cannot pass unnoticed.
  auto without = [&](const std::string& line) {
    std::string s = good;
    s.erase(s.find(line), line.size());
    return s;
  };
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // Each case spoils one thing in `good`. Cutting 3 bytes, for example, leaves 30 of the file's
  // bytes under a header that still says 33.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"another first line", replaced("NCW-VERSION 1", "NCW-VERSION 2")},
      {"cut inside the file", good.substr(0, good.size() - 3)},
      {"bytes past the file", good + "X"},
      {"no time", without("time 2027-01-03 08:12:26\r\n")},
      {"no record line", without("record \"0003\",\"FACE MILL\",8\r\n")},
      {"an unknown change", replaced("change received", "change lost")},
      {"a port that is no number", replaced("port 1", "port one")},
      {"a size that is no number", replaced("file 33", "file many")},
      {"cut in the header", good.substr(0, good.find("record"))},
  };
  for (const auto& c : cases) EXPECT_FALSE(ParseVersion(c.bytes)) << c.what;
}

}  // namespace
}  // namespace ncw
