/*
 * Checks how program files and the CONTENTS directory are read, written and guarded. The parsing
 * tests work on strings alone: ParseProgram and LineCutter must turn bytes into blocks by one set
 * of line rules. The store tests go through a ProgramStore on a temporary drive and compare the
 * exact bytes left on disk, then read them back. Programs and directory records are written by
 * separate calls here, so a test that needs both makes both calls.
 */
#include "store/program_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "platform/errors.h"
#include "support/rig.h"

namespace ncw {
namespace {

using Blocks = std::vector<std::string>;

// A quoted first line starting with a colon is the header and does not appear among the blocks;
// empty lines before it are skipped. Quotes are stripped from block lines, but a plain line after
// a header is accepted too. In the last case the 0x1A at the start of a line ends the program, so
// junk is not read.
TEST(ReadingRules, LinesBecomeBlocks) {
  struct Case {
    const char* name;
    std::string file;
    Blocks blocks;
    bool header;
  } cases[] = {
      {"quoted", "\": 0012 (FLANGE)\"\r\n\"N10 G90\"\r\n\"\"\r\n\"N20 M30\"\r\n", {"N10 G90", "", "N20 M30"}, true},
      {"written elsewhere", "N10 G90\r\nN20 M30\r\n", {"N10 G90", "N20 M30"}, false},
      {"unquoted O number is a block", "O0012\r\nN10 G90\r\n", {"O0012", "N10 G90"}, false},
      {"leading empty lines", "\r\n\r\n\": 0001\"\r\nG00\r\n", {"G00"}, true},
      {"single quote is empty", "\": 0001\"\r\n\"\r\nX1\r\n", {"", "X1"}, true},
      {"header only", "\": 0001 (NONE)\"\r\n", {}, true},
      {"plain lines ended by CR", "G00\rG01\r", {"G00", "G01"}, false},
      {"end-of-file byte", "\": 1\"\r\n\"A\"\r\n\x1a\"junk\"\r\n", {"A"}, true},
  };
  for (const auto& c : cases) {
    ProgramText t = ParseProgram(c.file);
    EXPECT_EQ(t.blocks, c.blocks) << c.name;
    EXPECT_EQ(t.hadHeader, c.header) << c.name;
  }
}

// Whatever pieces the bytes arrive in, the cutter gives the lines the whole
// text gives: a line within a piece is handed out as a view of it, one cut
// by a piece's edge from the cutter's own copy, and each stays whole until
// the next call.
TEST(LineCutter, PiecesOfEverySizeGiveTheSameLines) {
  // CR LF, lone CR and lone LF each end one line, so the quotes followed by CR CR LF give the
  // quoted line and then an empty one. A 0x1A inside a line is data, while one at the start of a
  // line stops the text. The literals are broken after \x1a because a following B or A would be
  // taken as another hex digit.
  const std::string text =
      "\"N10 X1.\"\r\nN20\rN30\n\nA\x1a"
      "B\r\n\r\n\"\"\r\r\nLAST LINE\r\n\x1a"
      "AFTER";
  const Blocks whole = SplitLines(text);
  ASSERT_EQ(whole, (Blocks{"\"N10 X1.\"", "N20", "N30", "",
                           "A\x1a"
                           "B",
                           "", "\"\"", "", "LAST LINE"}));
  // At size 1 each CR and its LF arrive in different pieces and must still count as one line end.
  for (size_t size = 1; size <= text.size(); ++size) {
    LineCutter cutter;
    Blocks lines;
    std::string_view line;
    for (size_t from = 0; from < text.size() && !cutter.Stopped(); from += size) {
      // Each piece in a buffer of its own that is overwritten once used up.
      std::string piece = text.substr(from, size);
      // The view is copied into lines before the next Cut, which may invalidate it.
      for (size_t pos = 0; cutter.Cut(piece, pos, line);) lines.emplace_back(line);
      piece.assign(piece.size(), '#');
    }
    // End gives a last line that has no line end. The text has stopped at its 0x1A by now, so
    // AFTER must not come out here.
    if (cutter.End(line)) lines.emplace_back(line);
    EXPECT_EQ(lines, whole) << "pieces of " << size;
  }
}

TEST(ProgramFile, IsWrittenInQuotedLines) {
  test::Rig rig;
  ProgramStore store{rig.dos.get(), ""};
  ASSERT_EQ(WriteProgram(store, "0012", HeaderBlock("0012", "FLANGE OP 10"), {"N10 G90 G00 X1.5 Y2.0", "", "N20 M30"}),
            kOk);
  EXPECT_EQ(rig.Read("PROG0012"), "\": 0012 (FLANGE OP 10)\"\r\n\"N10 G90 G00 X1.5 Y2.0\"\r\n\"\"\r\n\"N20 M30\"\r\n");
  EXPECT_EQ(HeaderBlock("0012", ""), ": 0012");
  auto back = ReadProgram(store, "0012");
  ASSERT_TRUE(back.has_value());
  // Each block counts its characters plus one: 21 + 1, 0 + 1 and 7 + 1, which makes 31.
  EXPECT_EQ(CharacterCount(back->blocks), 22 + 1 + 8);
  EXPECT_TRUE(ProgramExists(store, "0012"));
  EXPECT_FALSE(ProgramExists(store, "0013"));
  EXPECT_FALSE(ReadProgram(store, "0013").has_value());
}

// The plain form reads back block for block by either reader, whatever the
// blocks begin with or hold; the count of what is read is the count written.
TEST(ProgramFile, ThePlainFormReadsBackBlockForBlock) {
  const std::vector<Blocks> programs = {
      {"N10 G00", "N20 M30"},
      {"\"N10 G00 X1 Y1\"", "N20"},
      {"N10", "\"", "\"A",
       "B\x1a"
       "C",
       "D\x1a",
       "\x1a"
       "E"},
      {"\x1a"
       "F",
       "G"},
      // An empty block 1 is no empty line to skip.
      {""},
      {"", "", "N30"},
  };
  for (const Blocks& blocks : programs) {
    const std::string file = FormatPlainProgram("0012", blocks);
    for (const bool skipLeadingEmpty : {true, false}) {
      const ProgramText text = ParseProgram(file, skipLeadingEmpty);
      const std::string& first = blocks.front();
      EXPECT_EQ(text.blocks, blocks) << first;
      EXPECT_EQ(CharacterCount(text.blocks), CharacterCount(blocks));
      // The plain form gets a header just when block 1 is empty or starts with a quote or 0x1A.
      // Without one, a reader could skip that block, take it for a header or end the file at it.
      EXPECT_EQ(text.hadHeader, first.empty() || first.front() == '"' || first.front() == '\x1a') << first;
    }
  }
  EXPECT_EQ(FormatPlainProgram("0012", {"N10 G00", "N20 M30"}), "N10 G00\rN20 M30\r");
  // The first CR ends the header line, the second ends the empty block.
  EXPECT_EQ(FormatPlainProgram("0012", {""}), "\": 0012\"\r\r");
}

// A reader with a limit stops at it: the blocks up to it, and no further.
TEST(ProgramFile, ReadingStopsAtTheLimit) {
  test::TempDir dir;
  Dos dos({{'C', dir.path()}}, 'C');
  const ProgramStore store{&dos, ""};
  std::vector<std::string> blocks(5000, "N10 G01 X1");
  ASSERT_EQ(WriteProgram(store, "0012", ": 0012", blocks), 0);
  // Each block here costs 10 characters plus one, so a limit of 55 characters allows 5 blocks of
  // 11. Reaching a limit exactly counts as stopped, even when nothing is left to read: 5000 of
  // 5000 blocks stops, a limit of 5001 does not.
  struct Case {
    ReadLimit limit;
    size_t read;
    bool stopped;
  } cases[] = {
      {{}, 5000, false}, {{100}, 100, true}, {{SIZE_MAX, 55}, 5, true}, {{5000}, 5000, true}, {{5001}, 5000, false}};
  for (const Case& c : cases) {
    const std::optional<ProgramText> text = ReadProgram(store, "0012", true, c.limit);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->blocks.size(), c.read) << c.limit.blocks << " " << c.limit.characters;
    EXPECT_EQ(text->stopped, c.stopped) << c.limit.blocks << " " << c.limit.characters;
    EXPECT_EQ(text->header, ": 0012");
  }
}

TEST(ProgramFile, NumbersThatCouldNameAnotherFileAreRefused) {
  test::Rig rig;
  // With B present, the refusal of B:XY cannot come from a missing drive.
  rig.AddDrive('B');
  ProgramStore store{rig.dos.get(), ""};
  // All but the last are four characters long, so it is a character in them that refuses them. The
  // last is refused for being short: numbers must be padded first.
  for (std::string number : {"..\\A", "B:XY", "A/BC", "AB.C", "A*BC", "12"}) {
    EXPECT_FALSE(ValidProgramNumber(number)) << number;
    EXPECT_EQ(WriteProgram(store, number, ": X", {"G00"}), kBadFileName) << number;
    EXPECT_EQ(UpdateDirectory(store, number, "X", 4), kBadFileName) << number;
    EXPECT_FALSE(ReadProgram(store, number).has_value()) << number;
  }
  EXPECT_TRUE(ValidProgramNumber("0ABC"));
  // A refused update must not have created the directory file either.
  EXPECT_FALSE(rig.Has("CONTENTS"));
  EXPECT_EQ(PadNumber("7"), "0007");
}

TEST(Directory, UpdateKeepsOneRecordInItsPlace) {
  test::Rig rig;
  rig.File("CONTENTS", "\"0001\",\"FIRST\",10\r\n\"0012\",\"FLANGE OP 10\",1187\r\n\"0003\",\"\",5\r\n");
  ProgramStore store{rig.dos.get(), ""};
  ASSERT_EQ(UpdateDirectory(store, "0012", "FLANGE REV B", 1200), kOk);
  // A number not yet listed is added at the end, while 0012 above keeps its second place.
  ASSERT_EQ(UpdateDirectory(store, PadNumber("7"), "NEW", 4), kOk);
  EXPECT_EQ(rig.Read("CONTENTS"),
            "\"0001\",\"FIRST\",10\r\n\"0012\",\"FLANGE REV B\",1200\r\n\"0003\",\"\",5\r\n\"0007\",\"NEW\",4\r\n");
  std::vector<DirRecord> recs;
  ASSERT_EQ(ReadDirectory(store, recs), kOk);
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[1], (DirRecord{"0012", "FLANGE REV B", 1200}));
  // The name starts at column 8, after the padded number.
  EXPECT_EQ(DirectoryLine(recs[1]).substr(8, 12), "FLANGE REV B");
  EXPECT_EQ(DirectoryLine(recs[1]), "0012    FLANGE REV B                         1200");
}

TEST(Directory, NamesAreCutAndKeptInsideTheirQuotes) {
  test::Rig rig;
  ProgramStore store{rig.dos.get(), ""};
  // The name has 43 characters and is cut to 32. A quote left inside it would end the field early
  // when the record is read back. CONTENTS does not exist yet, so the update also has to create
  // it.
  ASSERT_EQ(UpdateDirectory(store, "0001", "A \"QUOTED\" NAME THAT IS FAR TOO LONG FOR IT", 9), kOk);
  std::vector<DirRecord> recs;
  ASSERT_EQ(ReadDirectory(store, recs), kOk);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].name.size(), 32u);
  EXPECT_EQ(recs[0].count, 9);
  EXPECT_EQ(recs[0].name.find('"'), std::string::npos);
}

TEST(Directory, RemoveAndMissingFile) {
  test::Rig rig;
  ProgramStore store{rig.dos.get(), ""};
  std::vector<DirRecord> recs;
  // A missing CONTENTS is reported as an error, not as an empty directory.
  EXPECT_EQ(ReadDirectory(store, recs), kFileNotFound);
  EXPECT_EQ(RemoveFromDirectory(store, "0001"), kFileNotFound);
  rig.File("CONTENTS", "\"0001\",\"A\",1\r\n\"0002\",\"B\",2\r\n");
  ASSERT_EQ(RemoveFromDirectory(store, "0001"), kOk);
  EXPECT_EQ(rig.Read("CONTENTS"), "\"0002\",\"B\",2\r\n");
}

TEST(Directory, AFailedRewriteKeepsTheOldDirectoryAndProgram) {
  test::Rig rig;
  rig.File("CONTENTS", "\"0012\",\"OLD\",5\r\n");
  rig.File("PROG0012", "\": 0012 (OLD)\"\r\n\"G00\"\r\n");
  ProgramStore store{rig.dos.get(), ""};
  rig.dos->InjectWriteFault(kDiskFull, 4, 2);
  EXPECT_EQ(UpdateDirectory(store, "0012", "NEW", 99), kDiskFull);
  EXPECT_EQ(WriteProgram(store, "0012", ": 0012 (NEW)", {"G01 X1"}), kDiskFull);
  // Both old files must survive byte for byte, so a rewrite may not replace a file before its new
  // bytes are complete.
  EXPECT_EQ(rig.Read("CONTENTS"), "\"0012\",\"OLD\",5\r\n");
  EXPECT_EQ(rig.Read("PROG0012"), "\": 0012 (OLD)\"\r\n\"G00\"\r\n");
}

TEST(ProbeDrive, OnlyAnUnreadyDriveIsNotReady) {
  test::Rig rig;
  rig.AddDrive('B');  // no CONTENTS on it
  // The folder behind A is not created, which makes the drive unready; D is not mapped at all.
  rig.MapDrive('A', rig.c / "nodisk");
  EXPECT_TRUE(ProbeDrive(*rig.dos, 'B'));
  EXPECT_FALSE(ProbeDrive(*rig.dos, 'A'));
  EXPECT_FALSE(ProbeDrive(*rig.dos, 'D'));
  EXPECT_TRUE(ProbeDrive(*rig.dos, 0));
}

}  // namespace
}  // namespace ncw
