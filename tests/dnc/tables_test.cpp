/*
 * Checks the lookup tables that translate between stored characters and the codes on the line.
 * BuildHostTables makes one set with the quoted format and one without, and the tests run the same
 * cases against both to show where they agree and differ. The send table is indexed by character
 * and then by parity or EIA column, the receive table by incoming byte and then by ASCII or EIA
 * column. The last tests cover the choice by tape code, the tape font and the controller codes.
 */
#include "dnc/tables.h"

#include <gtest/gtest.h>

#include <bit>

namespace ncw {
namespace {

// Built at the first call and kept for the whole run, so the tests share one set and its address
// stays the same. The first test relies on that address to tell the two sets apart.
const HostTables& Quoted() {
  static const HostTables t = BuildHostTables(true);
  return t;
}
const HostTables& Plain() {
  static const HostTables t = BuildHostTables(false);
  return t;
}

// Sets bit 7 when v has an odd number of one bits: 67 has three, so it becomes 67 + 128 = 195,
// while 65 has two and stays 65. v must be 0 to 127, as bit 7 has to be free.
uint16_t Even(int v) { return static_cast<uint16_t>(std::popcount(unsigned(v)) % 2 ? v + 128 : v); }
uint16_t Odd(int v) { return static_cast<uint16_t>(std::popcount(unsigned(v)) % 2 ? v : v + 128); }

TEST(HostSendTable, AsciiColumnsCarryTheLowSevenBitsWithTheColumnsParity) {
  struct Case {
    int c;
    int quoted;  // the character sent with the quoted format
    int plain;   // and without it
  };
  // With the option, 201 to 231 stand for control characters 200 lower, so 209 goes out as 9;
  // without it they only lose bit 7, giving 81. 234 is a double quote only with the option, and
  // 232 is 'h' either way because 232 - 128 is 104.
  for (Case k : {Case{'A', 'A', 'A'},
                 {'C', 'C', 'C'},
                 {13, 13, 13},
                 {201, 1, 201 - 128},
                 {209, 9, 209 - 128},
                 {231, 31, 231 - 128},
                 {232, 'h', 'h'},
                 {234, '"', 234 - 128},
                 {233, 233 - 128, 233 - 128},
                 {200, 200 - 128, 200 - 128},
                 {255, 127, 127}}) {
    for (auto [t, v] : {std::pair{&Quoted(), k.quoted}, {&Plain(), k.plain}}) {
      const bool quoted = t == &Quoted();
      EXPECT_EQ(t->send[k.c][kHostEvenParity], Even(v)) << k.c << (quoted ? " quoted" : " plain");
      EXPECT_EQ(t->send[k.c][kHostOddParity], Odd(v)) << k.c << (quoted ? " quoted" : " plain");
      EXPECT_EQ(t->send[k.c][kHostNoParity], v) << k.c << (quoted ? " quoted" : " plain");
    }
  }
  // Worked values: "C" with even parity is 195, CR with odd parity 13, 201 with
  // the option is 1 with its parity bit.
  EXPECT_EQ(Quoted().send['C'][kHostEvenParity], 195);
  EXPECT_EQ(Quoted().send[13][kHostOddParity], 13);
  EXPECT_EQ(Quoted().send[201][kHostEvenParity], 129);
  EXPECT_EQ(Quoted().send[201][kHostOddParity], 1);
  EXPECT_EQ(Quoted().send[201][kHostNoParity], 1);
  EXPECT_EQ(Quoted().send[232][kHostNoParity], 104);
  EXPECT_EQ(Quoted().send[234][kHostNoParity], 34);
}

TEST(HostSendTable, NulHasNoCodeWithEvenOrNoParityAnd128WithOdd) {
  for (const HostTables* t : {&Quoted(), &Plain()}) {
    EXPECT_EQ(t->send[0][kHostEvenParity], 0);
    EXPECT_EQ(t->send[0][kHostOddParity], 128);
    EXPECT_EQ(t->send[0][kHostNoParity], 0);
    // 128 has the same low seven bits as NUL, so odd parity gives it the same code.
    EXPECT_EQ(t->send[128][kHostOddParity], 128);
  }
}

TEST(HostSendTable, EiaColumn) {
  struct Case {
    int c;
    uint16_t quoted, plain;
  };
  // Several characters may share a code: NUL and space both send 16, ':' and 'O' both send 70. A 0
  // means the character has no code.
  for (Case k : {Case{0, 16, 16},
                 {10, 128, 128},
                 {' ', 16, 16},
                 {'$', 91, 91},
                 {'%', 11, 11},
                 {'&', 14, 14},
                 {'(', 26, 26},
                 {')', 74, 74},
                 {':', 70, 70},
                 {'[', 44, 44},
                 {']', 124, 124},
                 {'{', 124, 124},
                 {'}', 122, 122},
                 {'+', 112, 112},
                 {',', 59, 59},
                 {'-', 64, 64},
                 {'.', 107, 107},
                 {'/', 49, 49},
                 {'0', 32, 32},
                 {'1', 1, 1},
                 {'3', 19, 19},
                 {'9', 25, 25},
                 {'A', 97, 97},
                 {'O', 70, 70},
                 {'Z', 41, 41},
                 {'a', 97, 97},
                 {'z', 41, 41},
                 // the tab stored by the editor is a tab in both formats
                 {209, 62, 62},
                 // backspace, tab, DC2, DC4: stored forms with the option, real ones without
                 {208, 42, 0},
                 {218, 76, 0},
                 {220, 47, 0},
                 {8, 0, 42},
                 {9, 0, 62},
                 {18, 0, 76},
                 {20, 0, 47},
                 // no code
                 {'*', 0, 0},
                 {13, 0, 0},
                 {'"', 0, 0},
                 {234, 0, 0},
                 {201, 0, 0},
                 {255, 0, 0}}) {
    EXPECT_EQ(Quoted().send[k.c][kHostEia], k.quoted) << k.c << " quoted";
    EXPECT_EQ(Plain().send[k.c][kHostEia], k.plain) << k.c << " plain";
  }
}

TEST(HostReceiveTable, AsciiColumnStripsTheParityBit) {
  for (int b = 0; b < 256; ++b) {
    // For example, byte 195 is received as 67, 'C', in both formats.
    EXPECT_EQ(Plain().receive[b][kReceiveAscii], b & 127) << b;
    EXPECT_EQ(Quoted().receive[b][kReceiveAscii], b & 127) << b;
  }
}

TEST(HostReceiveTable, EiaColumnTakesTheHighestCharacterOfACode) {
  struct Case {
    int code;
    int quoted, plain;
  };
  // Where characters share a code the higher one wins: 70 gives 'O' (79) over ':' (58), and 62
  // gives 209 over 9 even without the option. Code 0 gives 255, the highest character without a
  // code. Small letters are the exception, so 97 gives 'A'.
  for (Case k : {Case{70, 'O', 'O'},
                 {124, '{', '{'},
                 {62, 209, 209},
                 {0, 255, 255},
                 {16, ' ', ' '},
                 {128, 10, 10},
                 {97, 'A', 'A'},
                 {41, 'Z', 'Z'},
                 {32, '0', '0'},
                 {11, '%', '%'},
                 {42, 208, 8},
                 {76, 218, 18},
                 {47, 220, 20},
                 {3, 0, 0},
                 {200, 0, 0}}) {
    EXPECT_EQ(Quoted().receive[k.code][kReceiveEia], k.quoted) << k.code << " quoted";
    EXPECT_EQ(Plain().receive[k.code][kReceiveEia], k.plain) << k.code << " plain";
  }
  // Small letters are sent as capitals but never received as small letters.
  for (int i = 0; i < 26; ++i) {
    const uint16_t code = Plain().send['a' + i][kHostEia];
    // Stops the test here, since the check below makes sense only if both letters share the code.
    ASSERT_EQ(code, Plain().send['A' + i][kHostEia]);
    EXPECT_EQ(Plain().receive[code][kReceiveEia], 'A' + i == 'O' ? 'O' : 'A' + i) << char('a' + i);
  }
  // Goes through every byte, as the loop above looks only at the codes letters send.
  for (int b = 0; b < 256; ++b) {
    EXPECT_FALSE(Plain().receive[b][kReceiveEia] >= 'a' && Plain().receive[b][kReceiveEia] <= 'z') << b;
  }
}

TEST(HostTables, ReceiveColumnAndEndOfBlockByTapeCode) {
  EXPECT_EQ(ReceiveColumn(0), kReceiveAscii);
  EXPECT_EQ(ReceiveColumn(2), kReceiveAscii);
  EXPECT_EQ(ReceiveColumn(3), kReceiveEia);
  EXPECT_EQ(HostEndOfBlock(0), "\r\n");
  EXPECT_EQ(HostEndOfBlock(2), "\r\n");
  // EIA has a code for line feed (128) but none for carriage return, so its end of block is the
  // line feed alone.
  EXPECT_EQ(HostEndOfBlock(3), "\n");
}

TEST(HostTables, TapeFont) {
  const std::array<TapeFontGlyph, kTapeFontGlyphs> want = {{
      {0, 60, 66, 129, 129, 66, 60, 0},
      {0, 0, 1, 65, 255, 1, 0, 0},
      {0, 35, 69, 137, 137, 73, 49, 0},
      {0, 129, 137, 153, 169, 202, 132, 0},
      {0, 8, 24, 40, 72, 255, 8, 0},
      {0, 241, 145, 145, 145, 145, 142, 0},
      {0, 62, 65, 137, 137, 137, 6, 0},
      {0, 192, 135, 136, 144, 160, 192, 0},
      {0, 118, 137, 137, 137, 137, 118, 0},
      {0, 112, 137, 137, 137, 130, 124, 0},
      {2, 4, 0, 8, 16, 32, 64, 0},
  }};
  for (int g = 0; g < kTapeFontGlyphs; ++g) EXPECT_EQ(TapeFont()[g], want[g]) << "glyph " << g;
  EXPECT_EQ(TapeFont()[kTapeFontSeparator], want[10]);
}

TEST(HostTables, ControllerCodes) {
  const auto& codes = ControllerCodes();
  // Kept as a separate string because digits and the letters A to D are hex digits: written
  // straight after \x14 in one literal they would be read as part of the escape.
  const std::string dc4(1, '\x14');
  EXPECT_EQ(codes[0], dc4 + "J" + dc4 + "K");
  EXPECT_EQ(codes[kSelectPortCode + 1], dc4 + "1");
  EXPECT_EQ(codes[kSelectPortCode + 8], dc4 + "8");
  EXPECT_EQ(codes[9], "");
  EXPECT_EQ(codes[10], dc4 + "I");
  // Two neighbouring ports share a letter: port 3 takes pairs[2] and port 4 pairs[3], both 'B'.
  const char pairs[] = "AABBCCDD";
  for (int port = 1; port <= 8; ++port) {
    EXPECT_EQ(codes[kSelectPortCode + port], dc4 + char('0' + port)) << port;
    EXPECT_EQ(codes[kPairCode + port], dc4 + pairs[port - 1]) << port;
  }
  EXPECT_EQ(codes[19], dc4 + "D");
  EXPECT_EQ(codes[20], "");
}

}  // namespace
}  // namespace ncw
