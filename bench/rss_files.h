// For the benchmarks that run in a process of their own: the peak resident
// set size, and a generated program file written piece by piece, so that
// making it holds no more than a piece.
#pragma once

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace bench {

inline long PeakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The header line, then block(i) for i = 1..blocks, each in double quotes.
inline bool WriteProgramFile(const std::filesystem::path& path, const std::string& header, long blocks,
                             const std::function<std::string(long)>& block) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::string piece = "\"" + header + "\"\r\n";
  for (long i = 1; i <= blocks; ++i) {
    piece += "\"" + block(i) + "\"\r\n";
    if (piece.size() > (1u << 16) || i == blocks) {
      if (std::fwrite(piece.data(), 1, piece.size(), f) != piece.size()) {
        std::fclose(f);
        return false;
      }
      piece.clear();
    }
  }
  return std::fclose(f) == 0;
}

}  // namespace bench
