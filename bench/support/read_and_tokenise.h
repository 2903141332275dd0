// The limit of any run over a program file: the file read in pieces of
// 64 KiB, cut into lines, each line's quotes and comments passed over and its
// words read as an address letter and a number by std::from_chars. Nothing is
// checked. The check and plot benchmarks time it beside their own passes.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ncw::bench {

// What a limit pass found: words, and the sum of their numbers so that none
// of the reading can be left out.
struct Tokens {
  int64_t words = 0;
  double sum = 0;
};

inline Tokens ReadAndTokenise(const std::filesystem::path& path) {
  Tokens t;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return t;
  std::vector<char> buffer(1 << 16);
  std::string carry;  // a line cut by the end of a piece
  auto line = [&t](std::string_view text) {
    bool comment = false;
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (comment) {
        comment = c != ')';
      } else if (c == '(') {
        comment = true;
      } else if (c >= 'A' && c <= 'Z') {
        double v = 0;
        const auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + text.size(), v);
        if (ec == std::errc()) {
          t.sum += v;
          i = static_cast<size_t>(end - text.data()) - 1;
        }
        ++t.words;
      }
    }
  };
  for (;;) {
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), f);
    if (got == 0) break;
    std::string_view piece(buffer.data(), got);
    for (size_t end; (end = piece.find('\n')) != std::string_view::npos; piece.remove_prefix(end + 1)) {
      if (carry.empty()) {
        line(piece.substr(0, end));
      } else {
        carry.append(piece.substr(0, end));
        line(carry);
        carry.clear();
      }
    }
    carry.append(piece);
  }
  line(carry);
  std::fclose(f);
  return t;
}

}  // namespace ncw::bench
