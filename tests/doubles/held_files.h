// The locks a living writer holds on its hidden files (platform/writer_lock.h),
// taken by the test for a writer that stands for another program: files made
// by the test under a writer's name, held until the record goes.
#pragma once

#include <filesystem>
#include <vector>

namespace ncw::test {

class HeldFiles {
 public:
  HeldFiles() = default;
  HeldFiles(const HeldFiles&) = delete;
  HeldFiles& operator=(const HeldFiles&) = delete;
  ~HeldFiles();

  // Every file in dir whose name ends with "." + writer (or is exactly a
  // hidden name with that ending); true when each was locked.
  bool HoldWriter(const std::filesystem::path& dir, const std::string& writer);
  bool Hold(const std::filesystem::path& file);

 private:
  std::vector<int> fds_;
};

}  // namespace ncw::test
