// What a store and an erase cost on a data directory of many programs: the
// milliseconds of each, and what each asks of the disk (the listings of the
// data directory, those of any directory and the names they read, the
// flushes, the reads of CONTENTS), as
// the file calls count them (platform/disk_counts.h). Run by
// bench/store_scale.sh on the local disk and on a GlusterFS volume:
//
//   store_scale DIR PROGRAMS [ROUNDS]
//
// makes a data directory of PROGRAMS programs in DIR and times ROUNDS each of
// a store over a stored program (its version kept), a store of a new number
// and an erase, spread over the directory, and for comparison a bare listing
// of the directory; the directory is removed at the end.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/disk_counts.h"
#include "platform/dos.h"
#include "platform/shared_disk.h"
#include "store/program_store.h"
#include "store/transaction.h"

namespace {

namespace fs = std::filesystem;

// Program numbers of four characters for up to 36^4 programs.
std::string NumberOf(long i) {
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string n(4, '0');
  for (int pos = 3; pos >= 0; --pos, i /= 36) n[static_cast<size_t>(pos)] = kDigits[i % 36];
  return n;
}

std::vector<std::string> Blocks(long round) {
  std::vector<std::string> blocks;
  for (int i = 1; i <= 60; ++i)
    blocks.push_back("N" + std::to_string(i * 10) + " G01 X" + std::to_string(round) + " F20.");
  return blocks;
}

// The programs are written straight to the host directory: only the timed
// part goes through the store.
bool Populate(const fs::path& dir, long programs) {
  const std::vector<std::string> blocks = Blocks(0);
  std::string contents;
  for (long i = 0; i < programs; ++i) {
    const std::string number = NumberOf(i);
    contents += ncw::FormatDirRecord({number, "PART " + number, ncw::CharacterCount(blocks)});
    std::ofstream file(dir / ncw::ProgramFileName(number), std::ios::binary);
    file << ncw::FormatProgram(ncw::HeaderBlock(number, "PART " + number), blocks);
    if (!file) return false;
  }
  std::ofstream file(dir / "CONTENTS", std::ios::binary);
  file << contents;
  return static_cast<bool>(file);
}

struct Figures {
  std::vector<double> ms;
  ncw::DiskCounts counts;
};

// Runs op(round) for each round, timing each and counting what they ask of the disk.
bool Measure(ncw::Dos& dos, long rounds, const std::function<ncw::Status(long)>& op, Figures& out) {
  dos.CountInto(&out.counts);
  for (long r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    const ncw::Status err = op(r);
    out.ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (err) {
      std::fprintf(stderr, "round %ld failed with %d\n", r, static_cast<int>(err));
      dos.CountInto(nullptr);
      return false;
    }
  }
  dos.CountInto(nullptr);
  return true;
}

void Print(long programs, const char* what, const std::string& dataDir, Figures& f) {
  std::sort(f.ms.begin(), f.ms.end());
  const double n = static_cast<double>(f.ms.size());
  double sum = 0;
  for (double ms : f.ms) sum += ms;
  auto per = [&](long count) { return static_cast<double>(count) / n; };
  std::printf("%8ld  %-9s  %8.2f  %8.2f  %8.1f  %8.1f  %10.0f  %6.1f  %8.1f\n", programs, what, f.ms[f.ms.size() / 2],
              sum / n, per(f.counts.ListingsOf(dataDir)), per(f.counts.listings), per(f.counts.namesListed),
              per(f.counts.fsyncs), per(f.counts.ReadsOf("CONTENTS")));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: store_scale DIR PROGRAMS [ROUNDS]\n");
    return 2;
  }
  const long programs = std::atol(argv[2]);
  const long rounds = argc > 3 ? std::atol(argv[3]) : 20;
  if (programs < rounds || rounds < 1) {
    std::fprintf(stderr, "store_scale: at least one round, and as many programs as rounds\n");
    return 2;
  }
  const fs::path dir = fs::path(argv[1]) / ("ncw-scale-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  int rc = 0;
  if (!Populate(dir, programs)) {
    std::fprintf(stderr, "store_scale: cannot write the programs in %s\n", dir.c_str());
    rc = 1;
  } else {
    ncw::Dos dos({{'C', dir}}, 'C');
    const ncw::ProgramStore store{&dos, "", {"bench"}};
    const long step = programs / rounds;
    const std::vector<std::string> blocks = Blocks(1);
    const long count = ncw::CharacterCount(blocks);
    auto put = [&](const std::string& number) {
      return ncw::StoreProgramFile(store, number, "REV B", count, ncw::HeaderBlock(number, "REV B"), blocks);
    };
    // The new numbers lie past the stored ones; the erases take them away again.
    auto storeOver = [&](long r) { return put(NumberOf(r * step)); };
    auto storeNew = [&](long r) { return put(NumberOf(programs + r)); };
    auto erase = [&](long r) { return ncw::EraseProgramFiles(store, NumberOf(programs + r)); };
    auto list = [&](long) {
      std::vector<std::string> names;
      return ncw::SharedDisk(dos).ListHidden("", ".", names);
    };
    Figures f[4];
    if (Measure(dos, rounds, storeOver, f[0]) && Measure(dos, rounds, storeNew, f[1]) &&
        Measure(dos, rounds, erase, f[2]) && Measure(dos, rounds, list, f[3])) {
      const std::string name = dir.filename().string();
      Print(programs, "store", name, f[0]);
      Print(programs, "store new", name, f[1]);
      Print(programs, "erase", name, f[2]);
      Print(programs, "list dir", name, f[3]);
    } else {
      rc = 1;
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return rc;
}
