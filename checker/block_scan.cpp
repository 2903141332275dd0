// The block scan: characters into address words with the lexical faults, the
// words into the G-code list and the address value slots, and the reading of
// a coordinate word's data in programming increments.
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

// The word analysis of one word (rule 1 of the checks and the sorting into the
// G-code list and the value slots).
void AnalyseWord(const CheckContext& ctx, const std::string& word, BlockWords& words, FaultMarks& marks) {
  const bool check = ctx.mode == RunMode::Check;
  char address = word[0];
  if (word.size() == 1) {  // bare address: stores nothing
    if (check && address != '/') marks.slot[4] = true;
    return;
  }
  std::string data = word.substr(1);
  if (address == 'G') {
    if (data.size() == 1) data = "0" + data;
    if (Val(data) < 4) words.motionCancel = true;
    words.gCodes.push_back(data);
    return;
  }
  if (check) {
    char used = address;
    if (!IsMill(*ctx.machine)) {  // lathes: U is an X move, W a Z move
      if (used == 'U') used = 'X';
      if (used == 'W') used = 'Z';
    }
    if (words.addressesUsed.find(used) != std::string::npos) marks.slot[13] = true;
    words.addressesUsed += used;
  }
  if (HasAddress(ctx.machine->illegalAddresses, address)) marks.slot[3] = true;
  size_t slot = kAddressSlots.find(address);
  if (slot != std::string_view::npos) words.values[slot + 1] = data;
}

}  // namespace

const std::string& BlockWords::Value(char letter) const {
  static const std::string none;
  size_t slot = kAddressSlots.find(letter);
  return slot == std::string_view::npos || letter == 0 ? none : values[slot + 1];
}

void ScanBlock(CheckContext& ctx, std::string_view block, BlockWords& words, FaultMarks& marks) {
  const MachineData& m = *ctx.machine;
  const bool check = ctx.mode == RunMode::Check;
  words = BlockWords{};
  words.values[16] = ctx.feed;  // the F word stays in force from block to block
  marks = FaultMarks{};

  bool comment = false;  // comments end with their block
  bool started = false;  // a word has begun in this block
  std::string surplus;   // a word beyond the 15th: scanned, not kept
  auto current = [&]() -> std::string& {
    return surplus.empty() ? words.words.back() : surplus;
  };

  for (unsigned char ch : block) {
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
      started = true;
      if (surplus.empty() && words.words.size() < static_cast<size_t>(kMaxWords)) {
        words.words.emplace_back(1, static_cast<char>(c));
      } else {
        surplus.assign(1, static_cast<char>(c));
      }
      continue;
    }
    if (!started) {  // data before any address
      if (!Blank(c)) marks.slot[2] = true;
      continue;
    }
    std::string& word = current();
    if (c >= '0' && c <= '9') {
      word += static_cast<char>(c);
    } else if (c == '.') {
      if (word.find('.') != std::string::npos) marks.slot[5] = true;
      if (!HasAddress(m.decimalAddresses, word[0])) marks.slot[5] = true;
      word += '.';
    } else if (c == '-') {
      if (word.find('-') != std::string::npos) {
        marks.slot[6] = true;  // a second sign is dropped
      } else {
        if (word.size() > 1) marks.slot[6] = true;  // not right after the address
        if (!HasAddress(m.negativeAddresses, word[0])) marks.slot[6] = true;
        word += '-';
      }
    } else if (check && !Blank(c)) {
      marks.slot[14] = true;  // dropped; a plot run drops it silently
    }
  }

  for (const std::string& word : words.words) AnalyseWord(ctx, word, words, marks);
  if (!words.values[16].empty()) ctx.feed = words.values[16];
}

double WordToIncrements(std::string_view data, bool metric, const MachineData& machine) {
  std::string s(data);
  const std::string& noPoint = machine.noPointMeaning;
  if (noPoint == "2" || noPoint == "3") {
    // Leading-zero reading: the digits are placed from the left in a field of
    // fixed width, one wider for a minus sign.
    size_t minus = s.find('-');
    size_t width = 9 - static_cast<size_t>(Val(noPoint)) + (minus == std::string::npos ? 0 : minus + 1);
    s = (s + "0000000").substr(0, width);
  }
  if (s.find('.') == std::string::npos) return Val(s);
  int power = metric ? static_cast<int>(Val(machine.incrementMetric)) + 1
                     : static_cast<int>(Val(machine.incrementInch)) + 2;
  double scale = 1;
  for (int i = 0; i < power; ++i) scale *= 10;
  for (int i = 0; i > power; --i) scale /= 10;
  return Val(s) * scale;
}

}  // namespace ncw
