// Peak memory of reading a very long program file block by block: writes a
// generated program file of N blocks (default 10 000 000) to a scratch
// directory, streams it through the program source, and reports the peak
// resident set size of the process before and after (getrusage).
// Usage: stream_rss [blocks] [stream|whole]
//   stream  reads through ProgramSource (printing, punching, the check run)
//   whole   reads the file at once with ReadProgram (the editor's load), for comparison
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dos.h"
#include "platform/errors.h"
#include "rss_files.h"
#include "store/program_source.h"
#include "store/program_store.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const long blocks = argc > 1 ? std::atol(argv[1]) : 10'000'000;
  const std::string mode = argc > 2 ? argv[2] : "stream";
  char scratch[] = "/tmp/ncw-stream-XXXXXX";
  if (!mkdtemp(scratch)) return 1;
  const fs::path dir = scratch;
  if (!bench::WriteProgramFile(dir / "PROG0001", ": 0001 (STREAM)", blocks,
                               [](long i) { return "N" + std::to_string(i * 10) + " G01 X1.2345 Y-2.5 F20."; }))
    return 1;
  const auto fileBytes = fs::file_size(dir / "PROG0001");

  ncw::Dos dos({{'C', dir}}, 'C');
  ncw::ProgramStore store{&dos, ""};
  const long before = bench::PeakRssKb();
  const auto start = std::chrono::steady_clock::now();
  long read = 0, chars = 0;
  if (mode == "whole") {
    auto program = ncw::ReadProgram(store, "0001");
    if (program) {
      read = static_cast<long>(program->blocks.size());
      chars = ncw::CharacterCount(program->blocks);
    }
  } else {
    ncw::ProgramSource source;
    if (source.OpenProgram(store, "0001", ncw::HeaderUse::Dropped) == ncw::kOk) {
      ncw::SourceBlock b;
      while (source.Next(b)) {
        ++read;
        chars += static_cast<long>(b.text.size()) + 1;
      }
    }
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long after = bench::PeakRssKb();
  fs::remove_all(dir);

  std::printf("%s: %ld blocks (%ld characters) from a file of %.1f MB in %.2f s\n", mode.c_str(), read, chars,
              static_cast<double>(fileBytes) / 1e6, secs);
  std::printf("peak RSS: %ld kB before reading, %ld kB after\n", before, after);
  return read == blocks ? 0 : 1;
}
