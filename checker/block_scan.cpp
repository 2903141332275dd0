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

bool AddressChar(int c) { return c == '/' || c == ':' || (c >= 'A' && c <= 'Z'); }
bool Opening(int c) { return c == '(' || c == '[' || c == '{'; }
bool Closing(int c) { return c == ')' || c == ']' || c == '}'; }
bool Blank(int c) { return c == ' ' || c == kTab; }

// The slot of every character: 1-17 for the letters of kAddressSlots, 0 otherwise.
constexpr std::array<uint8_t, 256> kSlotOf = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = static_cast<uint8_t>(AddressSlot(static_cast<char>(c)));
  return t;
}();

int SlotOf(char letter) { return kSlotOf[static_cast<unsigned char>(letter)]; }

// The word analysis of one word (rule 1 of the checks and the sorting into the
// G-code list and the value slots).
void AnalyseWord(const CheckContext& ctx, bool mill, const std::string& word, BlockWords& words, FaultMarks& marks) {
  const bool check = ctx.mode == RunMode::Check;
  char address = word[0];
  if (word.size() == 1) {  // bare address: stores nothing
    if (check && address != '/') marks.Mark(Fault::NoData);
    return;
  }
  const std::string_view data = std::string_view(word).substr(1);
  if (address == 'G') {
    std::string& code = words.gCodes.emplace_back();
    if (data.size() == 1) code += '0';
    code += data;
    if (Val(data) < 4) words.motionCancel = true;
    return;
  }
  if (check) {
    char used = address;
    if (!mill) {  // lathes: U is an X move, W a Z move
      if (used == 'U') used = 'X';
      if (used == 'W') used = 'Z';
    }
    if (words.addressesUsed.find(used) != std::string::npos) marks.Mark(Fault::Contradiction);
    words.addressesUsed += used;
  }
  if (HasAddress(ctx.machine->illegalAddresses, address)) marks.Mark(Fault::ImproperAddress);
  if (SlotOf(address) != 0) words.Value(address) = data;
}

}  // namespace

const std::string& BlockWords::Value(char letter) const {
  static const std::string none;
  const int slot = SlotOf(letter);
  return slot == 0 ? none : values[static_cast<size_t>(slot)];
}

std::string& BlockWords::Value(char letter) { return values[static_cast<size_t>(SlotOf(letter))]; }

void BlockWords::Clear() {
  words.clear();
  gCodes.clear();
  for (std::string& v : values) v.clear();
  addressesUsed.clear();
  motionCancel = false;
}

void ScanBlock(CheckContext& ctx, std::string_view block, BlockWords& words, FaultMarks& marks) {
  const MachineData& m = *ctx.machine;
  const bool check = ctx.mode == RunMode::Check;
  words.Clear();
  words.Value('F') = ctx.feed;  // the F word stays in force from block to block
  marks.Clear();

  bool comment = false;         // comments end with their block
  std::string* word = nullptr;  // the word being collected; none before the first
  std::string surplus;          // a word beyond the 15th: scanned, not kept
  int wordNumber = 0;           // of the word being collected, surplus words counted
  int pointWord = 0;            // the word that last received a decimal point
  int minusWord = 0;            // the word that last received a minus sign

  const size_t n = block.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char ch = static_cast<unsigned char>(block[i]);
    int c = ch < 32 ? ch + 200 : ch;
    if (ctx.skipStretch) {
      if (c == kSkipOff) ctx.skipStretch = false;
      continue;
    }
    if (c == kSkipOn) {
      ctx.skipStretch = true;
      continue;
    }
    if (c == kSkipOff) continue;
    if (comment) {
      if (Closing(c)) comment = false;
      continue;
    }
    if (Opening(c)) {
      comment = true;
      continue;
    }
    if (AddressChar(c)) {
      ++wordNumber;
      if (word != &surplus && words.words.size() < static_cast<size_t>(kMaxWords)) {
        word = &words.words.emplace_back(1, static_cast<char>(c));
      } else {
        surplus.assign(1, static_cast<char>(c));
        word = &surplus;
      }
      continue;
    }
    if (!word) {  // data before any address
      if (!Blank(c)) marks.Mark(Fault::NoAddress);
      continue;
    }
    if (c >= '0' && c <= '9') {
      // A run of digits goes into the word at once.
      size_t j = i + 1;
      while (j < n && block[j] >= '0' && block[j] <= '9') ++j;
      word->append(block.substr(i, j - i));
      i = j - 1;
    } else if (c == '.') {
      if (pointWord == wordNumber) marks.Mark(Fault::DecimalPoint);
      if (!HasAddress(m.decimalAddresses, (*word)[0])) marks.Mark(Fault::DecimalPoint);
      *word += '.';
      pointWord = wordNumber;
    } else if (c == '-') {
      if (minusWord == wordNumber) {
        marks.Mark(Fault::MinusSign);  // a second sign is dropped
      } else {
        if (word->size() > 1) marks.Mark(Fault::MinusSign);  // not right after the address
        if (!HasAddress(m.negativeAddresses, (*word)[0])) marks.Mark(Fault::MinusSign);
        *word += '-';
        minusWord = wordNumber;
      }
    } else if (check && !Blank(c)) {
      marks.Mark(Fault::InvalidCharacter);  // dropped; a plot run drops it silently
    }
  }

  const bool mill = IsMill(m);
  for (const std::string& kept : words.words) AnalyseWord(ctx, mill, kept, words, marks);
  if (const std::string& f = words.Value('F'); !f.empty()) ctx.feed = f;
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
