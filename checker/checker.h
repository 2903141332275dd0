// Testing NC blocks against a machine description: the block scan into
// address words, the rules with the program's modal G-code state, and the
// report of faulty blocks. The check run (and later the plot run) feeds it
// one block at a time.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine_file.h"
#include "platform/platform.h"
#include "platform/result.h"

namespace ncw {

enum class RunMode { Check, Plot };

// The program's modal state: sixteen G-code groups (two-digit codes without
// the letter, or empty) and the block values kept beside them.
struct ModalState {
  std::array<std::string, 16> groups;
  double spindle = 0;       // value of the last S word
  bool latheCycle = false;  // a lathe turning cycle is in force in this block
  long tool = 0;            // tool number of the current block
  long offset = 0;          // offset number of the current block

  // Metric programming: the units group (6) ends in "1"; anything else,
  // including the units marker, counts as inch.
  bool Metric() const { return !groups[6].empty() && groups[6].back() == '1'; }
};

// Put in group 6 when coordinates come before any units code: counts as inch,
// is not empty, so the missing units are reported only once.
inline constexpr const char* kUnitsMarker = "IN";

// A block keeps at most this many words; the words after the 15th are scanned
// (their decimal points and minus signs are still tested) but not kept.
inline constexpr int kMaxWords = 15;

// The address letters with a value slot, slot 1 = X ... 17 = E.
inline constexpr std::string_view kAddressSlots = "XYZMSUWTRIJKLDHFE";

// The fault slots of a block by what they report (slots 8, 10 and 12 have no
// rule and are never marked).
enum class Fault : int {
  InvalidGCode = 1,       // a G code no group lists
  NoAddress = 2,          // a number, sign or point before any address
  ImproperAddress = 3,    // an address the machine does not accept
  NoData = 4,             // a bare address
  DecimalPoint = 5,       // a second point, or a point the address may not carry
  MinusSign = 6,          // a second sign, a sign not after the address, or one it may not carry
  ImproperMCode = 7,      // an M code the machine does not accept
  TooManyTools = 9,       // a tool number above the machine's number of tools
  OffsetTooLarge = 11,    // an offset number above the machine's number of offsets
  Contradiction = 13,     // an address twice, or two codes of one group
  InvalidCharacter = 14,  // a character that has no place in a block
  UnitsNotSet = 15,       // coordinates before inch or metric mode is known
};
inline constexpr int kFaultSlots = 15;

// The fault slots 1-15 of one block (index 0 unused) and what their messages name.
struct FaultMarks {
  std::array<bool, kFaultSlots + 1> slot{};
  std::string invalidGCode;  // the first code no group lists
  std::string mData;         // the M data as the rules left it
  std::string tData;         // the T data
  void Mark(Fault f) { slot[static_cast<int>(f)] = true; }
  bool Has(Fault f) const { return slot[static_cast<int>(f)]; }
  bool Any() const {
    // The sixteen flags read as two words.
    static_assert(sizeof slot == 2 * sizeof(uint64_t));
    uint64_t low = 0, high = 0;
    std::memcpy(&low, slot.data(), sizeof low);
    std::memcpy(&high, slot.data() + sizeof low, sizeof high);
    return (low | high) != 0;
  }
  // No slot marked; the texts keep their room for the next block.
  void Clear() {
    slot = {};
    invalidGCode.clear();
    mData.clear();
    tData.clear();
  }
};

// The slot of an address letter of kAddressSlots (1-17), 0 for any other character.
constexpr int AddressSlot(char letter) {
  for (size_t i = 0; i < kAddressSlots.size(); ++i)
    if (kAddressSlots[i] == letter) return static_cast<int>(i) + 1;
  return 0;
}

// AddressSlot of every character, looked up.
inline constexpr std::array<uint8_t, 256> kSlotOfChar = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = static_cast<uint8_t>(AddressSlot(static_cast<char>(c)));
  return t;
}();

struct CheckContext;

// Up to kMaxWords texts in block order, each a view of the record that made
// it (BlockWords); compared with a list of strings as the list it stands for.
class WordList {
 public:
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::string_view operator[](size_t i) const { return items_[i]; }
  std::string_view back() const { return items_[count_ - 1]; }
  const std::string_view* begin() const { return items_.data(); }
  const std::string_view* end() const { return items_.data() + count_; }
  bool Full() const { return count_ == items_.size(); }
  void Add(std::string_view text) { items_[count_++] = text; }
  void Clear() { count_ = 0; }

  friend bool operator==(const WordList& list, const std::vector<std::string>& texts) {
    if (list.size() != texts.size()) return false;
    for (size_t i = 0; i < texts.size(); ++i)
      if (list[i] != texts[i]) return false;
    return true;
  }

 private:
  std::array<std::string_view, kMaxWords> items_{};
  size_t count_ = 0;
};

// The words of one block. The texts are views of the record's own room (or
// of the F word in force, CheckContext::feed), made again by every scan: a
// record is scanned and read in place, and copied or moved only while it
// holds nothing (BlockWords{}).
struct BlockWords {
  WordList words;                           // address character + data, in block order
  WordList gCodes;                          // data of every G word, two digits at least
  std::array<std::string_view, 18> values;  // slots 1-17 of "XYZMSUWTRIJKLDHFE" (index 0 unused)
  std::string_view addressesUsed;
  bool motionCancel = false;  // a G word below 4

  BlockWords() = default;
  BlockWords(const BlockWords&) = delete;
  BlockWords& operator=(const BlockWords&) = delete;
  BlockWords(BlockWords&&) = default;
  BlockWords& operator=(BlockWords&&) = default;

  // The value slot of an address letter of kAddressSlots (an empty text for
  // any other letter).
  std::string_view Value(char letter) const {
    const uint8_t slot = kSlotOfChar[static_cast<unsigned char>(letter)];
    return slot == 0 ? std::string_view() : values[slot];
  }
  // The value slot of a letter of kAddressSlots, to be pointed elsewhere or
  // emptied (any other letter reaches the unused slot 0).
  std::string_view& Value(char letter) { return values[kSlotOfChar[static_cast<unsigned char>(letter)]]; }
  // A value of the record's own making (a slot of kAddressSlots): kept in
  // the record until the slot is set again.
  void Set(char letter, std::string text);

  // Every word, code and value emptied.
  void Clear();

 private:
  friend void ScanBlock(CheckContext& ctx, std::string_view block, BlockWords& words, FaultMarks& marks);
  std::string room_;                  // the texts of the scan
  std::array<std::string, 18> made_;  // the values of Set
};

// Whether two short texts (a machine data item, a word's data) are the
// same, compared where they stand rather than by a call.
constexpr bool SameShortText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Whether a character begins a word: '/', ':' or a letter A-Z.
constexpr bool IsAddressChar(int c) { return c == '/' || c == ':' || (c >= 'A' && c <= 'Z'); }

// A set of address characters, looked up without a search: what HasAddress
// answers for an address character and the letters of a machine data item
// (the other characters of the item can never be asked for). The low six
// bits of an address character tell it from every other, so the set is one
// word with a bit for each.
class AddressSet {
 public:
  AddressSet() = default;
  explicit AddressSet(std::string_view letters) {
    for (char c : letters)
      if (IsAddressChar(c)) Add(c);
  }
  void Add(char address) { bits_ |= Bit(address); }
  bool Has(char address) const { return (bits_ & Bit(address)) != 0; }

 private:
  static constexpr uint64_t Bit(char c) { return uint64_t{1} << (static_cast<unsigned char>(c) & 63U); }
  uint64_t bits_ = 0;
};

// What the scan and the rules look up in the machine data at every block:
// made from it at the run's power-up (PowerUp), and again when a block is
// tested against other machine data.
struct MachineLookups {
  AddressSet decimal, negative, illegal;  // the address lists
  bool mill = false;                      // IsMill
  double offsetLimit = 0, toolLimit = 0;  // the numbers of offsets and tools, as Val reads them
  void Make(const MachineData& m);
  void Update(const MachineData& m) {
    if (from_ != &m) Make(m);
  }
  // The first G-code group whose list holds the code as a pair (at 1-2,
  // 3-4...), -1 for none; two digits are looked up, any other code searched.
  int GroupOf(std::string_view code, const MachineData& m) const;

 private:
  std::array<int8_t, 100> groupOfDigits_{};
  const MachineData* from_ = nullptr;
};

// The value of a text that mostly stays the same from block to block (an
// item of the machine data, the F word in force): Val read again only when
// the text changes.
class NumberMemo {
 public:
  double Of(std::string_view text);

 private:
  std::string text_;
  double value_ = 0;
};

// What a run keeps from block to block.
struct CheckContext {
  const MachineData* machine = nullptr;
  std::string machineFileName;  // as the operator typed it; named in messages
  RunMode mode = RunMode::Check;
  ModalState modal;
  bool skipStretch = false;      // between a character 20 and the next 18, across blocks
  std::string feed;              // the F word in force, carried from block to block
  double toolChangeSeconds = 0;  // tool changes found, for the plot's time estimate
  MachineLookups lookups;        // for the scan and the rules
  NumberMemo feedValue;          // of the F word in force, for the rules
};

// Empties the sixteen groups and sets the power-up values of the machine.
// The rest of what a run carries from block to block starts afresh as well:
// spindle value, tool and offset 0, no lathe cycle, no skip stretch, no F word,
// no tool change time; the machine's lookups are made anew.
void PowerUp(CheckContext& ctx);

enum class BlockVerdict { NoWords, Passed, Faulty };

// The character scan and word analysis of one block: rebuilds `words` (the F
// slot starts as ctx.feed and a new F word replaces ctx.feed), carries the
// skip stretch in ctx.skipStretch, clears `marks` first and marks slots 2, 5,
// 6, 14 (scan) and 3, 4, 13 (word rules).
void ScanBlock(CheckContext& ctx, std::string_view block, BlockWords& words, FaultMarks& marks);

// The rules after the scan: modal G-code groups, lathe cycles, motion code
// form, F0, E, S, M, T and units tests. Updates ctx (modal state, feed, tool
// change time) and the words' M and F slots; marks slots 1, 7, 9, 11, 13, 15.
void CheckBlock(CheckContext& ctx, BlockWords& words, FaultMarks& marks);

// Scans one block into words and applies the rules: the modal state and the
// block values are updated; faults are marked in `marks`. A block without any
// word is NoWords and its marks are dropped.
BlockVerdict TestBlock(CheckContext& ctx, std::string_view block, BlockWords& words, FaultMarks& marks);

// A coordinate word's data in programming increments (inch or metric mode).
double WordToIncrements(std::string_view data, bool metric, const MachineData& machine);
// The same with the increments per inch or millimetre already known
// (IncrementsPerUnit), for readers that take many words in the same units.
double IncrementsPerUnit(bool metric, const MachineData& machine);
double WordToIncrements(std::string_view data, const MachineData& machine, double incrementsPerUnit);

// Reports a faulty block: "LINE " + the line number as a list item + ": " +
// the block ("LINE  12 : G1 X1"; a plot run fills it to cover row 1), then
// one message per marked slot from column 15, on the screen (scrolling) and,
// with `printer`, on the printer; clears the marks. Returns 0 or the printer's
// error number. (A plot run's own ending after the report is the caller's.)
Status ReportFaults(Platform& p, CheckContext& ctx, int line, std::string_view block, FaultMarks& marks, bool printer);

// The message of one fault slot (empty for a slot without a message).
std::string FaultMessage(int slot, const CheckContext& ctx, const FaultMarks& marks);
void AppendFaultMessage(std::string& out, int slot, const CheckContext& ctx, const FaultMarks& marks);  // onto `out`

// A plot run's ending after its report: the line of 25 blanks,
// "PRESS ANY KEY TO RETURN TO MENU" and 24 blanks, then WaitKey. Closing the
// files and leaving the run stay with the caller.
void EndPlotReport(Platform& p);

}  // namespace ncw
