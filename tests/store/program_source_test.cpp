// Program blocks from a streamed program file or from a range of blocks in
// memory: the header rule, line ends, the end-of-file byte, lines longer than
// the stream buffer, raw pieces of the file, ranges and restarting.
#include "store/program_source.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "support/rig.h"

namespace ncw {
namespace {

using Numbered = std::vector<std::pair<int, std::string>>;

// Reads to the end and keeps an own copy of each text, since the same SourceBlock is filled again
// by the next call.
Numbered All(ProgramSource& source) {
  Numbered out;
  SourceBlock b;
  while (source.Next(b)) out.emplace_back(b.number, b.text);
  return out;
}

class BlockSourceTest : public ::testing::Test {
 protected:
  // Next also returns false when a read fails, so the end of the loop alone proves little. AtEnd
  // and Error together show that the file was read through.
  Numbered FromFile(const std::string& bytes, HeaderUse header) {
    rig.File("PROG0012", bytes);
    ProgramSource source;
    EXPECT_EQ(source.OpenProgram(store, "0012", header), kOk);
    Numbered blocks = All(source);
    EXPECT_TRUE(source.AtEnd());
    EXPECT_EQ(source.Error(), kOk);
    return blocks;
  }

  test::Rig rig;
  ProgramStore store{rig.dos.get(), ""};
};

struct FileCase {
  const char* label;
  std::string file;
  Numbered given;  // with the header given out; dropped, the same without number 0
};

class Files : public BlockSourceTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(Files, FollowTheReadingRulesForEveryReader) {
  const FileCase& c = GetParam();
  EXPECT_EQ(FromFile(c.file, HeaderUse::Given), c.given);
  Numbered dropped;
  // Dropping the header must not renumber the rest: blocks 0, 1, 2, 3 become 1, 2, 3, and a file
  // without a header gives the same list either way.
  for (const auto& b : c.given)
    if (b.first != 0) dropped.push_back(b);
  EXPECT_EQ(FromFile(c.file, HeaderUse::Dropped), dropped);
  // The editor's load reads the same blocks.
  std::vector<std::string> texts;
  for (const auto& b : dropped) texts.push_back(b.second);
  EXPECT_EQ(ParseProgram(c.file).blocks, texts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Files,
    ::testing::Values(
        FileCase{"QuotedWithHeader",
                 "\": 0012 (A)\"\r\n\"N10\"\r\n\"\"\r\n\"N20\"\r\n",
                 {{0, ": 0012 (A)"}, {1, "N10"}, {2, ""}, {3, "N20"}}},
        // Written by another tool: the first line is block 1.
        FileCase{"NoHeader", "N10 G91\r\nN20 Y1\r\n", {{1, "N10 G91"}, {2, "N20 Y1"}}},
        FileCase{"LeadingEmptyLinesSkipped", "\r\n\n\": 0012\"\r\nG00\r\n", {{0, ": 0012"}, {1, "G00"}}},
        FileCase{"LeadingEmptyLinesNoHeader", "\r\n\r\nG00\r\n\r\nG01\r\n", {{1, "G00"}, {2, ""}, {3, "G01"}}},
        FileCase{"SingleQuoteIsEmpty", "\": 1\"\r\n\"\r\nX1\r\n", {{0, ": 1"}, {1, ""}, {2, "X1"}}},
        FileCase{"SingleQuoteHeader", "\"\r\nX1\r\n", {{0, ""}, {1, "X1"}}},
        FileCase{"LineEnds", "\": 1\"\rA\nB\r\nC\n\rD", {{0, ": 1"}, {1, "A"}, {2, "B"}, {3, "C"}, {4, ""}, {5, "D"}}},
        // Byte 26 ends the file where it begins a line; inside a line it is a character.
        FileCase{"EndOfFileByte", "\": 1\"\r\n\"A\"\r\nB\r\n\x1a\"junk\"\r\n", {{0, ": 1"}, {1, "A"}, {2, "B"}}},
        FileCase{"ByteTwentySixInALine",
                 "\": 1\"\r\nA\x1a"
                 "B\r\nC\x1a\r\n\x1a",
                 {{0, ": 1"},
                  {1,
                   "A\x1a"
                   "B"},
                  {2, "C\x1a"}}},
        FileCase{"HeaderOnly", "\": 0001 (NONE)\"\r\n", {{0, ": 0001 (NONE)"}}}, FileCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(BlockSourceTest, LinesLongerThanTheBufferAndLineEndsAcrossItsEdge) {
  const size_t n = LineStream::kBufferBytes;
  const std::string longLine(3 * n + 7, 'X');
  // The first line ends with the CR as the buffer's last byte, its LF the next one's first.
  const std::string first = "\"" + std::string(n - 3, 'A') + "\"";
  // Two quotes and n - 3 letters make n - 1 bytes, and the CR fills the buffer. If the LF in the
  // next fill were taken as a second line end, an empty block would appear and longLine would
  // become block 2.
  ASSERT_EQ(first.size() + 1, n);
  const std::string file = first + "\r\n" + longLine + "\r\nN9\r\n";
  EXPECT_EQ(FromFile(file, HeaderUse::Given), (Numbered{{0, std::string(n - 3, 'A')}, {1, longLine}, {2, "N9"}}));
}

struct LongLineCase {
  const char* label;
  std::string file;
  Numbered given;  // the blocks before the reading stops
  bool tooLong;
};

class LongLines : public BlockSourceTest, public ::testing::WithParamInterface<LongLineCase> {};

// A line of kMaxProgramLine bytes is read; one byte more and every reader
// stops there, holding nothing of the line: the file is no program.
TEST_P(LongLines, StopEveryReaderAtTheLimit) {
  const LongLineCase& c = GetParam();
  rig.File("PROG0012", c.file);
  ProgramSource source;
  ASSERT_EQ(source.OpenProgram(store, "0012", HeaderUse::Given), kOk);
  EXPECT_EQ(All(source), c.given);
  EXPECT_EQ(source.TooLong(), c.tooLong);
  EXPECT_EQ(source.Error(), kOk);

  const std::optional<ProgramText> text = ReadProgram(store, "0012");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->lineTooLong, c.tooLong);
  EXPECT_EQ(text->stopped, c.tooLong);
  std::vector<std::string> texts;
  for (const auto& b : c.given)
    if (b.first != 0) texts.push_back(b.second);
  EXPECT_EQ(text->blocks, texts);
}

const std::string kLongest(kMaxProgramLine, 'X');

INSTANTIATE_TEST_SUITE_P(
    Cases, LongLines,
    ::testing::Values(
        LongLineCase{"LongestLineIsRead", kLongest + "\r\nN2\r\n", {{1, kLongest}, {2, "N2"}}, false},
        LongLineCase{"LongestLastLineWithoutLineEnd", "N1\r\n" + kLongest, {{1, "N1"}, {2, kLongest}}, false},
        LongLineCase{"LongestQuotedLine",
                     "\": 0012\"\r\n\"" + kLongest.substr(2) + "\"\r\n",
                     {{0, ": 0012"}, {1, kLongest.substr(2)}},
                     false},
        LongLineCase{"OneByteMoreWithoutLineEnd", kLongest + "X", {}, true},
        LongLineCase{"OneByteMoreWithLineEnd", "\": 0012\"\r\n" + kLongest + "X\r\nN2\r\n", {{0, ": 0012"}}, true},
        LongLineCase{"AfterTwoBlocks",
                     "\": 0012\"\r\nN1\r\nN2\r\n" + std::string(5 * kMaxProgramLine, '\0'),
                     {{0, ": 0012"}, {1, "N1"}, {2, "N2"}},
                     true},
        // Empty lines to skip before the first line count as characters of a line.
        LongLineCase{"LongestRunOfLeadingEmptyLines", std::string(kMaxProgramLine, '\n') + "N1", {{1, "N1"}}, false},
        LongLineCase{"TooManyLeadingEmptyLines", std::string(kMaxProgramLine + 1, '\n') + "N1", {}, true},
        // Byte 26 inside a line is one of its characters and counts.
        LongLineCase{"EndOfFileByteInsideCounts", "N1\r\n" + kLongest + "\x1a\r\n", {{1, "N1"}}, true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(BlockSourceTest, RawPiecesAreTheFileUnchanged) {
  // The Z bytes lie behind an end-of-file byte that begins a line, where reading by blocks stops.
  // Raw reading must pass it, and must keep the header and quotes although the source is opened
  // with Dropped.
  std::string file = "\": 0012\"\r\n\"N10\"\r\n\x1a";
  file += std::string(LineStream::kBufferBytes + 100, 'Z');
  rig.File("PROG0012", file);
  ProgramSource source;
  ASSERT_EQ(source.OpenProgram(store, "0012", HeaderUse::Dropped), kOk);
  std::string all, chunk;
  // An empty chunk with kOk marks the end of the file; an error leaves the test through the
  // assertion.
  for (;;) {
    ASSERT_EQ(source.ReadRaw(chunk, 64), kOk);
    if (chunk.empty()) break;
    EXPECT_LE(chunk.size(), 64u);
    all += chunk;
  }
  EXPECT_EQ(all, file);
}

TEST_F(BlockSourceTest, RestartReadsTheFileAgainAndAMissingFileHasNoBlocks) {
  rig.File("PROG0012", "\": 0012\"\r\nA\r\nB\r\n");
  ProgramSource source;
  ASSERT_EQ(source.OpenProgram(store, "0012", HeaderUse::Dropped), kOk);
  SourceBlock b;
  ASSERT_TRUE(source.Next(b));
  EXPECT_FALSE(source.AtEnd());  // a file is not read ahead
  ASSERT_EQ(source.Restart(), kOk);
  // A was already taken before Restart, so getting it again as number 1 shows that both position
  // and numbering start over.
  EXPECT_EQ(All(source), (Numbered{{1, "A"}, {2, "B"}}));

  ProgramSource missing;
  EXPECT_EQ(missing.OpenProgram(store, "0013", HeaderUse::Dropped), kFileNotFound);
  EXPECT_FALSE(missing.Next(b));
  // A number that could lead to another path is reported here as a missing file, whereas
  // WriteProgram answers such a number with kBadFileName.
  EXPECT_EQ(missing.OpenProgram(store, "..\\A", HeaderUse::Dropped), kFileNotFound);
}

struct RangeCase {
  const char* label;
  int first, last;
  HeaderUse header;
  std::vector<int> numbers;
};

class Ranges : public ::testing::TestWithParam<RangeCase> {};

// A block's number is its index in the buffer and slot 0 is the header, so the expected texts are
// looked up by number.
TEST_P(Ranges, GiveTheirSlotsAndNeverTheHeaderWhenDropped) {
  const RangeCase& c = GetParam();
  const std::vector<std::string> buffer = {": 0034", "B1", "B2", "B3", "B4", "B5"};
  ProgramSource source = ProgramSource::Range(buffer, c.first, c.last, c.header);
  EXPECT_TRUE(source.fromEditor);
  Numbered expected;
  for (int n : c.numbers) expected.emplace_back(n, buffer[static_cast<size_t>(n)]);
  EXPECT_EQ(All(source), expected);
  EXPECT_TRUE(source.AtEnd());
  ASSERT_EQ(source.Restart(), kOk);
  EXPECT_EQ(All(source), expected);
  // Starts non-empty to show that ReadRaw clears it: a range has no file bytes to give, and that
  // is not an error.
  std::string chunk = "x";
  EXPECT_EQ(source.ReadRaw(chunk, 64), kOk);
  EXPECT_TRUE(chunk.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, Ranges,
                         ::testing::Values(RangeCase{"WholeDropped", 0, 5, HeaderUse::Dropped, {1, 2, 3, 4, 5}},
                                           RangeCase{"WholeGiven", 0, 5, HeaderUse::Given, {0, 1, 2, 3, 4, 5}},
                                           RangeCase{"Marked", 2, 4, HeaderUse::Given, {2, 3, 4}},
                                           RangeCase{"OnlyTheHeaderDropped", 0, 0, HeaderUse::Dropped, {}},
                                           RangeCase{"PastTheBuffer", 4, 99, HeaderUse::Dropped, {4, 5}}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace ncw
