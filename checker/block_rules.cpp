// The checker rules of a scanned block against the machine data, the modal
// G-code state of the program, and the report of a faulty block.
#include <algorithm>
#include <string>

#include "checker/checker.h"
#include "common/text.h"
#include "common/ui.h"

namespace ncw {

namespace {

// Whether a code list holds the code as a pair at an odd position (1-2, 3-4...).
bool ListHoldsPair(std::string_view list, std::string_view code) {
  if (code.size() != 2) return false;
  for (size_t i = 0; i + 1 < list.size(); i += 2)
    if (list[i] == code[0] && list[i + 1] == code[1]) return true;
  return false;
}

// The first G-code group whose list holds the code as a pair, -1 for none.
int FirstGroupListing(const MachineData& m, std::string_view code) {
  for (int g = 0; g < kGCodeGroups; ++g) {
    const std::string& list = m.gCodeGroups[g];
    if (list.size() >= 2 && ListHoldsPair(list, code)) return g;
  }
  return -1;
}

// Rule 3: every G code of the block into the first group that lists it.
void SortGCodes(CheckContext& ctx, const BlockWords& words, FaultMarks& marks) {
  std::array<bool, kGCodeGroups> matched{};
  for (const std::string_view code : words.gCodes) {
    const int g = ctx.lookups.GroupOf(code, *ctx.machine);
    if (g < 0) {
      if (code.size() != 2) continue;
      marks.Mark(Fault::InvalidGCode);
      marks.invalidGCode = code;
      return;  // the codes after the first unlisted one are not examined
    }
    if (matched[g]) marks.Mark(Fault::Contradiction);  // two codes of one group
    matched[g] = true;
    if (!SameShortText(ctx.modal.groups[g], code)) ctx.modal.groups[g] = code;
  }
}

// Rules 4 and 5: lathe turning cycles and the form of the motion code.
void MotionCode(CheckContext& ctx) {
  const MachineData& m = *ctx.machine;
  std::string& motion = ctx.modal.groups[1];
  ctx.modal.latheCycle = false;
  if (!ctx.lookups.mill) {
    int code = static_cast<int>(Val(motion));
    bool unitsSeven = m.gCodeGroups[6].find('7') != std::string::npos;
    bool cycle = ((code == 20 || code == 21 || code == 24) && unitsSeven) ||
                 ((code == 77 || code == 78 || code == 79 || code == 90 || code == 92 || code == 94) && !unitsSeven);
    if (cycle) {
      ctx.modal.latheCycle = true;
      return;
    }
    if (code == 32 || code == 33 || code == 34) return;  // threading keeps its code
  }
  if (motion.size() == 2) motion[0] = '0';
}

// Rule 11: tool and offset numbers, their limits and the tool change time.
void ToolTest(CheckContext& ctx, const BlockWords& words, FaultMarks& marks) {
  const MachineData& m = *ctx.machine;
  const std::string_view t = words.Value('T');
  double tool = 0, offset = 0;
  // Most blocks have none of these words; an empty one is 0 without Val.
  const auto value = [](std::string_view data) { return data.empty() ? 0.0 : Val(data); };
  if (ctx.lookups.mill || ChoiceIs(m.tCodeMeaning, 1)) {
    tool = value(t);
    offset = std::max(value(words.Value('D')), value(words.Value('H')));
  } else {
    // The last k digits of the T word select the offset.
    size_t k = ChoiceIs(m.tCodeMeaning, 3) ? 2 : ChoiceIs(m.tCodeMeaning, 2) ? 1 : 0;
    offset = k == 0 ? 0 : Val(t.size() > k ? t.substr(t.size() - k) : t);
    tool = t.size() > k ? Val(t.substr(0, t.size() - k)) : 0;
  }
  ctx.modal.tool = tool == 0 ? 0 : ClampToLong(tool);  // mostly 0, without the call
  ctx.modal.offset = offset == 0 ? 0 : ClampToLong(offset);
  if (offset > ctx.lookups.offsetLimit) marks.Mark(Fault::OffsetTooLarge);
  if (tool > ctx.lookups.toolLimit) {
    marks.Mark(Fault::TooManyTools);
    marks.tData = t;
  } else if (!t.empty() && tool != 0) {
    ctx.toolChangeSeconds += ItemNumber(m.toolChangeTime);
  }
}

// One line of a report: a line longer than the screen is wrapped in pieces
// of 80 columns, each printed as a line of its own, so that the report
// scrolls at the bottom of the screen and never reaches the key line.
void ReportLine(Screen& s, std::string_view text) {
  while (text.size() > static_cast<size_t>(kCols)) {
    s.PrintLine(text.substr(0, kCols));
    text.remove_prefix(kCols);
  }
  s.PrintLine(text);
}

}  // namespace

double NumberMemo::Of(std::string_view text) {
  if (!SameShortText(text, text_)) {
    text_.assign(text);
    value_ = Val(text);
  }
  return value_;
}

void MachineLookups::Make(const MachineData& m) {
  decimal = AddressSet(m.decimalAddresses);
  negative = AddressSet(m.negativeAddresses);
  illegal = AddressSet(m.illegalAddresses);
  mill = IsMill(m);
  offsetLimit = Val(m.toolOffsets);
  toolLimit = Val(m.toolCount);
  for (size_t code = 0; code < groupOfDigits_.size(); ++code) {
    const std::array<char, 2> digits = {static_cast<char>('0' + code / 10), static_cast<char>('0' + code % 10)};
    groupOfDigits_[code] = static_cast<int8_t>(FirstGroupListing(m, std::string_view(digits.data(), 2)));
  }
  from_ = &m;
}

int MachineLookups::GroupOf(std::string_view code, const MachineData& m) const {
  const bool digits = code.size() == 2 && code[0] >= '0' && code[0] <= '9' && code[1] >= '0' && code[1] <= '9';
  if (!digits) return FirstGroupListing(m, code);
  return groupOfDigits_[static_cast<size_t>((code[0] - '0') * 10 + (code[1] - '0'))];
}

void PowerUp(CheckContext& ctx) {
  const MachineData& m = *ctx.machine;
  ctx.modal = ModalState{};
  ctx.skipStretch = false;
  ctx.feed.clear();
  ctx.toolChangeSeconds = 0;
  ctx.lookups.Make(m);
  auto& g = ctx.modal.groups;
  g[1] = ChoiceIs(m.powerUpMotion, 2) ? "01" : "00";
  g[3] = ChoiceIs(m.powerUpDistance, 2) ? "91" : "90";
  g[6] = ChoiceIs(m.powerUpUnits, 1) ? "20" : ChoiceIs(m.powerUpUnits, 2) ? "21" : "";
  g[5] = ChoiceIs(m.powerUpFeedMode, 2) ? "99" : "98";
  g[2] = IsMill(m) ? "17" : "";
}

void CheckBlock(CheckContext& ctx, BlockWords& words, FaultMarks& marks) {
  const MachineData& m = *ctx.machine;
  ctx.lookups.Update(m);
  auto& groups = ctx.modal.groups;
  // 2. One-shot groups last one block.
  groups[0].clear();
  groups[4].clear();
  groups[9].clear();
  // 3-5. G codes, lathe cycles, motion code form.
  SortGCodes(ctx, words, marks);
  MotionCode(ctx);
  // 6. A one-digit M code is written with two.
  if (const std::string_view m1 = words.Value('M'); m1.size() == 1) words.Set('M', std::string{'0', m1[0]});
  const std::string_view mData = words.Value('M');
  // 7. After F0 (until a non-zero F word) every move is rapid.
  if (const std::string_view feed = words.Value('F'); !feed.empty() && ctx.feedValue.Of(feed) == 0) groups[1] = "00";
  // 8. An E word gives the feed: as it stands with a point, otherwise in hundredths.
  const std::string_view e = words.Value('E');
  if (!e.empty()) {
    if (e.find('.') != std::string_view::npos)
      words.Value('F') = e;
    else
      words.Set('F', NumText(Val(e) / 100));
    ctx.feed.assign(words.Value('F'));
  }
  // 9. Spindle value.
  if (const std::string_view s = words.Value('S'); !s.empty()) ctx.modal.spindle = Val(s);
  // 10. M codes the machine accepts, matched at pair boundaries.
  if (mData.size() == 2 && !ListHoldsPair(m.mCodes, mData)) {
    marks.Mark(Fault::ImproperMCode);
    marks.mData = mData;
  }
  // 11. Tools and offsets.
  ToolTest(ctx, words, marks);
  // 12. Coordinates before the units are known: reported once.
  const bool coordinates = !words.Value('X').empty() || !words.Value('Y').empty() || !words.Value('Z').empty();
  if (coordinates && groups[6].empty()) {
    marks.Mark(Fault::UnitsNotSet);
    groups[6] = kUnitsMarker;
  }
}

BlockVerdict TestBlock(CheckContext& ctx, std::string_view block, BlockWords& words, FaultMarks& marks) {
  ScanBlock(ctx, block, words, marks);
  if (words.words.empty()) {
    marks.Clear();  // a wordless block is skipped with whatever its scan marked
    return BlockVerdict::NoWords;
  }
  CheckBlock(ctx, words, marks);
  return marks.Any() ? BlockVerdict::Faulty : BlockVerdict::Passed;
}

void AppendFaultMessage(std::string& out, int slot, const CheckContext& ctx, const FaultMarks& marks) {
  switch (static_cast<Fault>(slot)) {
    case Fault::InvalidGCode:
      out += "INVALID G - CODE  << ";
      out += marks.invalidGCode;
      out += " >>";
      return;
    case Fault::NoAddress: out += "NUMBER , (-)SIGN, OR DECIMAL POINT WITHOUT ADDRESS"; return;
    case Fault::ImproperAddress:
      out += "IMPROPER ADDRESS USED << ";
      out += ctx.machine->illegalAddresses;
      out += " >>";
      return;
    case Fault::NoData: out += "ADDRESS WITH NO DATA"; return;
    case Fault::DecimalPoint: out += "DECIMAL POINT ERROR"; return;
    case Fault::MinusSign: out += "MINUS SIGN ERROR"; return;
    case Fault::ImproperMCode:
      out += "IMPROPER M - CODE FOR MACHINE  #";
      out += ctx.machineFileName;
      out += "  << M";
      out += marks.mData;
      out += " >>";
      return;
    case Fault::TooManyTools:
      out += "T - CODE EXCEEDS THE MAXIMUM NUMBER OF TOOLS << T";
      out += marks.tData;
      out += " >>";
      return;
    case Fault::OffsetTooLarge: out += "OFFSET NUMBER TOO LARGE"; return;
    case Fault::Contradiction: out += "CONTRADICTORY DATA IN SAME BLOCK"; return;
    case Fault::InvalidCharacter: out += "INVALID CHARACTER ?   &,@,<,?  ETC."; return;
    case Fault::UnitsNotSet: out += "INCH - METRIC MODE NOT ESTABLISHED"; return;
  }
}

std::string FaultMessage(int slot, const CheckContext& ctx, const FaultMarks& marks) {
  std::string text;
  AppendFaultMessage(text, slot, ctx, marks);
  return text;
}

Status ReportFaults(Platform& p, CheckContext& ctx, int line, std::string_view block, FaultMarks& marks, bool printer) {
  const bool plot = ctx.mode == RunMode::Plot;
  printer = printer && !plot;  // plot runs never print
  int error = 0;
  auto toPrinter = [&](std::string_view text) {
    if (!printer || error != 0) return;  // after a failure nothing more is sent
    std::string printed(text);
    printed += "\r\n";
    error = p.printer->Write(printed);
  };

  if (plot) {
    p.screen.Locate(1, 1);
    p.Sound(kErrorToneHz, kErrorToneMs);
  }
  // "LINE", a blank, the counter as a list item: "LINE  12 : G1 X1". One
  // text is built for every line of the report.
  constexpr size_t kPlotRow = 66;  // a plot run fills the line to cover row 1
  std::string text;
  text.reserve(kPlotRow + 20 + block.size());
  text += "LINE ";
  text += NumItem(line);
  text += ": ";
  text += block;
  const size_t head = text.size();
  if (plot && block.size() < kPlotRow) text.append(kPlotRow - block.size(), ' ');
  ReportLine(p.screen, text);
  toPrinter(std::string_view(text).substr(0, head));
  for (int slot = 1; slot <= kFaultSlots; ++slot) {
    if (!marks.slot[slot]) continue;
    text.assign(14, ' ');
    AppendFaultMessage(text, slot, ctx, marks);
    ReportLine(p.screen, text);
    toPrinter(text);
  }
  marks.Clear();
  return error;
}

void EndPlotReport(Platform& p) {
  p.screen.PrintLine(Spaces(25) + "PRESS ANY KEY TO RETURN TO MENU" + Spaces(24));
  WaitKey(p);
}

}  // namespace ncw
