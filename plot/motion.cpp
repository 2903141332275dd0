#include "plot/motion.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/text.h"

namespace ncw {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kInchPerMm = 2.54;  // 0.001 mm is 1/2.54 of a tenth
constexpr const char* kAxisLetters = " XYZ";

// A two-character code compared without a length count of the literal.
bool Is(const std::string& code, const char (&two)[3]) {
  return code.size() == 2 && code[0] == two[0] && code[1] == two[1];
}

void Note(MotionState& st, MotionNoteKind kind, int axis = 0) { st.notes.push_back({kind, axis}); }

// Steps 7: units, increments per unit and tenths per increment.
void SetUnits(MotionState& st, const CheckContext& ctx) {
  st.metric = ctx.modal.Metric();
  st.incrementsPerUnit = st.units.increments[st.metric];
  st.tenthsPerIncrement = st.units.tenths[st.metric];
}

enum class Pass {
  Block,  // the block as read
  Again,  // the block's words once more, U and W not applied again
  Home,   // the X, Y, Z data are whole increments, always incremental
};

// A coordinate-like word in increments; a word the block leaves out is 0.
// The same words come back block after block: the increments of the words
// read lately are kept by their text and units.
double WordIncrements(MotionState& st, const BlockWords& words, char letter) {
  const std::string_view data = words.Value(letter);
  if (data.empty()) return 0.0;
  uint32_t h = st.metric ? 0x811C9DC5U : 0x01000193U;
  for (const char c : data) h = (h ^ static_cast<uint8_t>(c)) * 0x01000193U;
  MotionState::KeptWord& kept = st.keptWords[(h ^ h >> 16) % st.keptWords.size()];
  if (kept.metric != st.metric || kept.text != data) {
    kept.metric = st.metric;
    kept.text = data;
    kept.increments = WordToIncrements(data, *st.machine, st.units.wordIncrements[st.metric]);
  }
  return kept.increments;
}

// The whole number of a G code's data ("01", "95") as Val reads it; digits
// alone are read here, anything else by Val.
double CodeNumber(const std::string& code) {
  if (code.empty() || code.size() > 9) return Val(code);
  long n = 0;
  for (const char c : code) {
    if (c < '0' || c > '9') return Val(code);
    n = n * 10 + (c - '0');
  }
  return static_cast<double>(n);
}

// Step 8: the words as program coordinates.
void Coordinates(MotionState& st, const CheckContext& ctx, const BlockWords& words, Pass pass) {
  const MachineData& m = *st.machine;
  const bool incremental = pass == Pass::Home || Is(ctx.modal.groups[3], "91");
  auto read = [&](char letter) {
    return pass == Pass::Home ? Val(words.Value(letter)) : WordIncrements(st, words, letter);
  };
  if (pass == Pass::Block && !IsMill(m)) {
    if (!words.Value('U').empty()) st.pos[1] += read('U');
    if (!words.Value('W').empty()) st.pos[3] += read('W');
  }
  for (int k = 1; k <= 3; ++k) {
    const char letter = kAxisLetters[k];
    if (words.Value(letter).empty()) continue;
    st.pos[k] = incremental ? st.pos[k] + read(letter) : read(letter);
  }
  if (pass != Pass::Home) {
    const double scale = st.metric ? 1 / kInchPerMm : 1;
    // The block's own centre words; one it leaves out counts 0.
    for (int k = 1; k <= 3; ++k) {
      const double v = read("IJK"[k - 1]);
      st.centre[k] = v * scale;
      st.absoluteCentre[k] = (v - st.previousPos[k]) * scale;
    }
    st.radius = read('R') * scale;
  }
  for (int k = 1; k <= 3; ++k) st.pos[k] = std::trunc(st.pos[k]);
}

bool HasWord(const BlockWords& w, char letter) { return !w.Value(letter).empty(); }

// A block in a canned cycle's modal state after its first hole (a later
// block, or a repeat): its Z word sets the depth and its R word the R level,
// as a control takes them, and the positioning move stays at the current
// level. Under "91" the R level counts from the initial level and the bottom
// from the R level, as in the first block: a new R level alone takes the
// bottom along at the same depth below it.
void LaterCycleBlock(MotionState& st, const CheckContext& ctx, const BlockWords& words) {
  const bool incremental = Is(ctx.modal.groups[3], "91");
  if (HasWord(words, 'R')) {
    const double rLevel = std::trunc((incremental ? st.initialLevel : 0) + WordIncrements(st, words, 'R'));
    if (incremental) st.bottomLevel += rLevel - st.rLevel;
    st.rLevel = rLevel;
  }
  if (HasWord(words, 'Z')) st.bottomLevel = std::trunc((incremental ? st.rLevel : 0) + WordIncrements(st, words, 'Z'));
  st.pos[3] = st.previousPos[3];
}

// The first block of a canned cycle: the bottom of the hole. Under "91" the
// Z word is the distance from the R level down to the bottom (the R word's
// from the current level to the R level); a block without R has its R level
// at the current level.
double FirstCycleBottom(MotionState& st, const CheckContext& ctx, const BlockWords& words) {
  if (!Is(ctx.modal.groups[3], "91")) return st.pos[3];
  const double start = st.previousPos[3];
  const double rLevel = std::trunc(start + WordIncrements(st, words, 'R'));
  return std::trunc(rLevel + WordIncrements(st, words, 'Z'));
}

// A lathe box cycle's end point is modal: an axis the block leaves out keeps
// the cycle's last value (the first block of a cycle starts from its own words).
void LatheCycleEnd(MotionState& st, const BlockWords& words) {
  for (int k : {1, 3}) {
    const bool given = HasWord(words, kAxisLetters[k]) || HasWord(words, k == 1 ? 'U' : 'W');
    if (given || !st.latheCycleKnown[k]) {
      st.latheCycleEnd[k] = st.pos[k];
      st.latheCycleKnown[k] = given;
    } else {
      st.pos[k] = st.latheCycleEnd[k];
    }
  }
}

// Step 9: the motion of a control without a motion group, from the centre
// words and the unchanged axis.
void MotionWithoutGroup(MotionState& st, CheckContext& ctx, const BlockWords& words) {
  auto& g1 = ctx.modal.groups[1];
  if (!HasWord(words, 'I') && !HasWord(words, 'J') && !HasWord(words, 'K')) {
    g1 = "01";
    return;
  }
  const auto d = [&](int k) { return st.pos[k] - st.previousPos[k]; };
  double u, v, a, b;
  bool plane18 = false;
  if (d(3) == 0) {
    u = d(1), v = d(2), a = st.centre[1], b = st.centre[2];
  } else if (d(2) == 0) {
    u = d(1), v = d(3), a = st.centre[1], b = st.centre[3];
    plane18 = true;
  } else {
    u = d(2), v = d(3), a = st.centre[2], b = st.centre[3];
  }
  bool clockwise = (u > 0 && v > 0 && a > 0) || (u > 0 && v <= 0 && a <= 0 && b <= 0) ||
                   (u <= 0 && v <= 0 && a <= 0 && b >= 0) || (u <= 0 && v > 0 && b > 0);
  if (plane18) clockwise = !clockwise;
  g1 = clockwise ? "02" : "03";
}

// The time of one axis moving s tenths at v inch per minute with an
// acceleration time of a milliseconds; an axis without a speed adds nothing.
double AxisTime(double s, double v, double a) {
  if (v <= 0 || s <= 0) return 0;
  if (v * a / 6 < s) return (s - v * a / 6) * 60 / v + a * 20;
  return s / (a * v) * a * 120;
}

void FeedTime(MotionState& st, double factor) {
  const double flat = std::hypot(st.pH - st.pH0, st.pV - st.pV0);
  st.time += std::sqrt(flat * flat + st.depthMove * st.depthMove) / (st.feed + 0.01) * factor * 60;
}

// Step 30: the time of a rapid move, and how its axes move.
CanonTraverse RapidMove(MotionState& st) {
  const MotionPlane& plane = st.plane;
  const double rH = st.rapid[plane.horizontal], rV = st.rapid[plane.vertical];
  const double dh = std::fabs(st.pH - st.pH0), dv = std::fabs(st.pV - st.pV0);
  const bool verticalLast = VerticalArrivesLast(dh, dv, rH, rV);
  CanonTraverse traverse;
  traverse.from = {st.pH0, st.pV0};
  if (ChoiceIs(st.machine->rapidPath, 1) && rH > 0 && rV > 0) {
    traverse.rateH = rH;
    traverse.rateV = rV;
  }
  const int axis = verticalLast ? plane.vertical : plane.horizontal;
  double t = AxisTime(verticalLast ? dv : dh, st.rapid[axis], st.accel[axis]);
  if (plane.orientation <= 3 && st.rapid[plane.depth] != 0)
    t = std::max(t, AxisTime(st.depthMove, st.rapid[plane.depth], st.accel[plane.depth]));
  st.time += t;
  return traverse;
}

// The angle of a vector from an arc's centre with the arc's radius.
double ArcAngle(double x, double y, double r1, int orientation) {
  if (orientation == 4) y = -y;
  const double ay = std::fabs(y);
  if (ay < r1 && x != 0) {
    const double a = std::atan(ay / (std::sqrt(1 - (ay / r1) * (ay / r1)) * r1));
    if (y >= 0 && x < 0) return kPi - a;
    if (y < 0 && x < 0) return a + kPi;
    if (x >= 0 && y < 0) return 2 * kPi - a;
    return a;
  }
  if (y > 0) return kPi / 2;
  if (y < 0) return 1.5 * kPi;
  return 0;
}

// Step 25: the centre offsets of an R arc; false when the radius cannot
// reach across the chord.
bool CentreFromRadius(MotionState& st, int motion) {
  const int o = st.plane.orientation;
  const double f = st.tenthsPerIncrement;
  const bool large = st.radius < 0;
  const double r = std::fabs(st.radius);
  // Half the chord, in the increments the radius is counted in.
  const double h = std::hypot(st.pH0 - st.pH, st.pV0 - st.pV) / 2 / f;
  if (r < h || r == 0) return false;
  double s1 = st.pV0 - st.pV, s2 = st.pV - st.pV0;
  if (o == 4) std::swap(s1, s2);
  double c;
  if (st.pH0 == st.pH)
    c = s1 > 0 ? 1.5 * kPi : 0.5 * kPi;
  else if (st.pH > st.pH0)
    c = std::atan(s1 / (st.pH0 - st.pH));
  else
    c = std::atan(s2 / (st.pH - st.pH0)) + kPi;
  const double e = h != r ? kPi / 2 - std::atan(h / (std::sqrt(1 - (h / r) * (h / r)) * r)) : 0;
  const int l = large ? 1 : 0;
  const bool minus = ((o == 2 || o == 4) && motion + l == 3) || (o != 2 && o != 4 && motion - l == 2);
  double a = minus ? c - e : c + e;
  if (a < 0) a += 2 * kPi;
  st.centre[st.plane.horizontal] = std::trunc(std::cos(a) * r);
  const double v = std::trunc(std::sin(a) * r);
  st.centre[st.plane.vertical] = o == 4 ? -v : v;
  return true;
}

// An arc whose centre cannot be found: nothing drawn, no time.
void RejectArc(MotionState& st) {
  Note(st, MotionNoteKind::WrongCentre);
  st.runMode = PlotRunMode::Stepping;
}

// Steps 24-27: an arc move. Returns the arc when it can be shown in the plane.
std::optional<CanonArc> ArcMove(MotionState& st, const CheckContext& ctx, const BlockWords& words,
                                const std::string& motion) {
  const MachineData& m = *st.machine;
  const MotionPlane& plane = st.plane;
  const int o = plane.orientation;
  const bool drawable = (HasWord(words, 'X') || HasWord(words, 'Y') || HasWord(words, 'Z')) &&
                        (!IsMill(m) || ctx.modal.groups[2] == std::to_string(16 + o));
  if (!drawable) {
    FeedTime(st, 1.11);
    return std::nullopt;
  }
  const int code = Is(motion, "02") ? 2 : 3;
  // A radius that cannot reach across the chord is wrong however short the
  // chord is: no reading of the centre is tried.
  if (HasWord(words, 'R') && !CentreFromRadius(st, code)) {
    RejectArc(st);
    return std::nullopt;
  }
  const double f = st.tenthsPerIncrement;
  const double dH = st.pH - st.pH0, dV = st.pV - st.pV0;
  const double oH = st.centre[plane.horizontal] * f, oV = st.centre[plane.vertical] * f;
  const double aH = st.absoluteCentre[plane.horizontal] * f, aV = st.absoluteCentre[plane.vertical] * f;
  const std::array<std::array<double, 2>, 9> readings = {{
      {oH, oV},
      {-oH, oV},
      {-oH, -oV},
      {oH, -oV},
      {aH, aV},
      {oH * 10, oV * 10},
      {oH / 10, oV / 10},
      {aH * 10, aV * 10},
      {aH / 10, aV / 10},
  }};
  int found = -1;
  double ci = 0, cj = 0, r1 = 0;
  for (int i = 0; i < static_cast<int>(readings.size()); ++i) {
    ci = readings[i][0];
    cj = readings[i][1];
    r1 = std::sqrt(std::fabs(ci * ci + cj * cj));
    const double r2 = std::sqrt(std::fabs((dH - ci) * (dH - ci) + (dV - cj) * (dV - cj)));
    if (std::fabs(r1 - r2) < 20) {
      found = i;
      break;
    }
  }
  if (found < 0) {
    RejectArc(st);
    return std::nullopt;
  }
  if (found >= 1 && found <= 3) Note(st, MotionNoteKind::SignError);
  const ArcAngles angles = ArcAnglesSeen(ci, cj, dH, dV, r1, o, code == 2);
  st.time += std::fabs(angles.start - angles.end) / (st.feed + 0.01) * r1 * 60;
  return CanonArc{{st.pH0, st.pV0}, ci, cj, r1, code == 2};
}

// Step 18 (with 17): the feed rate in inch per minute.
void FeedRate(MotionState& st, const CheckContext& ctx, const BlockWords& words) {
  const MachineData& m = *st.machine;
  const std::string_view given = words.Value('F');
  // The F word mostly stays the same from block to block: it is read again
  // only when it changes.
  if (given != st.feedText) {
    st.feedText = given;
    std::string filled;
    if (ChoiceIs(m.noPointMeaning, 2) || ChoiceIs(m.noPointMeaning, 3))
      filled = (std::string(given) + "00000").substr(0, std::max<size_t>(5, given.size()));
    const std::string_view data = filled.empty() ? given : std::string_view(filled);
    st.feedValue = Val(data);
    st.feedPoint = data.find('.') != std::string::npos;
  }
  const double F = st.feedValue;
  const bool point = st.feedPoint;
  const std::string& g1 = ctx.modal.groups[1];
  const std::string& g5 = ctx.modal.groups[5];
  const bool perRevolution = (!g1.empty() && g1[0] == '3') ||
                             (!g5.empty() && static_cast<long>(CodeNumber(g5)) % 2 == 1);
  if (perRevolution) {
    if (point)
      st.feed = st.metric ? F * st.rpm * 0.03937007933 : F * st.rpm;
    else
      st.feed = st.metric ? F * st.rpm / 2540 : F * st.rpm / st.incrementsPerUnit;
  } else {
    st.feed = point ? (st.metric ? F / 10 : F) : F / st.units.feedDivisor;
    if (st.metric) st.feed /= kInchPerMm;
  }
  Note(st, MotionNoteKind::FeedTaken);
}

bool SettingCode(const std::string& g0) { return Is(g0, "92") || Is(g0, "50"); }

// Step 14: the spindle speed.
void SpindleSpeed(MotionState& st, const CheckContext& ctx) {
  if (IsMill(*st.machine) || Is(ctx.modal.groups[2], "97")) {
    st.rpm = ctx.modal.spindle;
    return;
  }
  double d = std::fabs((st.previousPos[1] + st.pos[1]) / 2) * 2 / st.diameterFactor;
  if (st.metric) d /= kInchPerMm;
  st.rpm = d == 0 ? st.maxRpm : std::min(st.maxRpm, ctx.modal.spindle / (d * 3.14159) * st.diameterFactor * 60000);
}

void TimeDisplay(MotionState& st) { st.timeChanged = true; }

// Machine tenths of one increment in the units in force.
double TenthsPerProgramIncrement(const MotionState& st) {
  return st.metric ? st.tenthsPerIncrement / kInchPerMm : st.tenthsPerIncrement;
}

// Steps 13-32: the move from the previous to the current program position.
void Move(MotionState& st, CheckContext& ctx, const BlockWords& words, int line, CanonSink& canon) {
  const MachineData& m = *st.machine;
  const MotionPlane& plane = st.plane;
  auto& groups = ctx.modal.groups;
  // 13. Machine position: program zero plus the position, so that no move,
  // however far, leaves its rounding in the positions after it. A change of
  // units keeps the machine where it is.
  st.previousMachine = st.machinePos;
  if (TenthsPerProgramIncrement(st) != st.zeroScale) {
    const auto here = st.pos;
    st.pos = st.previousPos;
    SetProgramZero(st);
    st.pos = here;
  }
  for (int k = 1; k <= 3; ++k) st.machinePos[k] = st.programZero[k] + st.pos[k] * st.zeroScale;
  // 14. Spindle.
  SpindleSpeed(st, ctx);
  // 15. Position in the plane.
  const MachinePoint to = st.machinePos;
  st.pH0 = st.pH;
  st.pV0 = st.pV;
  const PlanePoint p = InPlane(plane, st.diameterFactor, to);
  st.pH = p.h;
  st.pV = p.v;
  st.depthMove = std::fabs(st.machinePos[plane.depth] - st.lastDepth);
  st.lastDepth = st.machinePos[plane.depth];
  // 16. A lathe turning cycle leaves the tool at its start point.
  if (ctx.modal.latheCycle) {
    st.pos = st.previousPos;
    st.machinePos = st.previousMachine;
  } else {
    st.previousPos = st.pos;
  }
  // 17-18. Feed.
  FeedRate(st, ctx, words);
  // 19. Zero feed.
  if ((st.pH != st.pH0 || st.pV != st.pV0) && groups[1] != "00" && line > 0 && st.feed == 0) {
    Note(st, MotionNoteKind::ZeroFeed);
    st.feed = 0.01;
    st.runMode = PlotRunMode::Stepping;
  }
  // 20. Overtravel.
  st.overtravel = 0;
  for (int k = 1; k <= 3; ++k)
    if (st.machinePos[k] < 0 || st.machinePos[k] > st.travel[k]) st.overtravel = k;
  if (st.overtravel != 0) Note(st, MotionNoteKind::Overtravel, st.overtravel);
  // 22. Threading is drawn and timed as a feed move.
  std::string motion = groups[1];
  if (!motion.empty() && motion[0] == '3') motion = "01";
  // 21. Coordinate setting as a move of the tool-length method.
  const bool settingMove = st.method == ToolLengthMethod::SettingPerTool && st.firstSettingSeen &&
                           SettingCode(groups[0]) && (IsMill(m) || !HasWord(words, 'S'));
  std::optional<CanonArc> arc;
  std::optional<CanonTraverse> traverse;
  if (settingMove) {
    // No time: the tool does not move.
  } else if (Is(motion, "02") || Is(motion, "03")) {
    arc = ArcMove(st, ctx, words, motion);
  } else if (Is(motion, "00")) {
    traverse = RapidMove(st);
  } else if (line > 0) {
    FeedTime(st, 1);
  }
  // 31. Time.
  TimeDisplay(st);
  // 32. The move told. (An arc is never a lathe cycle's motion.)
  const bool straight = !motion.empty() && CodeNumber(motion) < 2;
  if (ctx.modal.latheCycle) {
    canon.TurningCycle(to, traverse ? &*traverse : nullptr, settingMove);
    st.pH = st.pH0;
    st.pV = st.pV0;
  } else if (settingMove) {
    canon.ToolSetting(to, !straight ? CanonLine::None : Is(motion, "00") ? CanonLine::Traverse : CanonLine::Feed);
  } else if (arc) {
    canon.ArcFeed(to, *arc);
  } else if (traverse) {
    canon.StraightTraverse(to, *traverse);
  } else if (straight) {
    canon.StraightFeed(to);
  } else {
    canon.MoveUnseen(to);
  }
}

// Steps 9-33 after the coordinates.
void AfterCoordinates(MotionState& st, CheckContext& ctx, BlockWords& words, int line, CanonSink& canon) {
  const MachineData& m = *st.machine;
  auto& groups = ctx.modal.groups;
  if (m.gCodeGroups[1].empty()) MotionWithoutGroup(st, ctx, words);
  if (st.cycleFirstBlock == 1) {
    st.bottomLevel = FirstCycleBottom(st, ctx, words);
    st.pos[3] = st.previousPos[3];
    st.savedMotion = groups[1];
    st.cycleFirstBlock = 2;
  }
  if (SettingCode(groups[0]) && HasWord(words, 'S')) st.maxRpm = Val(words.Value('S'));
  if (SettingCode(groups[0])) {
    const bool setting = st.method != ToolLengthMethod::SettingPerTool || !st.firstSettingSeen;
    if (st.method == ToolLengthMethod::SettingPerTool) st.firstSettingSeen = true;
    if (setting) {
      // The machine stays; the current position gets the programmed coordinates.
      st.previousPos = st.pos;
      SetProgramZero(st);
    }
  }
  Move(st, ctx, words, line, canon);
}

// The second move of a reference-point return: from the intermediate point
// straight to home on the named axes.
void ReturnHome(MotionState& st, CheckContext& ctx, BlockWords& words, int line, CanonSink& canon) {
  const MachineData& m = *st.machine;
  if (!IsMill(m)) {
    if (words.Value('X').empty()) words.Value('X') = words.Value('U');
    if (words.Value('Z').empty()) words.Value('Z') = words.Value('W');
  }
  for (int k = 1; k <= 3; ++k) {
    const char letter = kAxisLetters[k];
    if (words.Value(letter).empty()) continue;
    const double h = k == 1 ? st.home[1] * st.diameterFactor : st.home[k];
    double n = std::trunc((h - st.machinePos[k]) / st.tenthsPerIncrement);
    if (st.metric) n *= kInchPerMm;
    words.Set(letter, std::to_string(static_cast<long long>(std::clamp(n, -1e15, 1e15))));
  }
  ctx.modal.groups[0].clear();
  Coordinates(st, ctx, words, Pass::Home);
  AfterCoordinates(st, ctx, words, line, canon);
}

}  // namespace

MotionUnits UnitsOf(const MachineData& m) {
  MotionUnits u;
  for (int metric = 0; metric <= 1; ++metric) {
    const std::string& item = metric ? m.incrementMetric : m.incrementInch;
    u.increments[metric] = std::pow(10.0, ItemWhole(item, 0, 6) + (metric ? 1 : 2));
    u.tenths[metric] = ChoiceIs(item, 1) ? 10 : ChoiceIs(item, 3) ? 0.1 : 1;
    u.wordIncrements[metric] = IncrementsPerUnit(metric != 0, m);
  }
  u.feedDivisor = std::pow(10.0, ItemWhole(m.feedScale, 1, 4) - 1);
  return u;
}

double DiameterFactor(const MachineData& m) { return !IsMill(m) && ChoiceIs(m.xProgramming, 1) ? 2 : 1; }

ArcAngles ArcAnglesSeen(double ci, double cj, double dH, double dV, double r1, int o, bool clockwise) {
  ArcAngles a{ArcAngle(-ci, -cj, r1, o), ArcAngle(dH - ci, dV - cj, r1, o), false};
  // Seen from behind (2, 4) a clockwise arc turns the other way.
  a.falling = (o == 2 || o == 4) ? !clockwise : clockwise;
  if (a.falling) {
    if (a.end >= a.start) a.start += 2 * kPi;
  } else if (a.start >= a.end) {
    a.end += 2 * kPi;
  }
  return a;
}

void SetProgramZero(MotionState& st) {
  st.zeroScale = TenthsPerProgramIncrement(st);
  for (int k = 1; k <= 3; ++k) st.programZero[k] = st.machinePos[k] - st.pos[k] * st.zeroScale;
}

void StartMotion(MotionState& st, CheckContext& ctx, const MotionPlane& plane, ToolLengthMethod method,
                 CanonSink& canon, bool restart, const StartPoint* start) {
  const MachineData& m = *ctx.machine;
  const double keptMaxRpm = st.maxRpm;
  st = MotionState{};
  st.machine = &m;
  st.plane = plane;
  st.method = method;
  if (restart) st.maxRpm = keptMaxRpm;
  st.diameterFactor = DiameterFactor(m);
  for (int k = 1; k <= 3; ++k) {
    const double plus = TravelTenths(m.Item(18 + 2 * k)), minus = TravelTenths(m.Item(19 + 2 * k));
    st.travel[k] = plus + minus;
    st.home[k] = minus;
    st.rapid[k] = ItemNumber(m.Item(2 + k));
    st.accel[k] = ItemNumber(m.Item(6 + k));
  }
  st.travel[1] *= st.diameterFactor;
  st.machinePos = st.home;
  st.machinePos[1] *= st.diameterFactor;
  if (start) {
    st.machinePos[plane.horizontal] = start->h;
    st.machinePos[plane.vertical] = start->v;
  }
  st.previousMachine = st.machinePos;
  st.lastDepth = st.machinePos[plane.depth];
  const PlanePoint p = InPlane(plane, st.diameterFactor, st.machinePos);
  st.pH = st.pH0 = p.h;
  st.pV = st.pV0 = p.v;
  PowerUp(ctx);
  st.units = UnitsOf(m);
  SetUnits(st, ctx);
  SetProgramZero(st);
  canon.StartAt(st.machinePos);
}

void InterpretBlock(MotionState& st, CheckContext& ctx, BlockWords& words, int line, CanonSink& canon) {
  const MachineData& m = *st.machine;
  auto& groups = ctx.modal.groups;
  st.notes.clear();
  if (line == 0) {
    SetUnits(st, ctx);
    FeedRate(st, ctx, words);
    TimeDisplay(st);
    return;
  }
  // Tool changes the checker found since the last block.
  st.time += (ctx.toolChangeSeconds - st.toolChangeSeconds) * 10000;
  st.toolChangeSeconds = ctx.toolChangeSeconds;
  if (Is(groups[0], "28")) groups[1] = "00";
  if (Is(groups[0], "04")) words.Value('X') = {};
  if (!groups[4].empty())
    for (char letter : {'X', 'Y', 'Z', 'U', 'W'}) words.Value(letter) = {};
  if (st.repeatCount == 0) st.repeatCount = static_cast<long>(std::clamp(Val(words.Value('L')), 0.0, 1e9));
  if (IsMill(m) && st.cycleState == 0 && !groups[9].empty()) {
    st.cycleState = 1;
    st.cycleFirstBlock = 1;
    st.rapidRetract = std::string_view("858474878889").find(groups[9]) == std::string_view::npos;
  }
  if (words.motionCancel || Is(groups[9], "80")) {
    st.cycleState = 0;
    st.cycleFirstBlock = 0;
    st.rapidRetract = false;
  }
  SetUnits(st, ctx);
  Coordinates(st, ctx, words, Pass::Block);
  if (st.cycleState >= 1 && st.cycleFirstBlock == 0) LaterCycleBlock(st, ctx, words);
  if (ctx.modal.latheCycle)
    LatheCycleEnd(st, words);
  else
    st.latheCycleKnown = {};
  const bool referenceReturn = Is(groups[0], "28");
  AfterCoordinates(st, ctx, words, line, canon);
  if (referenceReturn) ReturnHome(st, ctx, words, line, canon);
}

FinishResult FinishBlock(MotionState& st, CheckContext& ctx, BlockWords& words, int line, CanonSink& canon) {
  auto& groups = ctx.modal.groups;
  const bool cycleStep = st.cycleState >= 1 &&
                         (st.cycleState >= 2 || st.cycleFirstBlock != 0 || HasWord(words, 'X') || HasWord(words, 'Y'));
  if (cycleStep) {
    st.notes.clear();
    words.Value('X') = {};
    words.Value('Y') = {};
    switch (st.cycleState) {
      case 1:
        groups[1] = "00";
        st.cycleState = 2;
        if (st.cycleFirstBlock != 0) {
          st.initialLevel = st.pos[3];
          words.Value('Z') = words.Value('R');
          Coordinates(st, ctx, words, Pass::Again);
          Move(st, ctx, words, line, canon);
        } else {
          st.pos[3] = st.rLevel;
          Move(st, ctx, words, line, canon);
        }
        return FinishResult::NextCycleStep;
      case 2:
        groups[1] = "01";
        st.rLevel = st.pos[3];
        st.pos[3] = st.bottomLevel;
        st.cycleState = 3;
        Move(st, ctx, words, line, canon);
        return FinishResult::NextCycleStep;
      case 3:
        st.pos[3] = st.rLevel;
        if (st.rapidRetract) groups[1] = "00";
        st.cycleState = 4;
        Move(st, ctx, words, line, canon);
        return FinishResult::NextCycleStep;
      case 4:
        groups[1] = "00";
        st.cycleState = 5;
        if (groups[10] != "99") {
          st.pos[3] = st.initialLevel;
          Move(st, ctx, words, line, canon);
          return FinishResult::NextCycleStep;
        }
        [[fallthrough]];
      default:
        groups[1] = st.savedMotion;
        st.cycleState = 1;
        st.cycleFirstBlock = 0;
        canon.HoleDone();
        break;
    }
  }
  if (st.repeatCount > 1) {
    --st.repeatCount;
    return FinishResult::RepeatBlock;
  }
  st.repeatCount = 0;
  return FinishResult::NextBlock;
}

}  // namespace ncw
