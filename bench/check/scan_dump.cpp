// Everything the block scan, the rules and the program source make of a
// large random set of blocks and files, written out line by line, so that
// two builds can be compared (bench/check/scan_diff.sh): every block's
// verdict, words, codes, values and marks and the state the run carries on,
// in both run modes on a mill and a lathe; every file's blocks and lines as
// each reader cuts them. The same seed gives the same blocks and files.
// Usage: scan_dump [blocks] [files] [seed]
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "checker/checker.h"
#include "platform/dos.h"
#include "platform/errors.h"
#include "store/program_source.h"
#include "store/program_store.h"

namespace {

using namespace ncw;

MachineData Machine(bool mill) {
  MachineData m;
  m.machineType = mill ? "1" : "2";
  m.toolOffsets = mill ? "40" : "9";
  m.toolCount = mill ? "20" : "40";
  m.toolChangeTime = "6";
  m.tCodeMeaning = mill ? "" : "2";
  m.illegalAddresses = "BQ";
  m.negativeAddresses = mill ? "XYZIJKR" : "XZUWIKR";
  m.decimalAddresses = mill ? "XYZIJKRF" : "XZUWIKRF";
  m.noPointMeaning = "1";
  m.incrementInch = "2";
  m.incrementMetric = "2";
  m.gCodeGroups[0] = "0428";
  m.gCodeGroups[1] = mill ? "00010203" : "000102033233";
  m.gCodeGroups[2] = mill ? "171819" : "9697";
  m.gCodeGroups[3] = "9091";
  m.gCodeGroups[5] = "9495";
  m.gCodeGroups[6] = mill ? "2021" : "2071";
  m.gCodeGroups[9] = "80818283";
  if (!mill) m.gCodeGroups[7] = "1.-1";  // codes of more than digits, which some lists hold
  m.powerUpMotion = "1";
  m.powerUpDistance = "1";
  m.powerUpUnits = mill ? "1" : "3";
  m.mCodes = "000103040506080930";
  return m;
}

// A block of NC characters, with now and then a comment, a skip stretch, a
// tab, a stray character or a control character as the editor stores it.
std::string RandomBlock(std::mt19937& rng) {
  static constexpr std::string_view kChars =
      "GGGXXYYZZIJKRFFMMSTTDHNEULWPQB/:0123456789012345678901234567890123456789....----   ()[]{}$&@";
  static constexpr char kStored[] = {
      static_cast<char>(220), static_cast<char>(218), static_cast<char>(209), 20, 18, 9, 26, '"'};
  std::uniform_int_distribution<size_t> length(0, 40), pick(0, kChars.size() - 1), stored(0, sizeof kStored - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  std::string b;
  for (size_t n = length(rng); b.size() < n;) b += percent(rng) < 3 ? kStored[stored(rng)] : kChars[pick(rng)];
  return b;
}

void Put(std::string_view label, std::string_view text) {
  std::fwrite(label.data(), 1, label.size(), stdout);
  std::fputc('[', stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputs("] ", stdout);
}

void DumpBlock(const CheckContext& ctx, BlockVerdict verdict, const BlockWords& words, const FaultMarks& marks) {
  std::printf("v%d ", static_cast<int>(verdict));
  for (std::string_view w : words.words) Put("w", w);
  for (std::string_view g : words.gCodes) Put("g", g);
  for (size_t slot = 1; slot < words.values.size(); ++slot) Put("", std::string_view(words.values[slot]));
  Put("a", std::string_view(words.addressesUsed));
  std::printf("c%d m", words.motionCancel ? 1 : 0);
  for (int slot = 1; slot <= kFaultSlots; ++slot) std::putchar(marks.slot[static_cast<size_t>(slot)] ? '1' : '0');
  Put(" i", marks.invalidGCode);
  Put("M", marks.mData);
  Put("T", marks.tData);
  for (const std::string& g : ctx.modal.groups) Put("", g);
  std::printf("s%.17g l%d t%ld o%ld k%d tc%.17g ", ctx.modal.spindle, ctx.modal.latheCycle ? 1 : 0, ctx.modal.tool,
              ctx.modal.offset, ctx.skipStretch ? 1 : 0, ctx.toolChangeSeconds);
  Put("f", ctx.feed);
  std::putchar('\n');
}

void DumpBlocks(long count, std::mt19937& rng) {
  for (const bool mill : {true, false}) {
    const MachineData machine = Machine(mill);
    for (const RunMode mode : {RunMode::Check, RunMode::Plot}) {
      CheckContext ctx;
      ctx.machine = &machine;
      ctx.machineFileName = "DUMP";
      ctx.mode = mode;
      PowerUp(ctx);
      BlockWords words;
      FaultMarks marks;
      for (long i = 0; i < count / 4; ++i) {
        const std::string block = RandomBlock(rng);
        const BlockVerdict verdict = TestBlock(ctx, block, words, marks);
        DumpBlock(ctx, verdict, words, marks);
      }
    }
  }
}

// A file of lines of every ending, byte 26 inside and at the start of lines,
// quoted and empty lines, and now and then a line near the longest there may be.
std::string RandomFile(std::mt19937& rng) {
  static constexpr std::string_view kEnds[] = {"\r\n", "\r", "\n", "\n\r", "\r\r\n"};
  std::uniform_int_distribution<int> lines(0, 400), percent(0, 99);
  std::uniform_int_distribution<size_t> end(0, std::size(kEnds) - 1);
  std::string f;
  for (int n = lines(rng); n > 0; --n) {
    const int kind = percent(rng);
    if (kind < 2) {
      f += std::string(kMaxProgramLine - 1 + static_cast<size_t>(percent(rng) % 3), 'L');
    } else if (kind < 4) {
      f += '\x1a';
    } else if (kind < 14) {
      // an empty line
    } else {
      const std::string block = RandomBlock(rng);
      f += kind < 60 ? "\"" + block + "\"" : block;
    }
    if (percent(rng) < 97) f += kEnds[end(rng)];
  }
  return f;
}

void DumpFiles(long count, std::mt19937& rng) {
  char dirTemplate[] = "/tmp/ncw-scan-dump-XXXXXX";
  if (!mkdtemp(dirTemplate)) std::exit(1);
  const std::filesystem::path dir = dirTemplate;
  Dos dos({{'C', dir}}, 'C');
  const ProgramStore store{&dos, ""};
  for (long i = 0; i < count; ++i) {
    const std::string file = RandomFile(rng);
    std::ofstream(dir / "PROG0001", std::ios::binary) << file;
    std::printf("file %ld\n", i);
    for (const HeaderUse header : {HeaderUse::Given, HeaderUse::Dropped}) {
      ProgramSource source;
      if (source.OpenProgram(store, "0001", header) != kOk) std::exit(1);
      SourceBlock b;
      while (source.Next(b)) {
        std::printf("%d ", b.number);
        Put("", b.text);
        std::putchar('\n');
      }
      std::printf("too long %d error %d\n", source.TooLong() ? 1 : 0, static_cast<int>(source.Error()));
    }
    for (const std::string& line : SplitLines(file)) {
      Put("", line);
      std::putchar('\n');
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  const long blocks = argc > 1 ? std::atol(argv[1]) : 900'000;
  const long files = argc > 2 ? std::atol(argv[2]) : 2'000;
  std::mt19937 rng(argc > 3 ? static_cast<unsigned>(std::atol(argv[3])) : 1U);
  DumpBlocks(blocks, rng);
  DumpFiles(files, rng);
  return 0;
}
