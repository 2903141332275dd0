// Time and peak memory of opening a very long program in the editor: writes a
// generated program file of N blocks (default 1 000 000) to a scratch
// directory, loads it as choice 1 of the menu does (which stops reading at the
// editor's capacity and says "PROGRAM TOO LARGE"), and reports the time and
// the peak resident set size of the process before and after (getrusage).
// Usage: editor_load_rss [blocks]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "doubles/virtual_clock.h"
#include "editor/edit_buffer.h"
#include "platform/dos.h"
#include "rss_files.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const long blocks = argc > 1 ? std::atol(argv[1]) : 1'000'000;
  char scratch[] = "/tmp/ncw-editor-load-XXXXXX";
  if (!mkdtemp(scratch)) return 1;
  const fs::path dir = scratch;
  if (!bench::WriteProgramFile(dir / "PROG0001", ": 0001 (LONG)", blocks,
                               [](long i) { return "G1 X" + std::to_string(i % 10); }))
    return 1;
  const auto fileBytes = fs::file_size(dir / "PROG0001");

  ncw::Dos dos({{'C', dir}}, 'C');
  ncw::VirtualClock clock;
  ncw::Platform p;
  p.clock = &clock;
  p.dos = &dos;
  ncw::EditSession s;
  s.programNumber = "0001";
  ncw::EditorConfig c;
  c.store = ncw::ProgramStore{&dos, ""};
  const long before = bench::PeakRssKb();
  const auto start = std::chrono::steady_clock::now();
  const bool loaded = ncw::LoadIntoEditor(p, s, c);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long after = bench::PeakRssKb();
  const bool tooLarge = p.screen.Utf8Row(10).find("PROGRAM TOO LARGE") != std::string::npos;
  fs::remove_all(dir);

  std::printf("editor load of a %ld-block file (%.1f MB): %s in %.2f ms\n", blocks,
              static_cast<double>(fileBytes) / 1e6,
              loaded     ? "loaded"
              : tooLarge ? "PROGRAM TOO LARGE"
                         : "failed",
              secs * 1000);
  std::printf("peak RSS: %ld kB before loading, %ld kB after\n", before, after);
  return loaded || tooLarge ? 0 : 1;
}
