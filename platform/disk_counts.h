// What the file calls of a Dos asked of the disk, counted for the benchmarks
// and for the tests that hold a store or an erase to its reads: the listings
// of a directory, the flushes to the disk and the whole-file reads.
#pragma once

#include <map>
#include <string>

namespace ncw {

struct DiskCounts {
  long listings = 0;                       // directories read through, each from its first name to its last
  long namesListed = 0;                    // the names those listings read
  long fsyncs = 0;                         // flushes of a file or a directory
  long filesRead = 0;                      // whole files read
  std::map<std::string, long> listingsOf;  // the listings by the directory's own name
  std::map<std::string, long> readsOf;     // the reads by the file's name in its directory

  long ListingsOf(const std::string& dirName) const { return Of(listingsOf, dirName); }
  long ReadsOf(const std::string& name) const { return Of(readsOf, name); }

 private:
  static long Of(const std::map<std::string, long>& counts, const std::string& name) {
    const auto it = counts.find(name);
    return it == counts.end() ? 0 : it->second;
  }
};

}  // namespace ncw
