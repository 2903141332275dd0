// The block scan: characters into address words with the lexical faults, the
// words into the G-code list and the address value slots, and the reading of
// a coordinate word's data in programming increments.
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "checker/checker.h"
#include "common/text.h"

namespace ncw {

namespace {

// Control characters arrive as code + 200 (the editor stores them so).
constexpr int kSkipOn = 220;   // character 20
constexpr int kSkipOff = 218;  // character 18
constexpr int kTab = 209;      // character 9

constexpr bool Opening(int c) { return c == '(' || c == '[' || c == '{'; }
constexpr bool Closing(int c) { return c == ')' || c == ']' || c == '}'; }
constexpr bool Blank(int c) { return c == ' ' || c == kTab; }

// What a character of a block is to the scan. Control characters count as
// their code + 200, so a byte and its +200 twin are the same kind.
enum Kind : uint8_t { kOther, kDigit, kAddress, kPoint, kMinus, kBlank, kOpening, kClosing, kSkipStart, kSkipEnd };

constexpr std::array<Kind, 256> kKindOf = [] {
  std::array<Kind, 256> t{};
  for (int ch = 0; ch < 256; ++ch) {
    const int c = ch < 32 ? ch + 200 : ch;
    Kind k = kOther;
    if (c == kSkipOn)
      k = kSkipStart;
    else if (c == kSkipOff)
      k = kSkipEnd;
    else if (Opening(c))
      k = kOpening;
    else if (Closing(c))
      k = kClosing;
    else if (IsAddressChar(c))
      k = kAddress;
    else if (c >= '0' && c <= '9')
      k = kDigit;
    else if (c == '.')
      k = kPoint;
    else if (c == '-')
      k = kMinus;
    else if (Blank(c))
      k = kBlank;
    t[static_cast<size_t>(ch)] = k;
  }
  return t;
}();

Kind KindOf(char ch) { return kKindOf[static_cast<unsigned char>(ch)]; }

int SlotOf(char letter) { return kSlotOfChar[static_cast<unsigned char>(letter)]; }

// Whether a G word's data is below 4, as Val reads it; data of digits alone
// (the usual two) is read here without Val.
bool BelowFour(std::string_view data) {
  size_t i = 0;
  while (i < data.size() && data[i] == '0') ++i;
  if (i == data.size()) return true;  // 0
  if (data.size() - i == 1 && data[i] >= '1' && data[i] <= '9') return data[i] < '4';
  bool digitsOnly = true;
  for (size_t j = i; j < data.size() && digitsOnly; ++j) digitsOnly = data[j] >= '0' && data[j] <= '9';
  if (digitsOnly) return false;  // two or more digits after the zeros
  return Val(data) < 4;
}

// Where the scan writes a block's texts in the record's room: the words
// first (no more characters than the block has), then the G codes made two
// digits, then the letters used.
struct Room {
  char* words;
  char* codes;
  char* letters;
  size_t codesUsed = 0, lettersUsed = 0;
  static size_t Needed(size_t blockSize) { return blockSize + 3 * static_cast<size_t>(kMaxWords); }
  explicit Room(std::string& room, size_t blockSize)
      : words(room.data()), codes(words + blockSize), letters(codes + 2 * static_cast<size_t>(kMaxWords)) {}
};

// The word analysis of one word (rule 1 of the checks and the sorting into the
// G-code list and the value slots).
void AnalyseWord(bool check, bool mill, const AddressSet& illegal, std::string_view word, BlockWords& words,
                 FaultMarks& marks, Room& room) {
  char address = word[0];
  if (word.size() == 1) {  // bare address: stores nothing
    if (check && address != '/') marks.Mark(Fault::NoData);
    return;
  }
  const std::string_view data = word.substr(1);
  if (address == 'G') {
    if (data.size() == 1) {
      char* code = room.codes + room.codesUsed;
      code[0] = '0';
      code[1] = data[0];
      room.codesUsed += 2;
      words.gCodes.Add(std::string_view(code, 2));
    } else {
      words.gCodes.Add(data);
    }
    if (BelowFour(data)) words.motionCancel = true;
    return;
  }
  if (check) {
    char letter = address;
    if (!mill) {  // lathes: U is an X move, W a Z move
      if (letter == 'U') letter = 'X';
      if (letter == 'W') letter = 'Z';
    }
    room.letters[room.lettersUsed++] = letter;  // a letter used twice is marked once all are known
  }
  if (illegal.Has(address)) marks.Mark(Fault::ImproperAddress);
  if (const int slot = SlotOf(address); slot != 0) words.values[static_cast<size_t>(slot)] = data;
}

// The word being collected, written at text[0..size), and what its rules
// need to know of it.
struct WordInScan {
  char* text = nullptr;  // none before the first address
  size_t size = 0;
  bool kept = false;  // one of the first kMaxWords, not a surplus word
  int number = 0;     // of the word, surplus words counted
  int pointWord = 0;  // the word that last received a decimal point
  int minusWord = 0;  // the word that last received a minus sign
};

// The run of digits, points and signs from block[i] on goes into the word at
// once, but for a second sign, which is dropped; the points and signs are
// marked by the rules of the word's address. Returns where the run ends.
// The scan's two functions start at a cache line, so that where their loops
// fall within one does not depend on where the linker puts them: their speed
// moved by a tenth from one binary to another without it.
[[gnu::aligned(64)]] size_t TakeRun(std::string_view block, size_t i, WordInScan& w, const MachineLookups& lists,
                                    FaultMarks& marks) {
  const char address = w.text[0];
  // Held in locals: a write through the word's characters may alias anything.
  const char* const data = block.data();
  const size_t n = block.size();
  char* out = w.text + w.size;
  size_t j = i;
  for (; j < n; ++j) {
    const char c = data[j];
    const Kind next = KindOf(c);
    if (next == kPoint) {
      if (w.pointWord == w.number || !lists.decimal.Has(address)) marks.Mark(Fault::DecimalPoint);
      w.pointWord = w.number;
    } else if (next == kMinus) {
      if (w.minusWord == w.number) {
        marks.Mark(Fault::MinusSign);
        continue;
      }
      // Not right after the address, or not an address that takes a sign.
      if (out - w.text > 1 || !lists.negative.Has(address)) marks.Mark(Fault::MinusSign);
      w.minusWord = w.number;
    } else if (next != kDigit) {
      break;
    }
    *out++ = c;
  }
  w.size = static_cast<size_t>(out - w.text);
  return j;
}

}  // namespace

void BlockWords::Clear() {
  words.Clear();
  gCodes.Clear();
  values.fill({});
  addressesUsed = {};
  motionCancel = false;
}

void BlockWords::Set(char letter, std::string text) {
  const size_t slot = kSlotOfChar[static_cast<unsigned char>(letter)];
  made_[slot] = std::move(text);
  values[slot] = made_[slot];
}

[[gnu::aligned(64)]] void ScanBlock(CheckContext& ctx, std::string_view block, BlockWords& words, FaultMarks& marks) {
  const MachineData& m = *ctx.machine;
  const bool check = ctx.mode == RunMode::Check;
  words.Clear();
  marks.Clear();
  ctx.lookups.Update(m);
  const size_t n = block.size();
  if (words.room_.size() < Room::Needed(n)) words.room_.resize(Room::Needed(n));
  Room room(words.room_, n);

  bool skipping = ctx.skipStretch;  // between a character 20 and the next 18
  bool comment = false;             // comments end with their block
  WordInScan w;
  char* wordsEnd = room.words;  // after the last kept word; a surplus word is written there and dropped
  const auto finishWord = [&] {
    if (!w.kept) return;
    words.words.Add(std::string_view(w.text, w.size));
    wordsEnd = w.text + w.size;
    w.kept = false;
  };

  for (size_t i = 0; i < n; ++i) {
    const Kind kind = KindOf(block[i]);
    if (skipping || comment) [[unlikely]] {
      // A skip stretch ends at its character 18 alone; within a comment a
      // character 20 starts one, and only a closing bracket ends the comment.
      if (skipping) {
        if (kind == kSkipEnd) skipping = false;
      } else if (kind == kSkipStart) {
        skipping = true;
      } else if (kind == kClosing) {
        comment = false;
      }
      continue;
    }
    if (kind == kAddress) {
      finishWord();
      ++w.number;
      w.text = wordsEnd;
      w.kept = !words.words.Full();
      // The address and the digits right after it make the word at once, a
      // point or sign right after them goes on with its run, and the blanks
      // after the word are passed over.
      char* out = w.text;
      *out++ = block[i];
      size_t j = i + 1;
      for (; j < n && KindOf(block[j]) == kDigit; ++j) *out++ = block[j];
      w.size = static_cast<size_t>(out - w.text);
      if (j < n && (KindOf(block[j]) == kPoint || KindOf(block[j]) == kMinus))
        j = TakeRun(block, j, w, ctx.lookups, marks);
      while (j < n && KindOf(block[j]) == kBlank) ++j;
      i = j - 1;
      continue;
    }
    switch (kind) {
      case kAddress:
      case kBlank:
      case kSkipEnd: continue;
      case kSkipStart: skipping = true; continue;
      case kOpening: comment = true; continue;
      case kDigit:
      case kPoint:
      case kMinus:
        if (!w.text) {
          marks.Mark(Fault::NoAddress);  // data before any address
          continue;
        }
        i = TakeRun(block, i, w, ctx.lookups, marks) - 1;
        continue;
      case kClosing:
      case kOther:
        if (!w.text)
          marks.Mark(Fault::NoAddress);
        else if (check)
          marks.Mark(Fault::InvalidCharacter);  // dropped; a plot run drops it silently
        continue;
    }
  }
  finishWord();
  ctx.skipStretch = skipping;

  for (const std::string_view kept : words.words)
    AnalyseWord(check, ctx.lookups.mill, ctx.lookups.illegal, kept, words, marks, room);
  words.addressesUsed = std::string_view(room.letters, room.lettersUsed);
  if (check) {
    AddressSet used;
    for (char letter : words.addressesUsed) {
      if (used.Has(letter)) marks.Mark(Fault::Contradiction);
      used.Add(letter);
    }
  }
  // The F word stays in force from block to block.
  if (const std::string_view f = words.Value('F'); !f.empty()) {
    if (!SameShortText(f, ctx.feed)) ctx.feed.assign(f);
  } else {
    words.Value('F') = ctx.feed;
  }
}

// Increments per unit are 10 to the power (increment item + 2) in inch mode
// and (increment item + 1) in metric mode.
constexpr int kMaxIncrementItem = 9;
constexpr std::array<double, kMaxIncrementItem + 3> kPowersOfTen = {1,   10,  1e2, 1e3, 1e4,  1e5,
                                                                    1e6, 1e7, 1e8, 1e9, 1e10, 1e11};

double IncrementsPerUnit(bool metric, const MachineData& machine) {
  // The increment items are choices of a number of decimal places; a value
  // beyond any machine's is taken as the finest increment there is.
  const int power = metric ? ItemWhole(machine.incrementMetric, 0, kMaxIncrementItem) + 1
                           : ItemWhole(machine.incrementInch, 0, kMaxIncrementItem) + 2;
  return kPowersOfTen[static_cast<size_t>(power)];
}

namespace {

// A word with a decimal point, to the nearest increment: the product of a
// decimal fraction and a power of ten is rarely exact (1.001 x 10000 comes
// out as 10009.999...), and a control reads the digits, not the product.
double PointWordIncrements(std::string_view data, double incrementsPerUnit) {
  return std::nearbyint(Val(data) * incrementsPerUnit);
}

}  // namespace

double WordToIncrements(std::string_view data, const MachineData& machine, double incrementsPerUnit) {
  const std::string& noPoint = machine.noPointMeaning;
  if (noPoint == "2" || noPoint == "3") {
    // Leading-zero reading: the digits are placed from the left in a field of
    // fixed width, one wider for a minus sign.
    std::string s(data);
    size_t minus = s.find('-');
    size_t width = 9 - static_cast<size_t>(Val(noPoint)) + (minus == std::string::npos ? 0 : minus + 1);
    s = (s + "0000000").substr(0, width);
    return s.find('.') == std::string::npos ? Val(s) : PointWordIncrements(s, incrementsPerUnit);
  }
  return data.find('.') == std::string_view::npos ? Val(data) : PointWordIncrements(data, incrementsPerUnit);
}

double WordToIncrements(std::string_view data, bool metric, const MachineData& machine) {
  return WordToIncrements(data, machine, IncrementsPerUnit(metric, machine));
}

}  // namespace ncw
