/*
 * Converts program text to tape bytes and received bytes back to characters, and lays out the rows
 * punched before and after a program. The central piece is the 256-entry table BuildSendTable
 * makes for a code: BuildReceiveTable inverts it, and the end of block, end of record, preamble
 * and feed character are looked up in it. Leader and trailer are put together from finished bytes,
 * so they must not pass through the table again. No state is kept here; the suppression state
 * ConvertForSending needs belongs to the caller, who carries it from one piece of text to the
 * next.
 */
#include "tapeio/tape_codes.h"

#include <bit>
#include <stdexcept>
#include <utility>

#include "store/program_store.h"

namespace ncw {
namespace {

constexpr uint8_t kNul = 0;
constexpr uint8_t kEot = 4;
constexpr uint8_t kLf = 10;
constexpr uint8_t kCr = 13;
constexpr uint8_t kDc4 = 20;
constexpr uint8_t kBlank = 32;
constexpr uint8_t kPercent = 37;
constexpr uint8_t kEiaChannel5 = 16;  // EIA space: a row with channel 5 only

void CheckCode(int code) {
  if (!ValidTapeCode(code)) throw std::invalid_argument("tape code out of range 1-6: " + std::to_string(code));
}

bool HasEndOfRecord(int code) { return code >= kTapeIsoEven && code <= kTapeEia; }

// The count comes before the byte, and swapped arguments would still compile: (out, 2, 0) adds two
// zeros, (out, 0, 2) adds nothing.
void Append(std::vector<uint8_t>& out, size_t count, uint8_t byte) { out.insert(out.end(), count, byte); }

// EIA RS-244-A codes of the line end, the blank and the printing characters
// that have one.
constexpr std::pair<uint8_t, uint8_t> kEiaCodes[] = {
    {0, 16},   {10, 128}, {32, 16},   {'$', kEiaDollar}, {'%', 11},  {'&', 14},  {'(', 26},
    {')', 74}, {':', 70}, {'[', 44},  {']', 124},        {'{', 124}, {'}', 122}, {'+', 112},
    {',', 59}, {'-', 64}, {'.', 107}, {'/', 49},         {'0', 32},  {'1', 1},   {'2', 2},
    {'3', 19}, {'4', 4},  {'5', 21},  {'6', 22},         {'7', 7},   {'8', 8},   {'9', 25},
};
constexpr uint8_t kEiaLetters[26] = {97, 98, 115, 100, 117, 118, 103, 104, 121, 81, 82, 67, 84,
                                     69, 70, 87,  88,  73,  50,  35,  52,  37,  38, 55, 56, 41};
// EIA codes of the control functions: backspace, tab, DC2 (punch on), DC4 (punch off).
constexpr uint8_t kBs = 8, kTab = 9, kDc2 = 18;
constexpr std::pair<uint8_t, uint8_t> kEiaControls[] = {{kBs, 42}, {kTab, 62}, {kDc2, 76}, {kDc4, 47}};

// The title font: the column bytes of the characters 46 (".") to 90 ("Z").
struct Glyph {
  // Six entries because "/" is six columns wide; narrower glyphs leave the rest zero, and width
  // tells how many are sent.
  uint8_t columns[6];
  uint8_t width;
};
constexpr Glyph kBlankGlyph = {{0, 0, 0, 0, 0}, 5};
// Indexed by character minus 46, so the order is fixed and the gap from ":" to "@" needs its blank
// entries: "A" is entry 19.
constexpr Glyph kTitleFont[] = {
    {{3, 3}, 2},                 // .
    {{1, 2, 4, 8, 16, 32}, 6},   // /
    {{62, 69, 73, 81, 62}, 5},   // 0
    {{33, 127, 1}, 3},           // 1
    {{35, 69, 73, 73, 49}, 5},   // 2
    {{66, 65, 73, 89, 102}, 5},  // 3
    {{12, 28, 36, 127, 4}, 5},   // 4
    {{114, 73, 73, 73, 70}, 5},  // 5
    {{30, 41, 73, 73, 70}, 5},   // 6
    {{64, 71, 72, 80, 96}, 5},   // 7
    {{54, 73, 73, 73, 54}, 5},   // 8
    {{49, 73, 73, 74, 60}, 5},   // 9
    kBlankGlyph,
    kBlankGlyph,
    kBlankGlyph,
    kBlankGlyph,
    kBlankGlyph,
    kBlankGlyph,
    kBlankGlyph,                  // : to @
    {{31, 40, 72, 40, 31}, 5},    // A
    {{127, 73, 73, 73, 54}, 5},   // B
    {{62, 65, 65, 65, 34}, 5},    // C
    {{127, 65, 65, 65, 62}, 5},   // D
    {{127, 73, 73, 73, 65}, 5},   // E
    {{127, 72, 72, 72, 64}, 5},   // F
    {{62, 65, 65, 69, 71}, 5},    // G
    {{127, 8, 8, 8, 127}, 5},     // H
    {{65, 127, 65}, 3},           // I
    {{2, 1, 1, 1, 126}, 5},       // J
    {{127, 12, 28, 34, 65}, 5},   // K
    {{127, 1, 1, 1, 1}, 5},       // L
    {{127, 32, 24, 32, 127}, 5},  // M
    {{127, 16, 8, 4, 127}, 5},    // N
    {{62, 65, 65, 65, 62}, 5},    // O
    {{127, 72, 72, 72, 48}, 5},   // P
    {{62, 65, 69, 66, 61}, 5},    // Q
    {{127, 72, 76, 74, 49}, 5},   // R
    {{50, 73, 73, 73, 38}, 5},    // S
    {{64, 64, 127, 64, 64}, 5},   // T
    {{126, 1, 1, 1, 126}, 5},     // U
    {{124, 2, 1, 2, 124}, 5},     // V
    {{127, 2, 12, 2, 127}, 5},    // W
    {{99, 28, 12, 28, 99}, 5},    // X
    {{96, 16, 15, 16, 96}, 5},    // Y
    {{75, 77, 73, 89, 105}, 5},   // Z
};
constexpr uint8_t kFirstGlyph = '.';
constexpr uint8_t kLastGlyph = 'Z';
// 90 - 46 + 1 = 45 entries; this catches a missing or extra glyph, but not two in the wrong order.
static_assert(std::size(kTitleFont) == kLastGlyph - kFirstGlyph + 1);

}  // namespace

bool ValidTapeCode(int code) { return code >= 1 && code <= kTapeCodeCount; }

uint8_t AsciiSendCode(int code, uint8_t c, bool storedForms) {
  if (code < kTapeIsoEven || code > kTapeAsciiNone)
    throw std::invalid_argument("not an ASCII tape code: " + std::to_string(code));
  int v = c;
  if (storedForms) {
    // Both bounds are exclusive: 201 becomes 1 and 231 becomes 31. A stored carriage return, 213,
    // becomes 13, which even parity sends as 141.
    if (c > kStoredControlOffset && c < kStoredControlOffset + 32) v = c - kStoredControlOffset;
    if (c == kQuoteSubstitute) v = '"';
  }
  // The mask must follow the stored forms, since 213 masked first would turn into 85, the letter
  // "U". Parity is then counted over these seven bits: "1" (49) has three set, so it goes out as
  // 177 in even parity and as 49 in odd.
  const int v7 = v & 127;
  const bool oddBits = std::popcount(static_cast<unsigned>(v7)) % 2 == 1;
  if (code == kTapeIsoEven) return static_cast<uint8_t>(oddBits ? v7 + 128 : v7);
  if (code == kTapeAsciiOdd) return static_cast<uint8_t>(oddBits ? v7 : v7 + 128);
  return static_cast<uint8_t>(v7);
}

uint8_t EiaCode(uint8_t c, bool lowerCase) {
  if (c >= 'A' && c <= 'Z') return kEiaLetters[c - 'A'];
  if (lowerCase && c >= 'a' && c <= 'z') return kEiaLetters[c - 'a'];
  for (auto [ch, b] : kEiaCodes)
    if (ch == c) return b;
  return 0;
}

uint8_t EiaControlCode(uint8_t control) {
  for (auto [ch, b] : kEiaControls)
    if (ch == control) return b;
  return 0;
}

std::string_view TapeCodeMenuText(int code) {
  CheckCode(code);
  static constexpr std::string_view kTexts[] = {
      "ISO/ASCII     EVEN PARITY", "ASCII         ODD PARITY", "ASCII         NO PARITY",
      "EIA RS-244-A  ODD PARITY",  "0-255 BINARY  NO PARITY",  "MOOG FIXED BLOCK FORMAT",
  };
  return kTexts[code - 1];
}

SendTable BuildSendTable(int code, bool forLoading) {
  CheckCode(code);
  // Starts as all zeros, which the fixed block code relies on: every character it does not set
  // below is sent as 0, the same byte as the digit "0".
  SendTable t{};
  switch (code) {
    case kTapeIsoEven:
    case kTapeAsciiOdd:
    case kTapeAsciiNone:
      for (int c = 0; c < 256; ++c) t[c] = AsciiSendCode(code, static_cast<uint8_t>(c), /*storedForms=*/true);
      break;
    case kTapeEia:
      // Characters without a code stay 0: a blank, unpunched row.
      for (int c = 0; c < 256; ++c) t[c] = EiaCode(static_cast<uint8_t>(c), /*lowerCase=*/!forLoading);
      // A typed backspace and tab, and the stored tab, DC2 and DC4.
      for (uint8_t k : {kBs, kTab}) t[k] = EiaControlCode(k);
      for (uint8_t k : {kTab, kDc2, kDc4}) t[k + kStoredControlOffset] = EiaControlCode(k);
      break;
    case kTapeBinary:
      for (int c = 0; c < 256; ++c) t[c] = static_cast<uint8_t>(c);
      break;
    case kTapeFixedBlock:
      t[kNul] = 79;
      t[kLf] = 128;
      t[kPercent] = 79;
      for (int d = 0; d <= 9; ++d) t['0' + d] = static_cast<uint8_t>(d);
      break;
  }
  return t;
}

ReceiveTable BuildReceiveTable(int code) {
  const SendTable send = BuildSendTable(code, /*forLoading=*/true);
  // Bytes that no character is sent as stay 0 and are ignored. In even parity that covers bytes of
  // odd parity, such as a plain 13.
  ReceiveTable r{};
  // Downwards, so the lowest character sent as a byte wins.
  for (int c = 255; c >= 0; --c) r[send[c]] = static_cast<uint8_t>(c);
  if (code == kTapeEia) {
    // NUL and the blank are both sent as 16, and the loop leaves the lower one, NUL, which would
    // make the row ignored.
    r[kEiaChannel5] = kBlank;
    // Every character without an EIA code is sent as 0, so the rule above
    // would take a blank tape row for the control character 1; blank rows
    // carry no character and are ignored.
    r[0] = 0;
  }
  if (code == kTapeFixedBlock) {
    // Here 0 is the code of the digit "0"; the characters without a code
    // (also sent as 0) must not take its place.
    r[0] = '0';
  }
  // Comes after the loop to override what it stored. The binary code is excepted because there
  // every byte value is data.
  if (code != kTapeBinary) {
    for (int b : {18, 20, 127, 146, 148, 255}) r[b] = 0;  // DC2, DC4, DEL with or without bit 7
  }
  return r;
}

std::string EndOfBlockText(int code) {
  CheckCode(code);
  if (code <= kTapeAsciiNone) return std::string{char(kCr), char(kLf)};
  if (code == kTapeBinary) return {};
  return std::string(1, char(kLf));
}

std::vector<uint8_t> EndOfBlock(int code) {
  const SendTable t = BuildSendTable(code, false);
  std::vector<uint8_t> out;
  for (char c : EndOfBlockText(code)) out.push_back(t[static_cast<uint8_t>(c)]);
  return out;
}

std::optional<uint8_t> EndOfRecord(int code) {
  CheckCode(code);
  if (!HasEndOfRecord(code)) return std::nullopt;
  // The code has to be tested first: the tables of codes 5 and 6 also hold a byte for "%" (37 and
  // 79), so the entry itself does not show that there is no end of record.
  return BuildSendTable(code, false)[kPercent];
}

std::vector<uint8_t> ConvertForSending(std::string_view text, const SendTable& table, SendState& state) {
  std::vector<uint8_t> out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    // The test looks at the text character, before conversion, because the table turns stored
    // control characters into the real ones. The result may be shorter than the text.
    if (!LeftOut(state, c, PunchControls::Stored)) out.push_back(table[c]);
  }
  return out;
}

std::string PreambleText(int code) {
  CheckCode(code);
  // Built by count, since a string literal would end at its first NUL. Converted, the ten become 0
  // in even parity, 128 in odd parity, 16 in EIA and 79 in the fixed block code.
  std::string text(10, char(kNul));
  if (code <= kTapeAsciiNone) text += char(kCr);
  if (code != kTapeBinary) text += char(kLf);
  return text;
}

std::vector<uint8_t> MakePreamble(int code) {
  SendState state;
  return ConvertForSending(PreambleText(code), BuildSendTable(code, false), state);
}

std::span<const uint8_t> TitleGlyph(uint8_t c) {
  if (c < kFirstGlyph || c > kLastGlyph) return {};
  const Glyph& g = kTitleFont[c - kFirstGlyph];
  // The span points into the constant font table, so it stays valid after the call.
  return {g.columns, g.width};
}

std::string TitleText(std::string_view number, std::string_view name) {
  return std::string(number) + "  " + std::string(name);
}

std::vector<uint8_t> MakeTitle(std::string_view title) {
  std::vector<uint8_t> out;
  for (char ch : title) {
    int c = static_cast<uint8_t>(ch);
    // "a" (97) becomes 65. The characters 91 to 96 land on 59 to 64, which are blank glyphs, and
    // "{" (123) becomes 91, which the next line turns into a blank.
    if (c > kLastGlyph) c -= 32;                     // lower-case letters become capitals
    if (c < kFirstGlyph || c > kLastGlyph) c = '@';  // blank glyph
    const auto glyph = TitleGlyph(static_cast<uint8_t>(c));
    out.insert(out.end(), glyph.begin(), glyph.end());
    Append(out, 2, 0);
  }
  return out;
}

TapeFraming TapeFramingOf(int code) {
  CheckCode(code);
  const SendTable t = BuildSendTable(code, false);
  TapeFraming f;
  f.feed = t[kNul];
  if (HasEndOfRecord(code)) f.endOfRecord = t[kPercent];
  f.eia = code == kTapeEia;
  // These go out as 4, 20 and 32 in every tape code, without parity or EIA conversion.
  f.closing = {char(kEot), char(kDc4), char(kBlank)};
  return f;
}

std::vector<uint8_t> BuildLeader(const TapeFraming& framing, std::span<const uint8_t> title) {
  std::vector<uint8_t> out(framing.opening.begin(), framing.opening.end());
  Append(out, 50, 0);
  out.insert(out.end(), title.begin(), title.end());
  Append(out, 20, 0);
  Append(out, 20, framing.feed);
  // In the leader "$" stands before the end of record; BuildTrailer puts it after, so the two ends
  // mirror each other.
  if (framing.eia) out.push_back(kEiaDollar);
  if (framing.endOfRecord) {
    out.push_back(*framing.endOfRecord);
    Append(out, framing.feedAfterLeaderRecord, framing.feed);
  }
  return out;
}

std::vector<uint8_t> BuildTrailer(const TapeFraming& framing, bool remoteStart) {
  std::vector<uint8_t> out;
  Append(out, framing.trailerFeed, framing.feed);
  if (framing.endOfRecord) out.push_back(*framing.endOfRecord);
  if (framing.eia) out.push_back(kEiaDollar);
  // For code 1 with the default layout the trailer is 10 + 1 = 11 bytes with remote start, and 20
  // + 180 + 3 more, 214 in all, without it.
  if (!remoteStart) {
    Append(out, 20, framing.feed);
    Append(out, 180, 0);
    out.insert(out.end(), framing.closing.begin(), framing.closing.end());
  }
  return out;
}

std::vector<uint8_t> MakeLeader(int code, std::string_view title, bool remoteStart) {
  // Worked out before the remote-start test, so an invalid code throws even when the leader is
  // empty.
  const TapeFraming framing = TapeFramingOf(code);
  if (remoteStart) return {};
  return BuildLeader(framing, MakeTitle(title));
}

std::vector<uint8_t> MakeTrailer(int code, bool remoteStart) { return BuildTrailer(TapeFramingOf(code), remoteStart); }

}  // namespace ncw
