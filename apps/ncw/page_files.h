// The shop page's files (apps/ncw/page/), built into the program so that an
// installed ncw serve needs no files of its own.
#pragma once

#include <string_view>
#include <vector>

namespace ncw::cli {

struct PageFile {
  const char* path;  // as served: "/", "/page.css", ...
  const char* type;  // its Content-Type
  std::string_view body;
};

// Made at build time from apps/ncw/page/ (apps/ncw/page/embed.cmake).
const std::vector<PageFile>& PageFiles();

}  // namespace ncw::cli
