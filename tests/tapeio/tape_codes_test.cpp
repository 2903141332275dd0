// The tape codes: send and receive tables, end of block and end of record,
// suppressed sections, the readable title, leader, preamble and trailer.
#include "tapeio/tape_codes.h"

#include <gtest/gtest.h>

#include <bit>
#include <stdexcept>
#include <string>
#include <vector>

namespace ncw {
namespace {

using Bytes = std::vector<uint8_t>;

// Takes numbers so that control characters and bytes above 127 can be written by value. A 0 is
// appended like any other character and does not end the string.
std::string Text(std::initializer_list<int> chars) {
  std::string s;
  for (int c : chars) s += static_cast<char>(c);
  return s;
}

// Starts every call with a fresh state, so a section left suppressed by one text cannot swallow
// the next. A test of several blocks in a row has to keep its own SendState instead.
Bytes Send(int code, std::string_view text) {
  SendState state;
  return ConvertForSending(text, BuildSendTable(code, false), state);
}

// Appends `count` copies of `byte`.
Bytes& Put(Bytes& out, size_t count, uint8_t byte) {
  // Returning `out` lets calls nest, and the innermost call appends first: Put(Put(v, 50, 0),
  // title) is 50 zeros and then the title.
  out.insert(out.end(), count, byte);
  return out;
}
// `more` must not be `out` itself, since inserting a vector's own range into it is undefined.
Bytes& Put(Bytes& out, const Bytes& more) {
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

TEST(TapeCodes, MenuTexts) {
  EXPECT_EQ(TapeCodeMenuText(1), "ISO/ASCII     EVEN PARITY");
  EXPECT_EQ(TapeCodeMenuText(2), "ASCII         ODD PARITY");
  EXPECT_EQ(TapeCodeMenuText(3), "ASCII         NO PARITY");
  EXPECT_EQ(TapeCodeMenuText(4), "EIA RS-244-A  ODD PARITY");
  EXPECT_EQ(TapeCodeMenuText(5), "0-255 BINARY  NO PARITY");
  EXPECT_EQ(TapeCodeMenuText(6), "MOOG FIXED BLOCK FORMAT");
}

// 0 and 7 are the neighbours of the valid range 1 to 6. Each function that takes a code has to
// throw by itself, whether or not the caller asked ValidTapeCode first.
TEST(TapeCodes, CodeOutOfRangeIsRefused) {
  for (int code : {0, 7, -1}) {
    EXPECT_FALSE(ValidTapeCode(code));
    EXPECT_THROW(BuildSendTable(code, false), std::invalid_argument);
    EXPECT_THROW(BuildReceiveTable(code), std::invalid_argument);
    EXPECT_THROW(MakeTrailer(code, false), std::invalid_argument);
  }
}

// `character` is an int from 0 to 255 because it indexes the table directly; a signed char would
// turn stored codes such as 209 into negative indexes.
struct SendCase {
  int code;
  int character;
  int byte;
};

TEST(SendTable, Entries) {
  // In codes 1 and 2 bit 7 is the parity bit: 'C' is 67 with three bits set, so even parity sends
  // 67 + 128 = 195 and odd parity leaves 67. Stored substitutes are replaced first, so 209 becomes
  // TAB, 9, whose two bits need no parity bit in code 1.
  const SendCase cases[] = {
      {1, 'A', 65},  {1, 'C', 195}, {1, 13, 141},  {1, 10, 10},  {1, 209, 9},  // stored TAB
      {1, 234, 34},  {1, 193, 65},  {1, 128, 0},   {1, 0, 0},                  // 193 and 128: low seven bits
      {2, 'A', 193}, {2, 'C', 67},  {2, 10, 138},  {2, 13, 13},  {2, 0, 128},  {3, 'C', 67}, {3, 195, 67},
      {3, 231, 31},  {3, 234, 34},  {3, 232, 104},  // 232: neither substitute
      {4, 'G', 103}, {4, '*', 0},   {4, 13, 0},    {4, 0, 16},   {4, ' ', 16}, {4, 'Z', 41}, {4, 209, 62},
      {4, 218, 76},  {4, 220, 47},  {4, '%', 11},  {4, ':', 70}, {4, 'O', 70}, {5, 0, 0},    {5, 209, 209},
      {5, 255, 255}, {6, '0', 0},   {6, '9', 9},   {6, 0, 79},   {6, '%', 79}, {6, 10, 128}, {6, 'N', 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuildSendTable(c.code, false)[c.character], c.byte) << "code " << c.code << " char " << c.character;
  }
}

// When sending, both cases share one byte, so the byte cannot tell them apart. The table for
// loading leaves lower case at 0, and byte 97 is expected to load as 'A'.
TEST(SendTable, Code4LowerCaseOnlyWhenSending) {
  const SendTable sending = BuildSendTable(4, false);
  const SendTable loading = BuildSendTable(4, true);
  for (int i = 0; i < 26; ++i) {
    EXPECT_EQ(sending['a' + i], sending['A' + i]) << char('a' + i);
    EXPECT_NE(sending['a' + i], 0);
    EXPECT_EQ(loading['a' + i], 0) << char('a' + i);
    EXPECT_EQ(loading['A' + i], sending['A' + i]);
  }
}

TEST(SendTable, LoadingFlagMattersOnlyForCode4) {
  for (int code : {1, 2, 3, 5, 6}) EXPECT_EQ(BuildSendTable(code, true), BuildSendTable(code, false)) << code;
}

// Besides the bit count over the whole byte, the low seven bits must equal the code 3 entry, so
// parity may change nothing but bit 7.
TEST(SendTable, ParityOfEveryCharacter) {
  const SendTable even = BuildSendTable(1, false), odd = BuildSendTable(2, false), none = BuildSendTable(3, false);
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(std::popcount(unsigned(even[c])) % 2, 0) << c;
    EXPECT_EQ(std::popcount(unsigned(odd[c])) % 2, 1) << c;
    EXPECT_LT(none[c], 128) << c;
    EXPECT_EQ(even[c] & 127, none[c]);
    EXPECT_EQ(odd[c] & 127, none[c]);
  }
}

struct BlockCase {
  int code;
  std::string text;
  Bytes bytes;
};

TEST(ConvertForSending, Blocks) {
  // 220 opens a suppressed section and 218 closes it, and neither is sent. In the row with both
  // doubled, the second 220 and the X fall inside the section, the first 218 closes it, and the
  // second 218 is outside and goes out as DC2, 18. Code 5 leaves 209 as it is but still drops the
  // section. In code 6 a letter or point yields a 0 byte and is not skipped, so ten characters
  // give ten bytes.
  const BlockCase cases[] = {
      {4, "G01X-1.5", {103, 32, 1, 55, 64, 1, 107, 21}},
      {4, "g01x-1.5", {103, 32, 1, 55, 64, 1, 107, 21}},
      {6, "N10G01X1.5", {0, 1, 0, 0, 0, 1, 0, 1, 0, 5}},
      {1, "AB" + Text({220}) + "CD" + Text({218}) + "EF", {65, 66, 197, 198}},
      {1, "A" + Text({218}) + "B", {65, 18, 66}},  // a DC2 outside a suppressed section is sent
      {4, Text({218}), {76}},
      {1, Text({220, 220}) + "X" + Text({218, 218}), {18}},  // the second 218 is sent
      {3, Text({234}) + "X" + Text({234}), {34, 88, 34}},
      {5, Text({200, 209, 220, 1, 218, 201}), {200, 209, 201}},
  };
  for (const auto& c : cases) EXPECT_EQ(Send(c.code, c.text), c.bytes) << "code " << c.code << " " << c.text;
}

TEST(ConvertForSending, SuppressionCarriesOverToTheNextBlock) {
  const SendTable t = BuildSendTable(3, false);
  // One state must pass through all four calls in this order. The second block vanishes whole, its
  // CR LF included, because the section opened in the first is closed only in the third.
  SendState state;
  EXPECT_EQ(ConvertForSending("N1" + Text({220}) + "X", t, state), (Bytes{'N', '1'}));
  EXPECT_TRUE(state.suppressing);
  EXPECT_EQ(ConvertForSending("N2\r\n", t, state), Bytes{});
  EXPECT_EQ(ConvertForSending("Y" + Text({218}) + "N3", t, state), (Bytes{'N', '3'}));
  EXPECT_FALSE(state.suppressing);
  EXPECT_EQ(ConvertForSending("N4", t, state), (Bytes{'N', '4'}));
}

TEST(EndOfBlockAndRecord, PerCode) {
  // Both arrays are indexed by code - 1. The bytes are already converted: '%' is 37 with three
  // bits set, so code 1 sends 165 while code 2 keeps 37.
  const Bytes eob[] = {{141, 10}, {13, 138}, {13, 10}, {128}, {}, {128}};
  const std::optional<uint8_t> eor[] = {165, 37, 37, 11, std::nullopt, std::nullopt};
  for (int code = 1; code <= 6; ++code) {
    EXPECT_EQ(EndOfBlock(code), eob[code - 1]) << code;
    EXPECT_EQ(EndOfRecord(code), eor[code - 1]) << code;
  }
  // The text forms are the characters before conversion. Code 4 has LF alone, as its table sends
  // CR as 0.
  EXPECT_EQ(EndOfBlockText(1), "\r\n");
  EXPECT_EQ(EndOfBlockText(4), "\n");
  EXPECT_EQ(EndOfBlockText(5), "");
}

TEST(Preamble, TenFeedsThenAnEmptyBlock) {
  Bytes code1, code4, code5, code6;
  // The feed is what the code sends for character 0: 0 in code 1, 16 in code 4, 79 in code 6. Code
  // 5 has no end of block, so its preamble is the ten feeds alone.
  Put(code1, 10, 0).push_back(141);
  code1.push_back(10);
  Put(code4, 10, 16).push_back(128);
  Put(code5, 10, 0);
  Put(code6, 10, 79).push_back(128);
  EXPECT_EQ(MakePreamble(1), code1);
  EXPECT_EQ(MakePreamble(4), code4);
  EXPECT_EQ(MakePreamble(5), code5);
  EXPECT_EQ(MakePreamble(6), code6);
  EXPECT_EQ(PreambleText(3), std::string(10, '\0') + "\r\n");
}

struct ReceiveCase {
  int code;
  int byte;
  int character;  // 0: ignored
};

TEST(ReceiveTable, Entries) {
  // Wrong parity gives 0: in code 1, 193 is 'A' with a needless parity bit, three bits in all. DC2
  // and DC4 are ignored in code 1 even with good parity, whereas code 4 loads 76 and 47 as the
  // stored forms 218 and 220.
  const ReceiveCase cases[] = {
      {1, 65, 'A'},  {1, 193, 0},   {1, 195, 'C'}, {1, 141, 13},  {1, 10, 10},  {1, 165, '%'},
      {1, 0, 0},     {1, 18, 0},    {1, 20, 0},    {1, 255, 0},   {1, 146, 0},  {1, 148, 0},
      {1, 27, 27},   {2, 193, 'A'}, {2, 65, 0},    {2, 138, 10},  {2, 128, 0},  {2, 0, 0},
      {3, 'A', 'A'}, {3, 200, 0},   {3, 127, 0},   {3, 0, 0},     {4, 70, ':'}, {4, 16, ' '},
      {4, 62, 9},    {4, 124, ']'}, {4, 128, 10},  {4, 11, '%'},  {4, 97, 'A'}, {4, 41, 'Z'},
      {4, 32, '0'},  {4, 76, 218},  {4, 47, 220},  {4, 42, 8},    {4, 0, 0},  // a blank tape row is ignored
      {5, 0, 0},     {5, 18, 18},   {5, 255, 255}, {5, 148, 148}, {6, 0, '0'},  {6, 5, '5'},
      {6, 9, '9'},   {6, 128, 10},  {6, 79, 0},    {6, 10, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuildReceiveTable(c.code)[c.byte], c.character) << "code " << c.code << " byte " << c.byte;
  }
}

// What is punched in a code loads back as the same text (for the characters
// the code can carry and that loading keeps).
TEST(ReceiveTable, PunchedCharactersLoadBack) {
  const std::string printable = " %()+,-./0123456789:ABCDEFGHIJKLMNPQRSTUVWXYZ";  // O is read as ":" in EIA
  for (int code : {1, 2, 3, 4}) {
    const SendTable send = BuildSendTable(code, false);
    const ReceiveTable receive = BuildReceiveTable(code);
    for (char c : printable) EXPECT_EQ(receive[send[uint8_t(c)]], uint8_t(c)) << "code " << code << " " << c;
  }
  // Only digits can make the round trip in code 6, since 'N' and '0' both go out as 0.
  const SendTable send6 = BuildSendTable(6, false);
  const ReceiveTable receive6 = BuildReceiveTable(6);
  for (char c : std::string("0123456789")) EXPECT_EQ(receive6[send6[uint8_t(c)]], uint8_t(c)) << c;
}

// A glyph is a run of tape columns with bit 0 as the bottom row: '/' climbs one bit per column
// from 1 to 32, and 127 is a full-height stroke. Widths vary, from two columns for '.' to six for
// '/'.
TEST(TitleFont, Glyphs) {
  auto glyph = [](char c) {
    const auto g = TitleGlyph(uint8_t(c));
    return Bytes(g.begin(), g.end());
  };
  EXPECT_EQ(glyph('.'), (Bytes{3, 3}));
  EXPECT_EQ(glyph('/'), (Bytes{1, 2, 4, 8, 16, 32}));
  EXPECT_EQ(glyph('1'), (Bytes{33, 127, 1}));
  EXPECT_EQ(glyph('I'), (Bytes{65, 127, 65}));
  EXPECT_EQ(glyph('9'), (Bytes{49, 73, 73, 74, 60}));
  EXPECT_EQ(glyph('Q'), (Bytes{62, 65, 69, 66, 61}));
  EXPECT_EQ(glyph('Z'), (Bytes{75, 77, 73, 89, 105}));
  // These lie inside the font's range and have five blank columns, while '-' and '[', just outside
  // either end, have no columns at all.
  for (char c : std::string(":;<=>?@")) EXPECT_EQ(glyph(c), Bytes(5, 0)) << c;
  EXPECT_TRUE(glyph('-').empty());
  EXPECT_TRUE(glyph('[').empty());
  for (int c = '.'; c <= 'Z'; ++c) {
    const auto g = TitleGlyph(uint8_t(c));
    for (uint8_t column : g) EXPECT_LT(column, 128) << c;
  }
}

TEST(MakeTitle, NumberTwoBlanksAndName) {
  const std::vector<Bytes> glyphs = {
      {62, 69, 73, 81, 62},   // 0
      {62, 69, 73, 81, 62},   // 0
      {33, 127, 1},           // 1
      {35, 69, 73, 73, 49},   // 2
      {0, 0, 0, 0, 0},        // blank
      {0, 0, 0, 0, 0},        // blank
      {127, 72, 72, 72, 64},  // F
      {127, 1, 1, 1, 1},      // L
      {31, 40, 72, 40, 31},   // A
      {127, 16, 8, 4, 127},   // N
      {62, 65, 65, 69, 71},   // G
      {127, 73, 73, 73, 65},  // E
  };
  Bytes expected;
  // Two empty columns follow every glyph, the last one too. Here that makes 58 glyph columns and
  // 24 empty ones, 82 bytes.
  for (const auto& g : glyphs) Put(Put(expected, g), 2, 0);
  EXPECT_EQ(TitleText("0012", "FLANGE"), "0012  FLANGE");
  EXPECT_EQ(MakeTitle("0012  FLANGE"), expected);
}

TEST(MakeTitle, LowerCaseAsCapitalsOthersBlank) {
  EXPECT_EQ(MakeTitle("flange"), MakeTitle("FLANGE"));
  // Five blank columns and the gap of two. A character without a glyph still takes this space, so
  // the title keeps its spacing.
  const Bytes blank = {0, 0, 0, 0, 0, 0, 0};
  for (int c : std::initializer_list<int>{'-', '[', '{', '~', 200, 0, '#'}) EXPECT_EQ(MakeTitle(Text({c})), blank) << c;
  EXPECT_EQ(MakeTitle(""), Bytes{});
}

TEST(Leader, WithoutRemoteStart) {
  const std::string title = "0012  FLANGE";
  Bytes code1, code4, code6;
  // The 50 blanks, the title and the 20 after it are the same in the three codes tested; only the
  // next 20 feeds and the closing bytes depend on the code. In code 1 both runs are zeros, so 40
  // blanks stand before the 165.
  Put(Put(Put(code1, 50, 0), MakeTitle(title)), 20, 0);
  Put(code1, 20, 0).push_back(165);
  Put(Put(Put(code4, 50, 0), MakeTitle(title)), 20, 0);
  // In code 4 the 91 comes before the end of record, 11; the trailer has them the other way round.
  Put(code4, 20, 16).push_back(91);
  code4.push_back(11);
  Put(Put(Put(code6, 50, 0), MakeTitle(title)), 20, 0);
  Put(code6, 20, 79);
  EXPECT_EQ(MakeLeader(1, title, false), code1);
  EXPECT_EQ(MakeLeader(4, title, false), code4);
  EXPECT_EQ(MakeLeader(6, title, false), code6);
}

TEST(Leader, RemoteStartSendsNone) {
  for (int code = 1; code <= 6; ++code) EXPECT_TRUE(MakeLeader(code, "0012  FLANGE", true).empty()) << code;
}

TEST(Trailer, Bytes) {
  // `out` is taken by value, so the short trailers stay intact for the remote checks. The long
  // trailer is the short one plus 203 bytes. The closing 4, 20, 32 are not converted: even parity
  // would have made the 4 a 132.
  auto tail = [](Bytes out, uint8_t feed) {
    Put(Put(out, 20, feed), 180, 0);
    Put(out, {4, 20, 32});
    return out;
  };
  Bytes code1Remote, code4Remote, code5Remote;
  Put(code1Remote, 10, 0).push_back(165);
  Put(code4Remote, 10, 16).push_back(11);
  code4Remote.push_back(91);
  Put(code5Remote, 10, 0);
  EXPECT_EQ(MakeTrailer(1, true), code1Remote);
  EXPECT_EQ(MakeTrailer(4, true), code4Remote);
  EXPECT_EQ(MakeTrailer(5, true), code5Remote);
  EXPECT_EQ(MakeTrailer(1, false), tail(code1Remote, 0));
  EXPECT_EQ(MakeTrailer(4, false), tail(code4Remote, 16));
  EXPECT_EQ(MakeTrailer(5, false), tail(code5Remote, 0));
}

}  // namespace
}  // namespace ncw
