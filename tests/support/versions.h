// The versions a session test's store kept of a program (store/versions.h),
// and a check of the newest.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/versions.h"

namespace ncw::test {

inline std::vector<Version> KeptVersions(Dos* dos, std::string_view number, std::string_view prefix = "") {
  VersionList list;
  EXPECT_EQ(ListVersions(ProgramStore{dos, std::string(prefix)}, number, list), kOk);
  EXPECT_TRUE(list.damaged.empty());
  return list.versions;
}

// The newest version of the number: made by `program` in a change of `kind`,
// holding the record and the program file as they were.
inline void ExpectKept(Dos* dos, std::string_view number, std::string_view program, ChangeKind kind,
                       const std::optional<DirRecord>& record, const std::optional<std::string>& file) {
  const std::vector<Version> versions = KeptVersions(dos, number);
  ASSERT_FALSE(versions.empty()) << number;
  const Version& v = versions.front();
  EXPECT_EQ(v.program, program) << number;
  EXPECT_EQ(ChangeKindName(v.kind), ChangeKindName(kind)) << number;
  EXPECT_EQ(v.record, record) << number;
  EXPECT_EQ(v.file, file) << number;
}

}  // namespace ncw::test
