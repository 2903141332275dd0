#include "dnc/tables.h"

#include "store/program_store.h"
#include "tapeio/tape_codes.h"

namespace ncw {
namespace {

constexpr uint8_t kTab = 9;

// The ASCII tape code of the programming system that carries each of the
// host's ASCII columns.
int AsciiCodeOfColumn(int column) {
  return column == kHostEvenParity ? kTapeIsoEven : column == kHostOddParity ? kTapeAsciiOdd : kTapeAsciiNone;
}

}  // namespace

HostTables BuildHostTables(bool quotedFormat) {
  HostTables t;
  for (int c = 0; c < 256; ++c) {
    for (int column = kHostEvenParity; column <= kHostNoParity; ++column)
      t.send[c][column] = AsciiSendCode(AsciiCodeOfColumn(column), static_cast<uint8_t>(c), quotedFormat);
    t.send[c][kHostEia] = EiaCode(static_cast<uint8_t>(c), /*lowerCase=*/false);
  }
  t.send[kTab + kStoredControlOffset][kHostEia] = EiaControlCode(kTab);
  // The control functions with an EIA code (backspace, tab, DC2, DC4), in the
  // form the program files hold them in.
  for (int k = 1; k < 32; ++k) {
    if (const uint8_t code = EiaControlCode(static_cast<uint8_t>(k)))
      t.send[quotedFormat ? k + kStoredControlOffset : k][kHostEia] = code;
  }

  for (int c = 0; c < 128; ++c) {
    t.receive[c][kReceiveAscii] = static_cast<uint8_t>(c);
    t.receive[c + 128][kReceiveAscii] = static_cast<uint8_t>(c);
  }
  // Upwards: the highest character sent as a code wins, so the codes that no
  // character has (row 0) take 255.
  for (int c = 0; c < 256; ++c) t.receive[t.send[c][kHostEia]][kReceiveEia] = static_cast<uint8_t>(c);

  // Only now the small letters: sent as capitals, never received as small ones.
  for (int c = 'a'; c <= 'z'; ++c) t.send[c][kHostEia] = EiaCode(static_cast<uint8_t>(c), /*lowerCase=*/true);
  return t;
}

int ReceiveColumn(int tapeCode) { return tapeCode > kHostNoParity ? kReceiveEia : kReceiveAscii; }

std::string HostEndOfBlock(int tapeCode) { return EndOfBlockText(tapeCode > kHostNoParity ? kTapeEia : kTapeIsoEven); }

const std::array<TapeFontGlyph, kTapeFontGlyphs>& TapeFont() {
  static constexpr std::array<TapeFontGlyph, kTapeFontGlyphs> kFont = {{
      {0, 60, 66, 129, 129, 66, 60, 0},      // 0
      {0, 0, 1, 65, 255, 1, 0, 0},           // 1
      {0, 35, 69, 137, 137, 73, 49, 0},      // 2
      {0, 129, 137, 153, 169, 202, 132, 0},  // 3
      {0, 8, 24, 40, 72, 255, 8, 0},         // 4
      {0, 241, 145, 145, 145, 145, 142, 0},  // 5
      {0, 62, 65, 137, 137, 137, 6, 0},      // 6
      {0, 192, 135, 136, 144, 160, 192, 0},  // 7
      {0, 118, 137, 137, 137, 137, 118, 0},  // 8
      {0, 112, 137, 137, 137, 130, 124, 0},  // 9
      {2, 4, 0, 8, 16, 32, 64, 0},           // separator
  }};
  return kFont;
}

const std::array<std::string, kControllerCodeCount>& ControllerCodes() {
  static const std::array<std::string, kControllerCodeCount> kCodes = [] {
    const std::string dc4(1, char(20));
    std::array<std::string, kControllerCodeCount> codes;
    codes[0] = dc4 + "J" + dc4 + "K";
    for (int port = 1; port <= 8; ++port) {
      codes[kSelectPortCode + port] = dc4 + char('0' + port);
      codes[kPairCode + port] = dc4 + char('A' + (port - 1) / 2);
    }
    codes[10] = dc4 + "I";
    codes[19] = dc4 + "D";
    return codes;
  }();
  return kCodes;
}

}  // namespace ncw
